#pragma once
// The host bridge: starting the host process, talking to it in JSON lines over
// its standard streams, restarting it when it crashes and stopping it.
//
// Thread rules: every function here may be called from any thread; the
// blocking ones (spawn_host, send_request, terminate_host, host_stop) belong on
// worker threads, never on the main loop.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/poisonable_mutex.hpp"
#include "lib/result.hpp"
#include "lib/timed_turn.hpp"

namespace tavro {

class EventSink;

namespace host_bridge_detail {
class ChildProcess;      // the OS process handle
class StdinPipe;         // write end of the host's standard input
class PendingRequests;   // request id → one-shot reply channel
class RequestDeadlines;  // time limits of requests no thread waits for
}  // namespace host_bridge_detail

enum class HostSpawnTier { Packaged, Dev };
std::string_view to_string(HostSpawnTier tier);

enum class StopOutcome { GracefulExit, AbnormalExit, ForcedKill };
std::string_view to_string(StopOutcome outcome);

// Where the host comes from. Filled by the application at start; tests point
// it at the test host.
struct HostLaunchContext {
  std::filesystem::path executable_path;    // the running shell; empty when unknown
  std::filesystem::path resource_dir;       // the packaged resource folder; empty when unknown
  std::filesystem::path build_project_dir;  // the shell's source folder fixed at build time (holds binaries/)
  std::filesystem::path repo_root;          // working directory of the Dev tier, made canonical at spawn
  std::string target_triple = default_target_triple();
  // Whether the window "main" exists; pushes are dropped while it does not.
  // Unset means it always exists.
  std::function<bool()> main_window_exists;

  static std::string default_target_triple();
};

// One spawned host. Shared by the bridge's `current`, the requests in flight;
// its stdout reader holds `pending`, `alive` and `shutting_down` only.
class HostProcess {
 public:
  HostProcess(std::unique_ptr<host_bridge_detail::ChildProcess> child_process,
              std::unique_ptr<host_bridge_detail::StdinPipe> stdin_pipe);
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  std::shared_ptr<host_bridge_detail::PendingRequests> pending;
  std::shared_ptr<std::atomic<bool>> alive;          // false once stdout closed, a write failed or the child ended
  std::shared_ptr<std::atomic<bool>> shutting_down;  // set by terminate_host before it closes stdin
  PoisonableMutex<std::unique_ptr<host_bridge_detail::ChildProcess>> child;
  PoisonableMutex<std::unique_ptr<host_bridge_detail::StdinPipe>> stdin_end;  // null once closed
  // Writers of lines take turns here, each waiting no longer than its own
  // time limit; only the writer whose turn it is locks stdin_end.
  TimedTurn write_turn;
};

// The bridge's shared parts. Reader and supervisor threads keep them alive.
struct HostBridgeShared : std::enable_shared_from_this<HostBridgeShared> {
  HostBridgeShared(EventSink& sink, HostLaunchContext launch);

  EventSink& sink;
  const HostLaunchContext launch;
  PoisonableMutex<std::shared_ptr<HostProcess>> current;  // empty before the first start and after a stop
  PoisonableMutex<> lifecycle;                            // held by a whole start or stop
  std::atomic<bool> last_mock{false};                     // mock flag of the last successful spawn

  // Background threads (readers, supervisors), so that closing can wait for them.
  std::mutex threads_mutex;
  std::condition_variable threads_changed;
  int threads_running = 0;
  // Set when the bridge goes away: supervisors give up, readers stop waiting
  // for more output.
  std::atomic<bool> closing{false};
  const std::shared_ptr<host_bridge_detail::RequestDeadlines> deadlines;
};

// The managed state of the host bridge, created once at start. Destroying it
// stops the host, cancels supervisors and waits for the reader threads.
// The EventSink must outlive it and every command that uses it.
class HostBridgeState {
 public:
  HostBridgeState(EventSink& sink, HostLaunchContext launch);
  ~HostBridgeState();
  HostBridgeState(const HostBridgeState&) = delete;
  HostBridgeState& operator=(const HostBridgeState&) = delete;

  HostBridgeShared& shared() { return *m_shared; }
  const std::shared_ptr<HostBridgeShared>& shared_ptr() const { return m_shared; }

 private:
  std::shared_ptr<HostBridgeShared> m_shared;
};

// Default limit of send_request when the caller gives none.
inline constexpr std::uint64_t k_default_request_timeout_ms = 30'000;

// Starts a host unless a live one exists: {"started": true, "mock": m} or
// {"alreadyRunning": true, "mock": m}, or the error text.
Result<nlohmann::json> spawn_host(HostBridgeShared& bridge, bool mock);
// Writes one command and waits for its reply. No limit given: 30 s; 0: none.
Result<nlohmann::json> send_request(HostBridgeShared& bridge, nlohmann::json command,
                                    std::optional<std::uint64_t> timeout_ms);
// The same request without a thread waiting for it: writes the line now when
// the pipe has room for it and answers `done` from the reader thread (or the
// time limit's). A line that has to wait for its turn or for room is written by
// a task given to `run_blocking`; when that refuses it, `done` gets its error.
// Calls `done` exactly once, from any thread, possibly before returning.
void send_request_async(const std::shared_ptr<HostBridgeShared>& bridge, nlohmann::json command,
                        std::optional<std::uint64_t> timeout_ms, std::function<void(Result<nlohmann::json>)> done,
                        const std::function<bool(std::function<void()>)>& run_blocking);
Result<bool> host_is_running(HostBridgeShared& bridge);
// Takes the host out of the bridge and stops it: {"stopped": true[, "outcome": name]}.
Result<nlohmann::json> host_stop(HostBridgeShared& bridge);

// Closes stdin, grants 750 ms to exit, then kills and reaps.
Result<StopOutcome> terminate_host(HostProcess& process);
// Answers every waiting request with the failure reply "host process died: {reason}".
void fail_pending(HostProcess& process, std::string_view reason);
// True only when the child is known to have ended (checked without waiting).
bool has_exited(HostProcess& process);
std::size_t pending_count(const HostProcess& process);
// The child's OS process id; nullopt when its lock is unusable.
std::optional<std::int64_t> host_pid(HostProcess& process);

// What the shutdown report needs of the host before it is stopped.
struct HostProcessStock {
  bool alive = false;
  std::optional<std::int64_t> pid;
  std::size_t pending_count = 0;
};
HostProcessStock take_host_stock(HostBridgeShared& bridge);

// Event helpers; emission failures are ignored.
void emit_host_log(EventSink& sink, std::string_view level, std::string_view message);
void emit_host_status(EventSink& sink, std::string_view state, std::optional<int> attempt);

// Convenience forms on the managed state.
inline Result<nlohmann::json> spawn_host(HostBridgeState& s, bool mock) { return spawn_host(s.shared(), mock); }
inline Result<nlohmann::json> send_request(HostBridgeState& s, nlohmann::json command,
                                           std::optional<std::uint64_t> timeout_ms) {
  return send_request(s.shared(), std::move(command), timeout_ms);
}
inline Result<bool> host_is_running(HostBridgeState& s) { return host_is_running(s.shared()); }
inline Result<nlohmann::json> host_stop(HostBridgeState& s) { return host_stop(s.shared()); }
inline HostProcessStock take_host_stock(HostBridgeState& s) { return take_host_stock(s.shared()); }

}  // namespace tavro
