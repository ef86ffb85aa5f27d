// Time limits of the requests that no thread waits for: one thread per bridge
// sleeps until the nearest limit and ends the requests still unanswered then.
#include <system_error>
#include <thread>

#include "host_bridge/detail.hpp"

namespace tavro::host_bridge_detail {

namespace {

// How often the thread looks whether the bridge is closing, and how long it
// stays without limits to watch before it ends.
constexpr auto k_closing_check = std::chrono::milliseconds(200);
constexpr auto k_idle_linger = std::chrono::seconds(2);

}  // namespace

void RequestDeadlines::watch(const std::shared_ptr<HostBridgeShared>& bridge, Clock::time_point at,
                             const std::shared_ptr<PendingRequests>& pending,
                             const std::shared_ptr<ReplyCallback>& callback, std::uint64_t limit_ms) {
  bool start = false;
  bool earliest = false;
  {
    std::lock_guard lock(m_mutex);
    if (callback->answered.load()) return;
    // Limits mostly arrive in order: only a new earliest one wakes the thread.
    earliest = m_queue.empty() || at < m_queue.begin()->first;
    const auto it = m_queue.emplace(at, Entry{callback.get(), pending, callback, limit_ms});
    m_by_callback.insert_or_assign(callback.get(), it);
    start = !std::exchange(m_running, true);
  }
  if (!start) {
    if (earliest) m_changed.notify_one();
    return;
  }
  try {
    auto ticket = std::make_unique<ThreadTicket>(bridge);
    std::thread([this, bridge, ticket = std::move(ticket)] { run(bridge); }).detach();
  } catch (const std::system_error&) {
    // No thread: the requests still end with their reply or the host's end.
    std::lock_guard lock(m_mutex);
    m_running = false;
  }
}

void RequestDeadlines::forget(const ReplyCallback* callback) {
  std::lock_guard lock(m_mutex);
  const auto it = m_by_callback.find(callback);
  if (it == m_by_callback.end()) return;
  m_queue.erase(it->second);
  m_by_callback.erase(it);
}

std::size_t RequestDeadlines::watched() const {
  std::lock_guard lock(m_mutex);
  return m_queue.size();
}

void RequestDeadlines::run(const std::shared_ptr<HostBridgeShared>& bridge) {
  std::unique_lock lock(m_mutex);
  auto idle_since = Clock::now();
  for (;;) {
    if (bridge->closing.load()) break;
    const auto now = Clock::now();
    if (m_queue.empty()) {
      if (now - idle_since >= k_idle_linger) break;
      m_changed.wait_for(lock, k_closing_check);
      continue;
    }
    const auto first = m_queue.begin();
    if (first->first > now) {
      // A copy, not the entry's own key: wait_until holds its argument by reference
      // across the unlocked wait, while forget() may erase that entry.
      const Clock::time_point wake = std::min(first->first, now + k_closing_check);
      m_changed.wait_until(lock, wake);
      continue;
    }
    Entry due = std::move(first->second);
    const auto callback = due.callback.lock();
    m_by_callback.erase(due.key);
    m_queue.erase(first);
    lock.unlock();
    // A request replaced by a later one with its id is that one's to end.
    if (const auto pending = due.pending.lock(); pending && callback) {
      if (auto sender = take_if_owned(*pending, callback->id, callback)) {
        sender->fail("host request timed out after " + std::to_string(due.limit_ms) + "ms (id=" + callback->id + ")");
      }
    }
    lock.lock();
    idle_since = Clock::now();
  }
  m_queue.clear();
  m_by_callback.clear();
  m_running = false;
}

}  // namespace tavro::host_bridge_detail
