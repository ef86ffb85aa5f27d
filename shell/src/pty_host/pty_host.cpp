#include "pty_host/pty_host.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "pty_host/output_window.hpp"
#include "pty_host/pseudo_terminal.hpp"
#include "pty_host/pty_session.hpp"
#include "pty_host/pty_text.hpp"

namespace tavro {

using nlohmann::json;

namespace {

constexpr std::uint16_t k_min_cols = 20, k_min_rows = 5;
constexpr std::uint16_t k_default_cols = 80, k_default_rows = 24;
// A read at least this full means a program is pouring output, and the reader
// gathers what follows for a moment before sending; smaller reads (echoed
// keys, prompts) go out at once.
constexpr std::size_t k_streaming_read = 1024;
constexpr std::chrono::milliseconds k_gather_for{4};
// How long the processes of a closed terminal get to end on the hang-up
// before they are killed.
constexpr std::chrono::milliseconds k_hangup_grace{300};
constexpr const char* k_state_poisoned = "pty state lock poisoned";
constexpr const char* k_snapshot_poisoned = "pty state lock poisoned while collecting shutdown snapshot";
constexpr const char* k_authorization_failed = "terminal authorization failed";
constexpr const char* k_no_host = "host process is not running";

std::atomic<std::uint64_t> g_next_pty_number{1};

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

std::string choose_shell() {
  const char* shell = std::getenv("SHELL");
  // An empty SHELL names no program; treat it like an absent one.
  if (shell && *shell && pty_detail::is_valid_utf8(shell)) return shell;
  return "/bin/sh";
}

// The page draws an xterm-compatible terminal, and an app started from a
// desktop launcher has no TERM of its own to pass on.
std::vector<std::pair<std::string, std::string>> terminal_environment() {
  return {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}};
}

// Step 4 of the open: the folder the shell starts in, or the refusal.
Result<std::string> decide_working_directory(const Result<json>& reply, const std::string& cwd) {
  if (!reply) {
    if (reply.error().find(k_no_host) != std::string::npos) return cwd;
    return Error{reply.error()};
  }
  const json& response = reply.value();
  if (!response.is_object() || response.empty()) return Error{k_authorization_failed};
  const auto success = response.find("success");
  if (success != response.end() && success->is_boolean() && success->get<bool>()) {
    const auto data = response.find("data");
    if (data != response.end() && data->is_object()) {
      const auto granted = data->find("cwd");
      if (granted != data->end() && granted->is_string()) return granted->get<std::string>();
    }
    return cwd;
  }
  const auto error = response.find("error");
  if (error != response.end() && error->is_string()) return Error{error->get<std::string>()};
  return Error{k_authorization_failed};
}

// After a read of `filled` bytes into `buffer`: while a program streams, adds
// what arrives within the gathering time, up to the buffer's size. Answers
// the bytes now in the buffer. The end of the output, or an error, is left
// for the next blocking read to report.
std::size_t gather(pty_detail::PtyReader& reader, std::span<char> buffer, std::size_t filled) {
  if (filled < k_streaming_read) return filled;
  const auto until = std::chrono::steady_clock::now() + k_gather_for;
  while (filled < buffer.size()) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    const auto more = reader.read_within(buffer.subspan(filled), left);
    if (!more || more.value() == 0) break;
    filled += more.value();
  }
  return filled;
}

void run_reader(std::string id, std::unique_ptr<pty_detail::PtyReader> reader,
                std::shared_ptr<pty_detail::ClosedFlag> closed, std::shared_ptr<pty_detail::OutputWindow> window,
                EventSink& events, std::shared_ptr<std::atomic<bool>> failed) noexcept {
  try {
    // A flood reaches the page in a few large events rather than thousands of small ones.
    std::vector<char> buffer(pty_detail::k_max_event_bytes);
    // A character cut by a read boundary is completed by the next read.
    pty_detail::Utf8StreamDecoder decoder;
    // Each chunk carries the byte count sent so far, which the page
    // acknowledges once it has drawn that far.
    auto emit_data = [&](std::string text) {
      if (text.empty()) return;
      json payload = json::object();
      payload["end"] = window->sent(text.size());
      payload["data"] = std::move(text);
      payload["pty_id"] = id;
      events.emit_all("pty_data", payload);
    };
    for (;;) {
      // While the page is behind, the program's output waits in the
      // terminal, which holds the program back once it is full.
      if (!window->wait_for_room()) return;
      const auto n = reader->read(buffer);
      if (!n || n.value() == 0) break;
      const std::size_t filled = gather(*reader, buffer, n.value());
      std::string text = decoder.decode(std::string_view(buffer.data(), filled));
      // A terminal can pour output faster than the page shows it: pace it here.
      events.wait_for_room();
      std::lock_guard lock(closed->mutex);
      if (closed->closed) return;
      emit_data(std::move(text));
    }
    std::lock_guard lock(closed->mutex);
    if (closed->closed) return;
    emit_data(decoder.finish());
    events.emit_all("pty_exit", json{{"pty_id", id}});
  } catch (...) {
    failed->store(true);
  }
}

}  // namespace

// Lock-taking helpers with poisoning: a holder that leaves by an exception
// may have left the table half-updated, so later users are refused.
struct PtyStateAccess {
  template <class F>
  static auto with_table(PtyHostState& state, const char* poisoned_text, F&& body)
      -> decltype(body(state.m_sessions)) {
    std::lock_guard lock(state.m_mutex);
    if (state.m_poisoned) return Error{poisoned_text};
    try {
      return body(state.m_sessions);
    } catch (...) {
      state.m_poisoned = true;
      throw;
    }
  }
};

template <class F>
static auto with_writer(pty_detail::WriterSlot& slot, F&& body) -> decltype(body(slot.writer)) {
  std::lock_guard lock(slot.mutex);
  if (slot.poisoned) return Error{"pty writer lock poisoned"};
  try {
    return body(slot.writer);
  } catch (...) {
    slot.poisoned = true;
    throw;
  }
}

// ---- PtySession -------------------------------------------------------------

PtySession::~PtySession() { (void)close(); }

Result<Unit> PtySession::close() {
  if (close_done) return Unit{};
  close_done = true;
  std::vector<std::string> errors;
  // 1. From here on the reader emits nothing for this session.
  if (closed) {
    std::lock_guard lock(closed->mutex);
    closed->closed = true;
  }
  // A reader paused for the page's acknowledgement wakes and ends.
  if (window) window->close();
  // Wakes a reader waiting for output and a writer waiting for room; either
  // could otherwise wait as long as some background job keeps the terminal open.
  if (hangup) hangup->raise();
  // 2. The writer.
  if (writer) {
    std::lock_guard lock(writer->mutex);
    writer->writer.reset();
  }
  // 3. The master: with the reader's handle gone too, the terminal hangs up.
  master.reset();
  if (child) {
    // Background jobs would otherwise outlive the terminal (a dev server keeps
    // its port): the whole session is hung up, then killed after the grace.
    child->end_session(k_hangup_grace);
    // 4. and 5.
    if (auto killed = child->kill(); !killed) errors.push_back("terminate PTY child: " + killed.error());
    if (auto reaped = child->wait(); !reaped) errors.push_back("reap PTY child: " + reaped.error());
  }
  // 6.
  if (reader.joinable()) {
    try {
      reader.join();
    } catch (const std::system_error&) {
      errors.emplace_back("PTY reader thread panicked");
    }
  }
  if (reader_failed && reader_failed->load()) errors.emplace_back("PTY reader thread panicked");
  if (!errors.empty()) return Error{join(errors, "; ")};
  return Unit{};
}

// ---- PtyHostState -------------------------------------------------------------

PtyHostState::PtyHostState() = default;

PtyHostState::~PtyHostState() {
  // Closing joins the reader threads before the table goes.
  for (auto& [id, session] : m_sessions) (void)session->close();
}

// ---- Commands -------------------------------------------------------------------

Result<std::string> pty_open(PtyHostState& state, EventSink& events, const HostRequester& host,
                             const PtyOpenRequest& request) {
  const std::string cwd(pty_detail::trim_unicode_space(request.cwd));
  if (cwd.empty()) return Error{"cwd required"};
  const std::string project_path(pty_detail::trim_unicode_space(request.project_path.value_or("")));

  const json command = {{"type", "project/authorize-terminal"}, {"projectPath", project_path}, {"cwd", cwd}};
  Result<json> reply = host ? host(command, k_terminal_authorization_limit) : Result<json>(Error{k_no_host});
  auto decided = decide_working_directory(reply, cwd);
  if (!decided) return Error{decided.error()};
  const std::string& working_directory = decided.value();

  std::error_code ec;
  if (!std::filesystem::is_directory(working_directory, ec))
    return Error{"cwd is not a directory: " + working_directory};

  const std::uint16_t cols = request.cols ? std::max(*request.cols, k_min_cols) : k_default_cols;
  const std::uint16_t rows = request.rows ? std::max(*request.rows, k_min_rows) : k_default_rows;

  auto session = std::make_unique<PtySession>();
  auto hangup = pty_detail::HangupSignal::make();
  if (!hangup) return Error{"openpty: " + hangup.error()};
  session->hangup = std::move(hangup).value();
  auto master = pty_detail::PtyMaster::open(cols, rows, session->hangup);
  if (!master) return Error{"openpty: " + master.error()};
  session->master = std::move(master).value();

  auto child = session->master->spawn({choose_shell(), working_directory, terminal_environment()});
  if (!child) return Error{"spawn shell: " + child.error()};
  session->child = std::move(child).value();
  session->direct_child_pid = session->child->pid();

  auto reader = session->master->clone_reader();
  if (!reader) return Error{"clone reader: " + reader.error()};
  auto writer = session->master->take_writer();
  if (!writer) return Error{"take writer: " + writer.error()};
  session->writer = std::make_shared<pty_detail::WriterSlot>();
  session->writer->writer = std::move(writer).value();

  session->id = std::string(k_pty_id_prefix) + std::to_string(g_next_pty_number.fetch_add(1));
  session->closed = std::make_shared<pty_detail::ClosedFlag>();
  session->window = std::make_shared<pty_detail::OutputWindow>(request.ack_output);
  session->reader_failed = std::make_shared<std::atomic<bool>>(false);
  try {
    session->reader = std::thread(run_reader, session->id, std::move(reader).value(), session->closed,
                                  session->window, std::ref(events), session->reader_failed);
  } catch (const std::system_error& e) {
    return Error{std::string("start reader thread: ") + e.what()};
  }

  const std::string id = session->id;
  // On failure the session is dropped here, and dropping closes it.
  return PtyStateAccess::with_table(state, k_state_poisoned, [&](auto& table) -> Result<std::string> {
    table.emplace(id, std::move(session));
    return id;
  });
}

Result<Unit> pty_write(PtyHostState& state, const std::string& pty_id, std::string_view data) {
  auto slot = PtyStateAccess::with_table(
      state, k_state_poisoned, [&](auto& table) -> Result<std::shared_ptr<pty_detail::WriterSlot>> {
        const auto found = table.find(pty_id);
        if (found == table.end()) return Error{"unknown pty: " + pty_id};
        return found->second->writer;
      });
  if (!slot) return Error{slot.error()};
  // The state lock is released before writing: a shell that reads nothing
  // would otherwise hold every other terminal command, closing this one
  // included, until it does.
  return with_writer(*slot.value(), [&](auto& writer) -> Result<Unit> {
    if (!writer) return Error{"pty write: the terminal is closed"};
    if (auto written = writer->write_all(data); !written) return Error{"pty write: " + written.error()};
    if (auto flushed = writer->flush(); !flushed) return Error{"pty flush: " + flushed.error()};
    return Unit{};
  });
}

Result<Unit> pty_ack(PtyHostState& state, const std::string& pty_id, std::uint64_t up_to) {
  auto window = PtyStateAccess::with_table(
      state, k_state_poisoned, [&](auto& table) -> Result<std::shared_ptr<pty_detail::OutputWindow>> {
        const auto found = table.find(pty_id);
        if (found == table.end()) return Error{"unknown pty: " + pty_id};
        return found->second->window;
      });
  if (!window) return Error{window.error()};
  window.value()->acknowledge(up_to);
  return Unit{};
}

Result<Unit> pty_resize(PtyHostState& state, const std::string& pty_id, std::uint16_t cols, std::uint16_t rows) {
  cols = std::max(cols, k_min_cols);
  rows = std::max(rows, k_min_rows);
  return PtyStateAccess::with_table(state, k_state_poisoned, [&](auto& table) -> Result<Unit> {
    const auto found = table.find(pty_id);
    if (found == table.end()) return Error{"unknown pty: " + pty_id};
    if (auto resized = found->second->master->resize(cols, rows); !resized)
      return Error{"pty resize: " + resized.error()};
    return Unit{};
  });
}

Result<Unit> pty_close(PtyHostState& state, const std::string& pty_id) {
  auto removed =
      PtyStateAccess::with_table(state, k_state_poisoned, [&](auto& table) -> Result<std::unique_ptr<PtySession>> {
        const auto found = table.find(pty_id);
        if (found == table.end()) return std::unique_ptr<PtySession>();
        auto session = std::move(found->second);
        table.erase(found);
        return session;
      });
  if (!removed) return Error{removed.error()};
  // The close steps run outside the state lock: a slow kill or reap of this
  // session does not hold up the others.
  if (!removed.value()) return Unit{};
  return removed.value()->close();
}

Result<Unit> pty_close_all(PtyHostState& state) {
  auto taken = PtyStateAccess::with_table(
      state, k_state_poisoned, [&](auto& table) -> Result<std::vector<std::unique_ptr<PtySession>>> {
        std::vector<std::unique_ptr<PtySession>> sessions;
        sessions.reserve(table.size());
        for (auto& [id, session] : table) sessions.push_back(std::move(session));
        table.clear();
        return sessions;
      });
  if (!taken) return Error{taken.error()};
  std::vector<std::string> failures;
  for (auto& session : taken.value())
    if (auto closed = session->close(); !closed) failures.push_back(closed.error());
  if (!failures.empty()) return Error{"failed to close PTY sessions: " + join(failures, "; ")};
  return Unit{};
}

Result<json> pty_shutdown_snapshot(PtyHostState& state) {
  return PtyStateAccess::with_table(state, k_snapshot_poisoned, [&](auto& table) -> Result<json> {
    json entries = json::array();
    for (const auto& [id, session] : table) {
      const json pid = session->direct_child_pid ? json(*session->direct_child_pid) : json(nullptr);
      entries.push_back({
          {"kind", "pty"},
          {"id", id},
          {"direct_child_pid", pid},
          // The shell leads its own session and process group.
          {"unix_process_group_leader", pid},
          {"platform", {{"os", "linux"}, {"unix_process_group_leader_supported", true}}},
      });
    }
    return entries;
  });
}

}  // namespace tavro
