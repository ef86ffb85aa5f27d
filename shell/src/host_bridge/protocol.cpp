// The line protocol with the host: requests and their replies, the two reader
// threads, and the events that carry what the host writes to the pages.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "host_bridge/detail.hpp"
#include "lib/json_line.hpp"
#include "lib/utf8_text.hpp"
#include "platform/events.hpp"

namespace tavro {

using json = nlohmann::json;
using namespace host_bridge_detail;

namespace {

// Requests leave as single JSON lines on the host's stdin, and send_request then blocks on a
// ReplySlot registered under the request id. The stdout reader takes the entry with the same id
// out of the pending table and sends the reply through it; other typed objects go to the pages as
// events. The detached reader threads hold the bridge by shared_ptr and are counted by
// ThreadTicket, so the bridge's destructor can wait for them while the sink still exists. When
// stdout ends with no stop under way, the reader fails the waiters and starts the supervisor.
constexpr auto k_wait_slice = std::chrono::milliseconds(50);
// Longest log message; anything longer is cut and marked.
constexpr std::size_t k_logged_message_bytes = 8 * 1024;
// How much of a host line a log message quotes.
constexpr std::size_t k_logged_line_bytes = 1024;

// Compact form with members sorted by key, as every payload the shell writes.
json log_payload(std::string_view level, std::string_view message) {
  return json{{"level", level}, {"message", utf8::bounded(message, k_logged_message_bytes)}};
}

// Waiters get an ordinary reply object with success false, so their send_request returns a value
// and not an Error; close_pending is the variant that ends them with an Error. The map lock is
// held while each slot is locked, so the order is table first, slot second.
void fail_all(PendingRequests& pending, std::string_view reason) {
  auto guard = pending.map.lock();
  if (!guard) return;
  const json failure{{"type", "response"}, {"success", false}, {"error", "host process died: " + std::string(reason)}};
  PendingRequests::Map taken;
  taken.swap(*guard.value());
  for (auto& [id, sender] : taken) sender.send(failure);
}

// Removes `id` from the table only while it still belongs to `slot`: a later
// request with the same id may have replaced it, and that waiter stays.
void remove_if_owned(PendingRequests& pending, const std::string& id, const std::shared_ptr<ReplySlot>& slot) {
  auto guard = pending.map.lock();
  if (!guard) return;
  auto& map = *guard.value();
  const auto it = map.find(id);
  if (it != map.end() && it->second.owns(slot)) map.erase(it);
}

// Settles the request id and writes it into the command (see send_request).
std::string settle_request_id(json& command) {
  if (!command.is_object()) return next_request_id();
  // Only the integer 1 in "v" together with an object in "command" counts as an envelope. Any
  // other object is a flat command that carries its id at the top level.
  const auto version = command.find("v");
  const auto inner = command.find("command");
  if (version != command.end() && version->is_number_integer() && *version == 1 && inner != command.end() &&
      inner->is_object()) {
    // An envelope: the id belongs to the command inside it.
    const auto id = inner->find("id");
    // The reader matches string ids only, so a missing id or one of another type is replaced:
    // {"id": 7} becomes {"id": "shell-1"} if this is the first id generated.
    std::string settled = (id != inner->end() && id->is_string()) ? id->get<std::string>() : next_request_id();
    (*inner)["id"] = settled;
    return settled;
  }
  const auto id = command.find("id");
  if (id != command.end() && id->is_string()) return id->get<std::string>();
  std::string settled = next_request_id();
  command["id"] = settled;
  return settled;
}

// How often a reader waiting for output checks whether the bridge closes.
constexpr int k_reader_poll_ms = 200;

// Reads what the host wrote; -1 on a read error, and once the bridge is
// closing and the stream stays quiet (a helper the host left behind in
// another process group may hold the stream open for good).
std::ptrdiff_t read_fd(const HostBridgeShared& bridge, int fd, char* buffer, std::size_t size) {
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    const int r = ::poll(&ready, 1, k_reader_poll_ms);
    if (r < 0 && errno != EINTR) return -1;
    // Zero is a quiet interval and a negative value is EINTR here. Closing is checked only in
    // these cases, so output that is already waiting is still read while the bridge closes.
    if (r <= 0) {
      if (bridge.closing.load()) return -1;
      continue;
    }
    const ssize_t n = ::read(fd, buffer, size);
    // A hang-up also wakes poll, and read then returns 0, which is passed on as the end of the
    // stream. Only an interrupted read goes round again.
    if (n >= 0 || errno != EINTR) return n;
  }
}

// A launch context without this callback counts as having a window, so messages are then emitted.
bool main_window_exists(const HostBridgeShared& bridge) {
  return !bridge.launch.main_window_exists || bridge.launch.main_window_exists();
}

// An exception from the sink stops here. If it reached the reader thread's outer catch, one failed
// event would end the reading of stdout.
void emit_message(HostBridgeShared& bridge, const std::string& event, const json& payload) {
  try {
    bridge.sink.emit_all(event, payload);
  } catch (...) {
  }
}

void read_stdout(const std::shared_ptr<HostBridgeShared>& bridge, PendingRequests& pending, std::atomic<bool>& alive,
                 std::atomic<bool>& shutting_down, const UniqueFd& fd) {
  json_line::LineReader reader(
      [&](char* buffer, std::size_t size) { return read_fd(*bridge, fd.get(), buffer, size); });
  reader.on_dropped([&](std::string_view prefix, std::size_t length) {
    emit_host_log(bridge->sink, "warn",
                  "host stdout line dropped: " + std::to_string(length) + " bytes is over the limit of " +
                      std::to_string(json_line::k_max_line_bytes) + "; starts with " + utf8::bounded(prefix, prefix.size()));
  });
  while (auto line = reader.next_line()) {
    const std::string_view text = json_line::trim(*line);
    if (text.empty()) continue;
    Result<json> parsed = json_line::parse(text);
    if (!parsed) {
      emit_host_log(bridge->sink, "warn",
                    "invalid host JSON line: " + parsed.error() + "; line=" + utf8::bounded(text, k_logged_line_bytes));
      continue;
    }
    json& value = parsed.value();
    if (!value.is_object()) continue;
    const auto type = value.find("type");
    if (type == value.end() || !type->is_string()) continue;
    const auto& type_text = type->get_ref<const std::string&>();
    if (type_text == "response") {
      const auto id = value.find("id");
      if (id == value.end() || !id->is_string()) continue;
      PendingRequests::Map::node_type node;
      {
        auto guard = pending.map.lock();
        if (!guard) continue;
        node = guard.value()->extract(id->get<std::string>());
      }
      // Sent outside the table's lock: a callback encodes the reply for the page.
      if (node) node.mapped().send(std::move(value));
      continue;
    }
    if (!main_window_exists(*bridge)) continue;
    emit_message(*bridge, type_text == "push/batch" ? "host-message-batch" : "host-message", value);
  }

  alive.store(false);
  if (shutting_down.load()) {
    emit_host_log(bridge->sink, "info", "host process stdout closed during shutdown");
    return;
  }
  fail_all(pending, "stdout closed");
  emit_host_log(bridge->sink, "error", "host process stdout closed unexpectedly — supervisor will restart");
  {
    std::lock_guard lock(bridge->threads_mutex);
    if (bridge->closing) return;
  }
  start_supervisor(bridge);
}

// Lines are capped at 1024 bytes here. A longer one reaches the dropped handler, which logs its
// beginning and full length instead of the whole text.
void read_stderr(HostBridgeShared& bridge, const UniqueFd& fd) {
  json_line::LineReader reader(
      [&](char* buffer, std::size_t size) { return read_fd(bridge, fd.get(), buffer, size); }, k_logged_line_bytes);
  reader.on_dropped([&](std::string_view prefix, std::size_t length) {
    emit_host_log(bridge.sink, "warn",
                  "host stderr: " + utf8::bounded(prefix, prefix.size()) + "\u2026 (" + std::to_string(length) + " bytes in all)");
  });
  while (auto line = reader.next_line()) {
    if (json_line::trim(*line).empty()) continue;
    emit_host_log(bridge.sink, "warn", "host stderr: " + *line);
  }
}

}  // namespace

// ---- records ------------------------------------------------------------------

std::string_view to_string(HostSpawnTier tier) { return tier == HostSpawnTier::Packaged ? "Packaged" : "Dev"; }

std::string_view to_string(StopOutcome outcome) {
  switch (outcome) {
    case StopOutcome::GracefulExit:
      return "GracefulExit";
    case StopOutcome::AbnormalExit:
      return "AbnormalExit";
    case StopOutcome::ForcedKill:
      return "ForcedKill";
  }
  return "ForcedKill";
}

// The table and both flags are shared pointers because the stdout reader keeps copies and may
// still use them after this object is gone.
HostProcess::HostProcess(std::unique_ptr<ChildProcess> child_process, std::unique_ptr<StdinPipe> stdin_pipe)
    : pending(std::make_shared<PendingRequests>()),
      alive(std::make_shared<std::atomic<bool>>(true)),
      shutting_down(std::make_shared<std::atomic<bool>>(false)),
      child(std::move(child_process)),
      stdin_end(std::move(stdin_pipe)) {}

HostProcess::~HostProcess() = default;

HostBridgeShared::HostBridgeShared(EventSink& event_sink, HostLaunchContext launch_context)
    : sink(event_sink), launch(std::move(launch_context)), deadlines(std::make_shared<RequestDeadlines>()) {}

HostBridgeState::HostBridgeState(EventSink& sink, HostLaunchContext launch)
    : m_shared(std::make_shared<HostBridgeShared>(sink, std::move(launch))) {}

HostBridgeState::~HostBridgeState() {
  HostBridgeShared& bridge = *m_shared;
  {
    std::lock_guard lock(bridge.threads_mutex);
    // Set under the mutex that the supervisor's sleep waits on, so the change cannot slip between
    // its check of the flag and its wait and leave the notification unheard.
    bridge.closing = true;
  }
  bridge.threads_changed.notify_all();

  // Stop the host so its readers see the end of their streams. The bridge
  // is going away, so a poisoned lock no longer protects anything.
  {
    auto life = bridge.lifecycle.lock_ignoring_poison();
    std::shared_ptr<HostProcess> process = std::exchange(*bridge.current.lock_ignoring_poison(), nullptr);
    if (process) (void)terminate_host(*process);
  }

  // Readers and supervisors emit into the sink, which the owner destroys after
  // this state, so none may outlive it. Each ends soon once `closing` is set:
  // readers within a poll interval, supervisors at their next wait.
  std::unique_lock lock(bridge.threads_mutex);
  bridge.threads_changed.wait(lock, [&] { return bridge.threads_running == 0; });
}

namespace host_bridge_detail {

ReplySender& ReplySender::operator=(ReplySender&& other) noexcept {
  if (this != &other) {
    close();
    m_slot = std::move(other.m_slot);
    m_callback = std::move(other.m_callback);
  }
  return *this;
}

void ReplySender::send(json value) {
  if (auto callback = std::exchange(m_callback, nullptr)) {
    callback->done(std::move(value));
    return;
  }
  if (!m_slot) return;
  {
    std::lock_guard lock(m_slot->mutex);
    m_slot->value = std::move(value);
  }
  m_slot->changed.notify_all();
  m_slot.reset();
}

void ReplySender::fail(std::string error) {
  if (auto callback = std::exchange(m_callback, nullptr)) {
    callback->done(Error{std::move(error)});
    return;
  }
  close();
}

void ReplySender::close() {
  if (auto callback = std::exchange(m_callback, nullptr)) {
    callback->done(Error{"host process died while waiting for response (id=" + callback->id + ")"});
    return;
  }
  if (!m_slot) return;
  {
    std::lock_guard lock(m_slot->mutex);
    m_slot->closed = true;
  }
  m_slot->changed.notify_all();
  m_slot.reset();
}

std::optional<ReplySender> take_if_owned(PendingRequests& pending, const std::string& id,
                                         const std::shared_ptr<ReplyCallback>& owner) {
  auto guard = pending.map.lock();
  if (!guard) return std::nullopt;
  auto& map = *guard.value();
  const auto it = map.find(id);
  if (it == map.end() || !it->second.owns(owner)) return std::nullopt;
  auto node = map.extract(it);
  return std::move(node.mapped());
}

// The first id is "shell-1", as fetch_add returns the value before the increment. The counter is
// shared by the whole process and is not reset when the host restarts, so generated ids do not
// repeat across hosts.
std::string next_request_id() {
  static std::atomic<std::uint64_t> counter{0};
  return "shell-" + std::to_string(counter.fetch_add(1) + 1);
}

// Created by the starter before the new thread exists, not inside it, so a thread about to run is
// already counted when the destructor looks.
ThreadTicket::ThreadTicket(std::shared_ptr<HostBridgeShared> bridge) : m_bridge(std::move(bridge)) {
  std::lock_guard lock(m_bridge->threads_mutex);
  ++m_bridge->threads_running;
}

ThreadTicket::~ThreadTicket() {
  {
    std::lock_guard lock(m_bridge->threads_mutex);
    --m_bridge->threads_running;
  }
  // Notifying after the unlock is sound because m_bridge still keeps the condition variable alive,
  // even if the waiting destructor returns at once.
  m_bridge->threads_changed.notify_all();
}

void start_stdout_reader(std::shared_ptr<HostBridgeShared> bridge, const HostProcess& process, UniqueFd fd) {
  auto ticket = std::make_unique<ThreadTicket>(bridge);
  // The thread takes the shared parts of the process, not the process itself, and owns the
  // descriptor, which closes when the thread's captures are destroyed.
  std::thread([bridge = std::move(bridge), pending = process.pending, alive = process.alive,
               shutting_down = process.shutting_down, fd = std::move(fd), ticket = std::move(ticket)] {
    // An exception that left the thread function would terminate the whole shell. After one, the
    // host is marked dead so that requests are refused.
    try {
      read_stdout(bridge, *pending, *alive, *shutting_down, fd);
    } catch (...) {
      alive->store(false);
    }
  }).detach();
}

// Unlike stdout, the end of this stream leaves the alive flag alone and starts no supervisor.
void start_stderr_reader(std::shared_ptr<HostBridgeShared> bridge, UniqueFd fd) {
  auto ticket = std::make_unique<ThreadTicket>(bridge);
  std::thread([bridge = std::move(bridge), fd = std::move(fd), ticket = std::move(ticket)] {
    try {
      read_stderr(*bridge, fd);
    } catch (...) {
    }
  }).detach();
}

// Waiters see a closed channel with no value, which send_request turns into an Error.
void close_pending(HostProcess& process) {
  auto guard = process.pending->map.lock();
  if (!guard) return;
  PendingRequests::Map taken;
  taken.swap(*guard.value());
  // Destroying the senders closes the channels.
}

}  // namespace host_bridge_detail

// ---- operations ---------------------------------------------------------------

void fail_pending(HostProcess& process, std::string_view reason) { fail_all(*process.pending, reason); }

// Not a pure query: when the child has exited, try_wait also kills what is left of its group and
// reaps it. A poisoned lock or a missing child reads as not exited.
bool has_exited(HostProcess& process) {
  auto guard = process.child.lock();
  if (!guard) return false;
  const auto& child = *guard.value();
  return child && child->try_wait();
}

std::size_t pending_count(const HostProcess& process) {
  auto guard = process.pending->map.lock();
  return guard ? guard.value()->size() : 0;
}

std::optional<std::int64_t> host_pid(HostProcess& process) {
  auto guard = process.child.lock();
  if (!guard || !*guard.value()) return std::nullopt;
  return (*guard.value())->pid();
}

// The fields are read one after another under separate locks, so they may describe slightly
// different moments. A poisoned lock on the current process gives the default stock.
HostProcessStock take_host_stock(HostBridgeShared& bridge) {
  HostProcessStock stock;
  std::shared_ptr<HostProcess> process;
  if (auto current = bridge.current.lock()) process = *current.value();
  if (!process) return stock;
  stock.alive = process->alive->load();
  stock.pid = host_pid(*process);
  stock.pending_count = pending_count(*process);
  return stock;
}

namespace {

// The host process a request goes to, or why none can take it.
Result<std::shared_ptr<HostProcess>> process_for_request(HostBridgeShared& bridge) {
  std::shared_ptr<HostProcess> process;
  {
    auto current = bridge.current.lock();
    if (!current) return Error{current.error()};
    process = *current.value();
  }
  if (!process) return Error{"host process is not running; call host_start first"};
  if (!process->alive->load()) return Error{"host process is dead (stdout closed). Restart with host_start."};
  if (has_exited(*process)) {
    process->alive->store(false);
    fail_pending(*process, "process exited");
    return Error{"host process exited unexpectedly. Restart with host_start."};
  }
  return process;
}

// No limit given: the default; 0: none.
std::optional<std::uint64_t> request_limit(std::optional<std::uint64_t> timeout_ms) {
  if (!timeout_ms) return k_default_request_timeout_ms;
  if (*timeout_ms == 0) return std::nullopt;
  return *timeout_ms;
}

std::string timed_out_text(std::uint64_t limit_ms, std::string_view while_doing, const std::string& id) {
  std::string text = "host request timed out after " + std::to_string(limit_ms) + "ms ";
  if (!while_doing.empty()) text.append(while_doing).append(" ");
  return text + "(id=" + id + ")";
}

// Writes one request line in its turn, waiting for the turn and for room no
// longer than the deadline; the error text when it could not.
std::optional<std::string> write_request(HostProcess& process, const std::string& id, const std::string& text,
                                         StdinPipe::Deadline deadline, std::optional<std::uint64_t> limit_ms) {
  std::unique_lock turn(process.write_turn, std::defer_lock);
  if (!deadline) {
    turn.lock();
  } else if (!turn.try_lock_until(*deadline)) {
    return timed_out_text(*limit_ms, "waiting to write: another request is stuck writing to the host", id);
  }
  auto guard = process.stdin_end.lock();
  if (!guard) return guard.error();
  const auto& pipe = *guard.value();
  if (!pipe) {
    guard.value().release();
    return "host process stdin is closed";
  }
  // Text and line feed in one turn, so concurrent lines never interleave.
  const auto problem = pipe->write_line(text, deadline, *process.shutting_down);
  guard.value().release();
  if (!problem) return std::nullopt;
  switch (problem->failure) {
    case WriteFailure::timed_out:
      return timed_out_text(*limit_ms, "writing: the host is not reading its input", id);
    case WriteFailure::stopping:
      return "host process is stopping (id=" + id + ")";
    case WriteFailure::os_error:
      break;
  }
  process.alive->store(false);
  return "write host stdin failed (process dead?): " + os_error_text(problem->error);
}

enum class QuickWrite { written, must_wait, failed };

// Writes the line only if that needs no waiting: the turn is free and the pipe
// has room for the whole line now.
QuickWrite write_request_now(HostProcess& process, const std::string& text, std::string& error) {
  std::unique_lock turn(process.write_turn, std::try_to_lock);
  if (!turn.owns_lock()) return QuickWrite::must_wait;
  auto guard = process.stdin_end.lock();
  if (!guard) {
    error = guard.error();
    return QuickWrite::failed;
  }
  const auto& pipe = *guard.value();
  if (!pipe) {
    guard.value().release();
    error = "host process stdin is closed";
    return QuickWrite::failed;
  }
  int os_error = 0;
  const auto written = pipe->write_line_now(text, os_error);
  guard.value().release();
  switch (written) {
    case StdinPipe::Immediate::written:
      return QuickWrite::written;
    case StdinPipe::Immediate::no_room:
      return QuickWrite::must_wait;
    case StdinPipe::Immediate::failed:
      break;
  }
  process.alive->store(false);
  error = "write host stdin failed (process dead?): " + os_error_text(os_error);
  return QuickWrite::failed;
}

}  // namespace

Result<json> send_request(HostBridgeShared& bridge, json command, std::optional<std::uint64_t> timeout_ms) {
  auto found = process_for_request(bridge);
  if (!found) return Error{found.error()};
  const std::shared_ptr<HostProcess> process = std::move(found).value();

  const std::string id = settle_request_id(command);
  auto slot = std::make_shared<ReplySlot>();
  {
    auto guard = process->pending->map.lock();
    if (!guard) return Error{guard.error()};
    // A request with the same id is replaced; its waiter sees its channel close.
    guard.value()->insert_or_assign(id, ReplySender(slot));
  }

  // The time limit covers the whole request: waiting for a turn to write,
  // writing, and waiting for the reply.
  const auto started = std::chrono::steady_clock::now();
  const std::optional<std::uint64_t> limit_ms = request_limit(timeout_ms);
  StdinPipe::Deadline deadline;
  if (limit_ms) deadline = started + std::chrono::milliseconds(*limit_ms);

  if (auto problem = write_request(*process, id, json_line::dump(command), deadline, limit_ms)) {
    remove_if_owned(*process->pending, id, slot);
    return Error{std::move(*problem)};
  }

  std::unique_lock lock(slot->mutex);
  for (;;) {
    const auto slice_end = std::chrono::steady_clock::now() + k_wait_slice;
    slot->changed.wait_until(lock, slice_end, [&] { return slot->value.has_value() || slot->closed; });
    if (slot->value) return std::move(*slot->value);
    if (slot->closed) return Error{"host process died while waiting for response (id=" + id + ")"};
    if (limit_ms) {
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
      if (static_cast<std::uint64_t>(elapsed.count()) >= *limit_ms) {
        lock.unlock();
        remove_if_owned(*process->pending, id, slot);
        return Error{timed_out_text(*limit_ms, "", id)};
      }
    }
  }
}

void send_request_async(const std::shared_ptr<HostBridgeShared>& bridge, json command,
                        std::optional<std::uint64_t> timeout_ms, std::function<void(Result<json>)> done,
                        const std::function<bool(std::function<void()>)>& run_blocking) {
  auto found = process_for_request(*bridge);
  if (!found) return done(Error{found.error()});
  const std::shared_ptr<HostProcess> process = std::move(found).value();

  const std::string id = settle_request_id(command);
  auto callback = std::make_shared<ReplyCallback>();
  callback->id = id;
  // Answered in time, the request leaves the watch on its limit at once.
  callback->done = [deadlines = std::weak_ptr(bridge->deadlines), key = callback.get(),
                    done = std::move(done)](Result<json> result) {
    key->answered.store(true);
    if (auto watch = deadlines.lock()) watch->forget(key);
    done(std::move(result));
  };
  {
    auto guard = process->pending->map.lock();
    if (!guard) return callback->done(Error{guard.error()});
    // In the table before the line goes out: the reply may come back at once.
    guard.value()->insert_or_assign(id, ReplySender(callback));
  }

  const auto started = std::chrono::steady_clock::now();
  const std::optional<std::uint64_t> limit_ms = request_limit(timeout_ms);
  StdinPipe::Deadline deadline;
  if (limit_ms) deadline = started + std::chrono::milliseconds(*limit_ms);
  // The limit covers the whole request. A line written now is watched from
  // before it goes out (its reply may come before this thread runs again); a
  // writer that must wait keeps to the deadline itself, so a request that
  // runs out of time there says what held it, and is watched once written.
  const auto watch_reply = [bridge, process, callback, deadline, limit_ms] {
    if (deadline) bridge->deadlines->watch(bridge, *deadline, process->pending, callback, *limit_ms);
  };
  const auto fail = [process, callback](std::string error) {
    if (auto sender = take_if_owned(*process->pending, callback->id, callback)) sender->fail(std::move(error));
  };

  std::string text = json_line::dump(command);
  std::string error;
  watch_reply();
  switch (write_request_now(*process, text, error)) {
    case QuickWrite::written:
      return;
    case QuickWrite::failed:
      return fail(std::move(error));
    case QuickWrite::must_wait:
      break;
  }
  if (deadline) bridge->deadlines->forget(callback.get());
  const bool queued = run_blocking([process, id, text = std::move(text), deadline, limit_ms, fail, watch_reply] {
    if (auto problem = write_request(*process, id, text, deadline, limit_ms)) return fail(std::move(*problem));
    watch_reply();
  });
  if (!queued) fail("host request could not be written: no worker thread available (id=" + id + ")");
}

Result<bool> host_is_running(HostBridgeShared& bridge) {
  std::shared_ptr<HostProcess> process;
  {
    auto current = bridge.current.lock();
    if (!current) return Error{current.error()};
    process = *current.value();
  }
  if (!process || !process->alive->load()) return false;
  if (has_exited(*process)) {
    process->alive->store(false);
    return false;
  }
  return true;
}

void emit_host_log(EventSink& sink, std::string_view level, std::string_view message) {
  try {
    sink.emit_all("host-log", log_payload(level, message));
  } catch (...) {
  }
}

void emit_host_status(EventSink& sink, std::string_view state, std::optional<int> attempt) {
  try {
    // The attempt member is present in every status, as null when there is no number: a second
    // retry sends {"attempt":2,"state":"reconnecting"}.
    sink.emit_all("host-status", json{{"state", state}, {"attempt", attempt ? json(*attempt) : json(nullptr)}});
  } catch (...) {
  }
}

}  // namespace tavro
