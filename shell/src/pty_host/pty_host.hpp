#pragma once
// Terminal sessions: one shell per pseudo-terminal, opened in a folder the
// host has authorised, its output sent to every page as `pty_data` events
// and the end of its output as one `pty_exit`.
//
// All functions are thread-safe and may block (spawning, waiting for room in
// the terminal, reaping): call them from worker threads, never the main loop.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "lib/result.hpp"
#include "platform/events.hpp"

namespace tavro {

// Sends one command to the host and waits at most `limit` for its reply
// object. When no host process runs, the error text contains
// "host process is not running".
using HostRequester =
    std::function<Result<nlohmann::json>(const nlohmann::json& command, std::chrono::milliseconds limit)>;

inline constexpr std::chrono::milliseconds k_terminal_authorization_limit{8000};
// PTY ids are this prefix and a process-wide counter starting at 1.
inline constexpr std::string_view k_pty_id_prefix = "tavro-pty-";

struct PtyOpenRequest {
  std::string cwd{};
  std::optional<std::string> project_path{};
  std::optional<std::uint16_t> cols{};  // raised to at least 20; 80 when absent
  std::optional<std::uint16_t> rows{};  // raised to at least 5; 24 when absent
  // The page acknowledges drawn output with pty_ack; the reader pauses while
  // too much is unacknowledged. Off: output flows as fast as it is read.
  bool ack_output = false;
};

// One open terminal: its shell, the terminal handles, the reader thread.
// Defined privately; the state owns every session.
struct PtySession;

// The table of open sessions, behind the state lock. Created once at start
// and shared by reference with every command. Destroying it closes whatever
// is still open.
class PtyHostState {
 public:
  PtyHostState();
  ~PtyHostState();
  PtyHostState(const PtyHostState&) = delete;
  PtyHostState& operator=(const PtyHostState&) = delete;

 private:
  friend struct PtyStateAccess;
  std::mutex m_mutex;
  bool m_poisoned = false;
  std::unordered_map<std::string, std::unique_ptr<PtySession>> m_sessions;
};

// Asks the host through `host` whether `request.cwd` may be used, starts the
// shell ($SHELL, else /bin/sh) in the decided folder and answers the new PTY
// id. `events` must outlive the session: its reader thread emits into it.
Result<std::string> pty_open(PtyHostState& state, EventSink& events, const HostRequester& host,
                             const PtyOpenRequest& request);
// Types `data` into the session: every byte is written before it returns.
Result<Unit> pty_write(PtyHostState& state, const std::string& pty_id, std::string_view data);
// The page has drawn this session's output up to byte `up_to` (the "end" of
// a `pty_data` event): a reader paused for it may go on.
Result<Unit> pty_ack(PtyHostState& state, const std::string& pty_id, std::uint64_t up_to);
Result<Unit> pty_resize(PtyHostState& state, const std::string& pty_id, std::uint16_t cols, std::uint16_t rows);
// Closes one session; an unknown id is success. Nothing is emitted for the
// session once this returns.
Result<Unit> pty_close(PtyHostState& state, const std::string& pty_id);
// Closes every session; also what the shutdown coordinator calls.
Result<Unit> pty_close_all(PtyHostState& state);
// The shutdown report's "ptySessions" list: one entry per open session,
// which stay open.
Result<nlohmann::json> pty_shutdown_snapshot(PtyHostState& state);

}  // namespace tavro
