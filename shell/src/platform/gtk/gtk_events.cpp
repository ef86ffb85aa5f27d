// Events and batched replies from the shell to the pages: queued from any
// thread, delivered on the main loop one script at a time per window.
#include <algorithm>
#include <string>

#include "platform/gtk/gtk_internal.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "platform/web_text.hpp"

namespace tavro::platform::gtk {

using json = nlohmann::json;

void GtkPlatform::emit_all(const std::string& event, const nlohmann::json& payload) {
  queue_event(std::nullopt, event, payload);
}

void GtkPlatform::emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload) {
  queue_event(label, event, payload);
}

void GtkPlatform::queue_event(std::optional<std::string> label, const std::string& event, const json& payload) {
  // Encoding happens on the caller's thread; the main loop only concatenates.
  queue_item(std::move(label), QueuedItem::event, event_script(event, dump_json(payload)));
}

namespace {
// Event text waiting for the pages, past which a producer that asks for room
// waits (briefly) before queueing more: a terminal pouring output then slows
// to what the page can show instead of growing the queue.
constexpr std::size_t k_queued_bytes_high = 256 * 1024;
constexpr auto k_queue_space_wait = std::chrono::milliseconds(500);
// One script carries at most about this much, so the page gets back to its
// own work between scripts.
constexpr std::size_t k_script_budget = 64 * 1024;
// Scripts a page may have been handed and not yet run. While a page is busy
// (a terminal drawing a flood, say) the next script already waits in the web
// process and runs the moment the page is free, instead of after a round
// trip to the shell; yet no more than this can pile up behind a busy page:
// what else comes meanwhile gathers in the outbox and travels together.
constexpr std::size_t k_scripts_in_flight = 2;
// A script the page never reports as run no longer holds the window's queue.
constexpr auto k_script_stale_after = std::chrono::seconds(2);
}  // namespace

void GtkPlatform::queue_item(std::optional<std::string> label, QueuedItem::Kind kind, std::string text) {
  bool schedule = false;
  {
    std::lock_guard<std::mutex> lock(m_events_mutex);
    m_queued_bytes += text.size();
    m_events.push_back({std::move(label), kind, std::move(text)});
    schedule = !std::exchange(m_flush_scheduled, true);
  }
  if (schedule) {
    std::weak_ptr<Lease> lease = m_lease;
    idle_invoke([lease] {
      if (auto l = lease.lock(); l && l->platform) l->platform->flush_events();
    });
  }
}

void GtkPlatform::wait_for_room() {
  // The main loop drains the queue: waiting there would never end.
  if (std::this_thread::get_id() == m_main_thread) return;
  std::unique_lock<std::mutex> lock(m_events_mutex);
  // Bounded: a page that stopped running scripts must not stall the producer for good.
  m_events_space.wait_for(lock, k_queue_space_wait, [&] { return m_queued_bytes <= k_queued_bytes_high; });
}

void GtkPlatform::release_queued_bytes(std::size_t bytes) {
  if (bytes == 0) return;
  {
    std::lock_guard<std::mutex> lock(m_events_mutex);
    m_queued_bytes -= std::min(bytes, m_queued_bytes);
  }
  m_events_space.notify_all();
}

void GtkPlatform::flush_events() {
  std::vector<QueuedItem> items;
  {
    std::lock_guard<std::mutex> lock(m_events_mutex);
    items.swap(m_events);
    m_flush_scheduled = false;
  }
  std::size_t dropped = 0;
  std::size_t copied = 0;
  for (auto& item : items) {
    if (item.label) {
      if (m_windows.count(*item.label)) {
        m_outbox[*item.label].push_back(std::move(item));
      } else {
        dropped += item.text.size();
      }
      continue;
    }
    // Every window gets its own copy of a broadcast.
    std::size_t copies = 0;
    for (const auto& [label, w] : m_windows) {
      m_outbox[label].push_back(item);
      ++copies;
    }
    if (copies == 0) dropped += item.text.size();
    else copied += (copies - 1) * item.text.size();
  }
  if (copied > 0) {
    std::lock_guard<std::mutex> lock(m_events_mutex);
    m_queued_bytes += copied;
  }
  release_queued_bytes(dropped);
  std::vector<std::string> labels;
  for (const auto& [label, box] : m_outbox) labels.push_back(label);
  for (const auto& label : labels) send_outbox(label);
}

void GtkPlatform::send_outbox(const std::string& label) {
  auto box_it = m_outbox.find(label);
  if (box_it == m_outbox.end()) return;
  auto& box = box_it->second;
  auto* w = find_gtk_window(label);
  if (!w || !is_app_scheme_uri(w->current_uri())) {
    std::size_t bytes = 0;
    for (const auto& item : box) bytes += item.text.size();
    m_outbox.erase(box_it);
    release_queued_bytes(bytes);
    return;
  }
  auto& in_flight = m_script_in_flight[label];
  while (!box.empty()) {
    if (in_flight.size() >= k_scripts_in_flight) {
      if (std::chrono::steady_clock::now() - in_flight.front() < k_script_stale_after) return;
      in_flight.pop_front();
    }
    // The oldest items, up to the budget (at least one), travel together.
    std::vector<QueuedItem> out;
    std::size_t bytes = 0;
    bool has_event = false;
    while (!box.empty() && (out.empty() || bytes + box.front().text.size() <= k_script_budget)) {
      bytes += box.front().text.size();
      has_event = has_event || box.front().kind == QueuedItem::event;
      out.push_back(std::move(box.front()));
      box.pop_front();
    }
    release_queued_bytes(bytes);
    auto carriers = m_carriers.find(label);
    if (!has_event && carriers != m_carriers.end() && !carriers->second.empty()) {
      // Replies only: the oldest held batch message carries them all, and the
      // others held are released empty (their calls are answered here or later).
      std::string records = "[";
      for (const auto& item : out) {
        if (records.size() > 1) records += ',';
        records += item.text;
      }
      records += ']';
      auto held = std::exchange(carriers->second, {});
      held.front()(records);
      for (std::size_t i = 1; i < held.size(); ++i) held[i]("[]");
      continue;
    }
    // Events are evaluated, so that after_events_delivered can tell when the
    // page has run them; replies among them keep their place in the order.
    std::string script;
    std::string records;
    const auto flush_records = [&] {
      if (records.empty()) return;
      script += "window.__TAVRO_REPLY__&&window.__TAVRO_REPLY__(" + js_string_literal("[" + records + "]") + ");";
      records.clear();
    };
    for (const auto& item : out) {
      if (item.kind == QueuedItem::reply) {
        if (!records.empty()) records += ',';
        records += item.text;
      } else {
        flush_records();
        script += item.text;
      }
    }
    flush_records();
    ++m_undelivered_events;
    in_flight.push_back(std::chrono::steady_clock::now());
    std::weak_ptr<Lease> lease = m_lease;
    w->eval_then(script, [lease, label] {
      if (auto l = lease.lock(); l && l->platform) l->platform->script_done(label);
    });
  }
  m_outbox.erase(box_it);
}

void GtkPlatform::script_done(const std::string& label) {
  if (auto found = m_script_in_flight.find(label); found != m_script_in_flight.end() && !found->second.empty())
    found->second.pop_front();
  // Whatever waited goes out before the count can reach zero, so a shutdown
  // waiting for delivery also waits for it.
  send_outbox(label);
  event_delivered();
}

void GtkPlatform::release_carriers(const std::string& label) { m_carriers.erase(label); }

void GtkPlatform::event_delivered() {
  if (m_undelivered_events > 0 && --m_undelivered_events > 0) return;
  auto waiting = std::exchange(m_after_delivery, {});
  for (auto& fn : waiting) fn();
}

void GtkPlatform::after_events_delivered(std::function<void()> fn) {
  flush_events();
  if (m_undelivered_events == 0) {
    idle_invoke(std::move(fn));
    return;
  }
  // Whichever comes first runs fn: the pages running the scripts, or the grace.
  auto once = std::make_shared<std::function<void()>>(std::move(fn));
  auto run_once = [once] {
    if (*once) std::exchange(*once, nullptr)();
  };
  m_after_delivery.push_back(run_once);
  std::weak_ptr<Lease> lease = m_lease;
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 1000,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>([lease, run_once] {
        if (auto l = lease.lock(); l && l->platform) run_once();
      }),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace tavro::platform::gtk
