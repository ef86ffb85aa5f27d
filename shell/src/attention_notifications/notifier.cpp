/*
 * Sends notifications to the desktop's server and turns clicks on them into a pending activation
 * and an event for the page. Delivery needs a registered identity and an answering server, then
 * records which server id shows which tag and what its click carries. The service's signals come
 * back with that id: a click looks up the record, a closing drops it. The records are shared
 * between threads under one mutex, which is released before the service is called.
 */
#include "attention_notifications/notifier.hpp"

#include <algorithm>

namespace tavro {

namespace {

// Far more than a person has on screen; only guards against unbounded growth
// when the server never reports closings.
constexpr std::size_t k_max_tracked_notifications = 512;

}  // namespace

nlohmann::json activation_to_json(const ActivationRecord& record) {
  return nlohmann::json{{"attentionKey", record.attention_key}, {"sessionId", record.session_id}};
}

void AttentionNotificationState::set_pending(ActivationRecord record) {
  std::lock_guard lock(m_mutex);
  m_pending = std::move(record);
}

// Read and cleared under one lock, so two callers cannot both receive the same click.
std::optional<ActivationRecord> AttentionNotificationState::take_pending() {
  std::lock_guard lock(m_mutex);
  return std::exchange(m_pending, std::nullopt);
}

AttentionNotifier::AttentionNotifier(AttentionNotificationState& state, NotificationService& service,
                                     NotificationIdentityConfig config, BringMainForward bring_main_forward,
                                     EmitTo emit_to)
    : m_state(state),
      m_service(service),
      m_config(std::move(config)),
      m_bring_main_forward(std::move(bring_main_forward)),
      m_emit_to(std::move(emit_to)) {
  // The handlers hold a bare pointer to this object, so the destructor has to clear them before
  // the members go away.
  m_service.set_handlers([this](std::uint32_t id, const std::string& action) { on_action(id, action); },
                         [this](std::uint32_t id) { on_closed(id); });
}

AttentionNotifier::~AttentionNotifier() { m_service.set_handlers(nullptr, nullptr); }

// Fails when the executable's path is unknown, or when no entry is installed and none can be
// written. The flag then stays false, which makes the next command that needs it try again.
bool AttentionNotifier::register_identity() {
  auto identity = compute_notification_identity(m_config);
  bool ok = identity && register_desktop_entry(*identity);
  m_ready.store(ok);
  return ok;
}

nlohmann::json AttentionNotifier::capabilities() const {
  bool ready = m_ready.load();
  return nlohmann::json{{"authorizationReliable", ready}, {"clickActivation", ready}, {"nativeCenter", ready}};
}

// The desktop has no per-application refusal to read: a server that answers
// means notifications are allowed.
std::string AttentionNotifier::authorization_check(bool* body_markup) {
  auto caps = m_service.server_capabilities();
  // The output flag is left as it was on this path, so callers must initialise it.
  if (!caps) return "unsupported";
  if (body_markup) *body_markup = std::find(caps->begin(), caps->end(), "body-markup") != caps->end();
  return "granted";
}

std::string AttentionNotifier::authorization_status() {
  if (!m_ready.load()) register_identity();
  if (!m_ready.load()) return "unsupported";
  return authorization_check();
}

// Settings open just when permission is not already there. The second check reports the state
// right after asking for them to open, so it may come before the user has changed anything.
std::string AttentionNotifier::request_authorization() {
  if (!m_ready.load()) register_identity();
  if (m_ready.load() && authorization_check() == "granted") return "granted";
  open_system_settings();
  if (!m_ready.load()) return "unsupported";
  return authorization_check();
}

std::string AttentionNotifier::deliver(const AttentionDeliverInput& input) {
  // Without an identifier there is no tag by which to replace or remove the notification later.
  if (input.identifier.empty()) return "unsupported";
  if (!m_ready.load()) register_identity();
  if (!m_ready.load()) return "unsupported";
  bool body_markup = false;
  auto auth = authorization_check(&body_markup);
  if (auth == "denied") return "not-authorized";
  if (auth != "granted") return "unsupported";
  auto identity = compute_notification_identity(m_config);
  if (!identity) return "unsupported";

  // The click comes back with nothing but the server's id, so the session and key are packed here
  // and parsed again in activate.
  std::string launch = make_launch_argument(input.session_id, input.attention_key);
  // Cut before escaping, as a later cut could split an entity such as "&amp;". The escaped body
  // can therefore be longer than the limit.
  std::string_view title = cut_at_char_boundary(input.title, k_notification_text_max_bytes);
  std::string_view body = cut_at_char_boundary(input.body, k_notification_text_max_bytes);
  // remove_delivered cleans identifiers the same way; the two must agree or its lookups would
  // miss.
  const std::string tag = clean_notification_tag(input.identifier);

  DesktopNotification n;
  n.app_name = identity->display_name;
  n.desktop_entry = identity->app_id;
  // The summary is plain text everywhere; the body is markup only where the
  // server says so, and escaping it elsewhere would show the entities.
  n.summary = strip_control_characters(title);
  n.body = body_markup ? escape_notification_markup(body) : strip_control_characters(body);
  n.sound = input.sound;
  {
    std::lock_guard lock(m_shown_mutex);
    if (auto it = m_id_by_tag.find(tag); it != m_id_by_tag.end()) n.replaces_id = it->second;
  }

  // Called without the lock, because it may wait for the server while the signal handlers need the
  // same mutex.
  auto id = m_service.notify(n);
  if (!id) return "not-authorized";

  std::lock_guard lock(m_shown_mutex);
  // The server may answer with a new id: asked to replace 7 and given 9, the record of 7 is
  // dropped. The next test covers another thread that delivered the same tag while the lock was
  // free.
  if (n.replaces_id != 0 && n.replaces_id != *id) forget_locked(n.replaces_id);
  if (auto it = m_id_by_tag.find(tag); it != m_id_by_tag.end() && it->second != *id) forget_locked(it->second);
  // Each id is queued once, so a notification replaced under its old id keeps its place and its
  // age.
  if (m_shown.count(*id) == 0) m_shown_order.push_back(*id);
  // A server may reuse an id for another tag once the first one closed.
  if (auto old = m_shown.find(*id); old != m_shown.end() && old->second.tag != tag) m_id_by_tag.erase(old->second.tag);
  m_shown[*id] = Shown{tag, launch};
  m_id_by_tag[tag] = *id;
  while (m_shown_order.size() > k_max_tracked_notifications) forget_locked(m_shown_order.front());
  return "delivered";
}

// The caller must hold m_shown_mutex. The tag is released just when it still points to this id: if
// it has moved from 7 to 9, forgetting 7 must leave the link to 9 alone. Unknown ids are ignored.
void AttentionNotifier::forget_locked(std::uint32_t id) {
  auto it = m_shown.find(id);
  if (it == m_shown.end()) return;
  if (auto by_tag = m_id_by_tag.find(it->second.tag); by_tag != m_id_by_tag.end() && by_tag->second == id) {
    m_id_by_tag.erase(by_tag);
  }
  m_shown.erase(it);
  m_shown_order.erase(std::remove(m_shown_order.begin(), m_shown_order.end(), id), m_shown_order.end());
}

void AttentionNotifier::remove_delivered(const std::vector<std::string>& identifiers) {
  if (identifiers.empty() || !m_ready.load()) return;
  std::vector<std::uint32_t> to_close;
  {
    std::lock_guard lock(m_shown_mutex);
    for (const auto& identifier : identifiers) {
      if (identifier.empty()) continue;
      auto it = m_id_by_tag.find(clean_notification_tag(identifier));
      if (it == m_id_by_tag.end()) continue;
      // The id is copied out first, since forgetting it erases the map entry the iterator points
      // to.
      to_close.push_back(it->second);
      forget_locked(it->second);
    }
  }
  // The records are already gone, so a closing signal for these ids finds nothing left to forget.
  for (auto id : to_close) m_service.close(id);
}

std::optional<ActivationRecord> AttentionNotifier::take_pending_activation() { return m_state.take_pending(); }

void AttentionNotifier::open_system_settings() { m_service.open_notification_settings(); }

void AttentionNotifier::on_action(std::uint32_t notification_id, const std::string& action) {
  if (action != "default") return;
  std::string launch;
  {
    std::lock_guard lock(m_shown_mutex);
    auto it = m_shown.find(notification_id);
    // The server's signals reach every client on some desktops: a click on
    // another application's notification is none of ours.
    if (it == m_shown.end()) return;
    // Copied so that activate, which calls outside functions, runs after the lock is released.
    launch = it->second.launch_argument;
  }
  activate(launch);
}

void AttentionNotifier::on_closed(std::uint32_t notification_id) {
  std::lock_guard lock(m_shown_mutex);
  forget_locked(notification_id);
}

void AttentionNotifier::activate(std::string_view launch_argument) {
  auto record = parse_launch_argument(launch_argument);
  // Stored before the window is raised and the event sent, so the page can still fetch the click
  // if it misses the event. Each callback's exceptions are swallowed separately, so a failed raise
  // does not stop the event.
  if (record) m_state.set_pending(*record);
  if (m_bring_main_forward) {
    try {
      m_bring_main_forward();
    } catch (...) {
    }
  }
  if (record && m_emit_to) {
    try {
      m_emit_to("main", std::string(k_attention_activate_event), activation_to_json(*record));
    } catch (...) {
    }
  }
}

}  // namespace tavro
