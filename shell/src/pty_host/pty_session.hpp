#pragma once
// The parts of one terminal session, shared by the session manager and its
// reader thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "lib/result.hpp"
#include "pty_host/output_window.hpp"
#include "pty_host/pseudo_terminal.hpp"

namespace tavro {

namespace pty_detail {

// Set once when the session is closed. The reader holds the lock across each
// emit, so once the closer has set it nothing more is emitted.
struct ClosedFlag {
  std::mutex mutex;
  bool closed = false;
};

struct WriterSlot {
  std::mutex mutex;
  bool poisoned = false;
  std::unique_ptr<PtyWriter> writer;  // gone once the session is closed
};

}  // namespace pty_detail

struct PtySession {
  PtySession() = default;
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;
  // Runs the close steps if nothing has, so a session dropped on any path
  // leaves no child, descriptor or thread behind.
  ~PtySession();

  // The close steps, in order; runs once, later calls succeed at once.
  Result<Unit> close();

  std::string id;
  std::optional<std::uint32_t> direct_child_pid;
  std::unique_ptr<pty_detail::PtyChild> child;
  std::unique_ptr<pty_detail::PtyMaster> master;
  std::shared_ptr<pty_detail::HangupSignal> hangup;
  std::shared_ptr<pty_detail::ClosedFlag> closed;
  std::shared_ptr<pty_detail::OutputWindow> window;
  std::thread reader;
  std::shared_ptr<std::atomic<bool>> reader_failed;
  std::shared_ptr<pty_detail::WriterSlot> writer;
  bool close_done = false;
};

}  // namespace tavro
