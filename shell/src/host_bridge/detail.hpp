#pragma once
// Private parts of the host bridge: the OS process and pipe handles, the
// pending-request table and the threads. Not for use outside host_bridge/.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host_bridge/host_bridge.hpp"
#include "lib/result.hpp"

namespace tavro::host_bridge_detail {

using json = nlohmann::json;

// Owns one file descriptor; closes it on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : m_fd(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return m_fd; }
  explicit operator bool() const { return m_fd >= 0; }
  int release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }
  void reset();

 private:
  int m_fd = -1;
};

// "{message} (os error {n})"
std::string os_error_text(int error_number);

// The spawned host child. It leads its own process group, so a kill reaches
// the helpers a package-manager launcher starts under it.
class ChildProcess {
 public:
  explicit ChildProcess(int pid) : m_pid(pid) {}
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Never leaves a zombie: a child still running is killed and reaped.
  ~ChildProcess();

  int pid() const { return m_pid; }
  // Non-waiting exit check; when the child has ended, ends what is left of
  // its process group and reaps it. A failing query answers false.
  bool try_wait();
  // Kills the process group. Already ended counts as success.
  Result<Unit> kill();
  // Waits for the end, ends what is left of the group, and answers the exit
  // code (128 + signal when killed).
  Result<int> wait();

 private:
  // The child has ended and is not reaped yet: kill its group, then reap.
  void end_group_and_reap();
  void record_status(int status);

  int m_pid;
  bool m_reaped = false;
  int m_exit_code = 0;
};

// Why a line could not be written.
enum class WriteFailure {
  timed_out,  // the host took no bytes until the deadline: it is not reading its input
  stopping,   // the host is being stopped
  os_error,   // the pipe failed (the host is gone); see `error`
};
struct WriteProblem {
  WriteFailure failure;
  int error = 0;  // errno for os_error
};

// The write end of the host's standard input. It never blocks: a host that
// stops reading cannot hold a writer past its deadline or a stop.
class StdinPipe {
 public:
  using Deadline = std::optional<std::chrono::steady_clock::time_point>;

  explicit StdinPipe(UniqueFd fd);
  // Writes `text` and a line feed, waiting for room in the pipe at most until
  // `deadline` (none: no limit) and giving up soon after `stop` is set. Bytes
  // of an earlier line that ran out of time go first, so the host never sees
  // two lines run together; this line's own rest is kept the same way when it
  // runs out of time after part of it went out. Not thread-safe: writers take
  // turns (HostProcess::write_turn).
  std::optional<WriteProblem> write_line(std::string_view text, Deadline deadline, const std::atomic<bool>& stop);
  // Writes `text` and a line feed without waiting: `no_room` (nothing
  // written) when the pipe cannot take the whole line now, the line is longer
  // than the pipe writes at once, or a rest of an earlier line waits. Same
  // turn-taking as write_line.
  enum class Immediate { written, no_room, failed };
  Immediate write_line_now(std::string_view text, int& error);

 private:
  std::optional<WriteProblem> send(std::string_view bytes, std::size_t& sent, Deadline deadline,
                                   const std::atomic<bool>& stop);

  UniqueFd m_fd;
  std::string m_unfinished;  // the rest of a line cut off by a deadline
};

struct SpawnSpec {
  std::string program;
  bool search_path = false;  // a bare program name left to the system's search
  std::vector<std::string> args;
  std::string cwd;
  std::vector<std::string> env;  // "NAME=value"
};

struct SpawnedChild {
  std::unique_ptr<ChildProcess> child;
  std::unique_ptr<StdinPipe> stdin_end;
  UniqueFd stdout_fd;
  UniqueFd stderr_fd;
};

// Starts the child with all three streams piped and no other descriptor
// inherited. The error is the OS error text.
Result<SpawnedChild> spawn_child(const SpawnSpec& spec);

// The reading side of one request's one-shot reply channel.
struct ReplySlot {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<json> value;
  bool closed = false;  // the sender went away without a value
};

// Where a request's answer goes when no thread waits for it: called once,
// with the host's reply or the error that ended the request.
struct ReplyCallback {
  std::string id;
  std::function<void(Result<json>)> done;
  std::atomic<bool> answered{false};  // set as `done` starts
};

// The sending side, to a waiting thread's slot or to a callback; destroying
// it without sending closes the channel.
class ReplySender {
 public:
  explicit ReplySender(std::shared_ptr<ReplySlot> slot) : m_slot(std::move(slot)) {}
  explicit ReplySender(std::shared_ptr<ReplyCallback> callback) : m_callback(std::move(callback)) {}
  ReplySender(ReplySender&&) noexcept = default;
  ReplySender& operator=(ReplySender&& other) noexcept;
  ReplySender(const ReplySender&) = delete;
  ReplySender& operator=(const ReplySender&) = delete;
  ~ReplySender() { close(); }

  void send(json value);
  // Ends the request with `error` instead of a reply.
  void fail(std::string error);
  bool owns(const std::shared_ptr<ReplySlot>& slot) const { return m_slot && m_slot == slot; }
  bool owns(const std::shared_ptr<ReplyCallback>& callback) const { return m_callback && m_callback == callback; }

 private:
  void close();
  std::shared_ptr<ReplySlot> m_slot;
  std::shared_ptr<ReplyCallback> m_callback;
};

class PendingRequests {
 public:
  using Map = std::map<std::string, ReplySender>;
  PoisonableMutex<Map> map;
};

// Takes `id` out of the table only while it still belongs to `owner` (a later
// request may have reused the id); the sender, or an empty one.
std::optional<ReplySender> take_if_owned(PendingRequests& pending, const std::string& id,
                                         const std::shared_ptr<ReplyCallback>& owner);

// Ends requests answered by callback that outlive their time limit. One
// thread per bridge runs while any limit is pending, and ends soon after the
// bridge starts closing. A request answered in time is forgotten at once, so
// only requests still in flight are held; one answered before its watch
// starts is not watched.
class RequestDeadlines {
 public:
  using Clock = std::chrono::steady_clock;
  void watch(const std::shared_ptr<HostBridgeShared>& bridge, Clock::time_point at,
             const std::shared_ptr<PendingRequests>& pending, const std::shared_ptr<ReplyCallback>& callback,
             std::uint64_t limit_ms);
  void forget(const ReplyCallback* callback);
  std::size_t watched() const;

 private:
  struct Entry {
    const ReplyCallback* key;
    std::weak_ptr<PendingRequests> pending;
    std::weak_ptr<ReplyCallback> callback;
    std::uint64_t limit_ms;
  };
  using Queue = std::multimap<Clock::time_point, Entry>;
  void run(const std::shared_ptr<HostBridgeShared>& bridge);

  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  Queue m_queue;
  std::map<const ReplyCallback*, Queue::iterator> m_by_callback;
  bool m_running = false;
};

// Process-wide generated request ids: "shell-1", "shell-2", …
std::string next_request_id();

// Counts a background thread of the bridge while it runs.
class ThreadTicket {
 public:
  explicit ThreadTicket(std::shared_ptr<HostBridgeShared> bridge);
  ~ThreadTicket();
  ThreadTicket(const ThreadTicket&) = delete;
  ThreadTicket& operator=(const ThreadTicket&) = delete;

 private:
  std::shared_ptr<HostBridgeShared> m_bridge;
};

// Start the reader threads of a freshly spawned process. They end at the end
// of their stream, or soon after the bridge starts closing (a helper the host
// left behind in another process group may keep the stream open).
void start_stdout_reader(std::shared_ptr<HostBridgeShared> bridge, const HostProcess& process, UniqueFd fd);
void start_stderr_reader(std::shared_ptr<HostBridgeShared> bridge, UniqueFd fd);

// Starts a supervisor run on its own thread.
void start_supervisor(std::shared_ptr<HostBridgeShared> bridge);

// Closes every pending channel without a value (their waiters end with
// "host process died while waiting for response").
void close_pending(HostProcess& process);

}  // namespace tavro::host_bridge_detail
