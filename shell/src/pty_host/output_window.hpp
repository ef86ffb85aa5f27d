#pragma once
// Output flow control of one terminal: the page acknowledges how far it has
// drawn the output, and the reader pauses while too much is unacknowledged,
// so a flooding program cannot bury the page (and the keystrokes behind it).
// The terminal's own buffer holds the program back meanwhile: nothing is
// dropped or reordered.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace tavro::pty_detail {

// Above this much unacknowledged output the reader stops reading. What is in
// flight is also what a keystroke's echo, in this or another terminal, waits
// behind on its way to the page, so the window stays small; the marks are
// apart far enough that the reader is rarely idle while the page catches up.
inline constexpr std::uint64_t k_ack_high_watermark = 128 * 1024;
// One event carries at most this much output, so the reader passes the high
// mark by less than this.
inline constexpr std::size_t k_max_event_bytes = 64 * 1024;
// It reads again once the unacknowledged output is at most this much. The
// page acknowledges as its emulator finishes each event, so during a flood
// acknowledgements come an event at a time: resuming with one event still to
// draw lets the next one arrive while the page draws it. A lower mark would
// wait for the page to draw everything and leave it idle for the whole
// round trip (read, gather, deliver) on every pause.
inline constexpr std::uint64_t k_ack_low_watermark = k_ack_high_watermark - k_max_event_bytes;

class OutputWindow {
 public:
  // A window that is not enabled never pauses: pages that do not acknowledge
  // (or tests) read as fast as the terminal writes.
  explicit OutputWindow(bool enabled, std::uint64_t high = k_ack_high_watermark,
                        std::uint64_t low = k_ack_low_watermark)
      : m_enabled(enabled), m_high(high), m_low(low) {}

  // Counts `bytes` more output sent to the page; answers the total sent.
  std::uint64_t sent(std::size_t bytes);
  // The page has drawn the output up to byte `up_to` of the total sent.
  // Values beyond what was sent, or older than an earlier acknowledgement,
  // change nothing beyond the sent total.
  void acknowledge(std::uint64_t up_to);
  // Blocks while the reader is paused; answers false once the window is
  // closed (the session is closing).
  bool wait_for_room();
  // Wakes a waiting reader for good.
  void close();

  std::uint64_t unacknowledged() const;
  bool paused() const;

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_room;
  const bool m_enabled;
  const std::uint64_t m_high, m_low;
  std::uint64_t m_sent = 0, m_acked = 0;
  bool m_paused = false;
  bool m_closed = false;
};

}  // namespace tavro::pty_detail
