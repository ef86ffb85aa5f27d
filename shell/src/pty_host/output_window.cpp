/*
 * Tracks sent and acknowledged byte totals under one mutex, pausing the reader above the high mark
 * and waking it at the low mark or on close.
 */
#include "pty_host/output_window.hpp"

#include <algorithm>

namespace tavro::pty_detail {

std::uint64_t OutputWindow::sent(std::size_t bytes) {
  std::lock_guard lock(m_mutex);
  m_sent += bytes;
  if (m_enabled && m_sent - m_acked > m_high) m_paused = true;
  return m_sent;
}

void OutputWindow::acknowledge(std::uint64_t up_to) {
  {
    std::lock_guard lock(m_mutex);
    // Keeps m_acked from falling or passing m_sent, so the unsigned subtractions cannot wrap: with
    // 500 sent and 300 acknowledged, 900 counts as 500 and 200 leaves 300.
    m_acked = std::max(m_acked, std::min(up_to, m_sent));
    if (!m_paused || m_sent - m_acked > m_low) return;
    m_paused = false;
  }
  m_room.notify_all();
}

bool OutputWindow::wait_for_room() {
  std::unique_lock lock(m_mutex);
  m_room.wait(lock, [&] { return !m_paused || m_closed; });
  return !m_closed;
}

void OutputWindow::close() {
  {
    std::lock_guard lock(m_mutex);
    m_closed = true;
  }
  m_room.notify_all();
}

std::uint64_t OutputWindow::unacknowledged() const {
  std::lock_guard lock(m_mutex);
  return m_sent - m_acked;
}

bool OutputWindow::paused() const {
  std::lock_guard lock(m_mutex);
  return m_paused;
}

}  // namespace tavro::pty_detail
