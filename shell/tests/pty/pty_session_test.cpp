// Terminal sessions driven end to end on real pseudo-terminals with /bin/sh.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <optional>

#include "pty_host/pty_text.hpp"
#include "pty_test_support.hpp"

namespace tavro::test {
namespace {

namespace fs = std::filesystem;

class PtySessionTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("SHELL", "/bin/sh", 1); }
  void TearDown() override { EXPECT_TRUE(pty_close_all(state).ok()); }

  std::string open_ok(PtyOpenRequest request, Result<json> reply = no_host()) {
    ScriptedHost host(std::move(reply));
    auto opened = pty_open(state, sink, host.requester(), request);
    EXPECT_TRUE(opened.ok()) << opened.error();
    return opened ? opened.value() : std::string();
  }

  // The shell's pid, as the shutdown snapshot reports it.
  std::optional<int> shell_pid(const std::string& id) {
    auto snapshot = pty_shutdown_snapshot(state);
    if (!snapshot) return std::nullopt;
    for (const auto& entry : snapshot.value())
      if (entry.at("id") == id && entry.at("direct_child_pid").is_number())
        return entry.at("direct_child_pid").get<int>();
    return std::nullopt;
  }

  std::string shell_cwd(const std::string& id) {
    const auto pid = shell_pid(id);
    if (!pid) return "<no pid>";
    return fs::read_symlink("/proc/" + std::to_string(*pid) + "/cwd").string();
  }

  // Runs `command` in the shell and waits for `expected` in what follows.
  bool run(const std::string& id, const std::string& command, const std::string& expected) {
    const std::size_t from = sink.output(id).size();
    auto written = pty_write(state, id, command + "\n");
    EXPECT_TRUE(written.ok()) << written.error();
    return sink.wait_for_output(id, expected, from);
  }

  RecordingSink sink;
  PtyHostState state;
  TempDir dir;
};

TEST_F(PtySessionTest, OpensWithoutHostAndEchoesThroughTheShell) {
  ScriptedHost host(no_host());
  auto opened = pty_open(state, sink, host.requester(), {.cwd = " \t" + dir.str() + "\u3000\n"});
  ASSERT_TRUE(opened.ok()) << opened.error();
  const std::string id = opened.value();
  EXPECT_EQ(id.rfind(std::string(k_pty_id_prefix), 0), 0u) << id;

  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0].command,
            (json{{"type", "project/authorize-terminal"}, {"projectPath", ""}, {"cwd", dir.str()}}));
  EXPECT_EQ(host.calls[0].limit, std::chrono::milliseconds(8000));
  EXPECT_EQ(shell_cwd(id), dir.str());

  // The quotes keep the echoed command line from matching the output.
  EXPECT_TRUE(run(id, "echo hel''lo-terminal", "hello-terminal")) << sink.output(id);
  // Multi-byte input and output survive the round trip.
  EXPECT_TRUE(run(id, "echo 'gr''üße €'", "grüße €")) << sink.output(id);
}

TEST_F(PtySessionTest, RefusesMissingOrBlankFolderBeforeSpawning) {
  ScriptedHost host(no_host());
  auto blank = pty_open(state, sink, host.requester(), {.cwd = " \t\u00a0\u2003 "});
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error(), "cwd required");
  EXPECT_TRUE(host.calls.empty()) << "nothing is sent to the host for a blank cwd";

  const std::string missing = (dir.path() / "missing").string();
  auto gone = pty_open(state, sink, host.requester(), {.cwd = missing});
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), "cwd is not a directory: " + missing);

  const std::string file = (dir.path() / "file").string();
  std::ofstream(file) << "x";
  auto not_dir = pty_open(state, sink, host.requester(), {.cwd = file});
  ASSERT_FALSE(not_dir.ok());
  EXPECT_EQ(not_dir.error(), "cwd is not a directory: " + file);

  EXPECT_EQ(pty_shutdown_snapshot(state).value(), json::array());
  EXPECT_TRUE(sink.events().empty());
}

TEST_F(PtySessionTest, FollowsEveryAuthorisationAnswer) {
  const std::string requested = dir.str();
  const std::string other = (dir.path() / "granted").string();
  fs::create_directory(other);
  const std::string link = (dir.path() / "link").string();
  fs::create_directory_symlink(other, link);
  const std::string missing = (dir.path() / "nowhere").string();

  struct Case {
    const char* name;
    Result<json> reply;
    std::string expected_cwd;    // when the open succeeds
    std::string expected_error;  // when it fails
  };
  const std::vector<Case> cases = {
      {"no host", no_host(), requested, ""},
      {"host error passes through", Error{"host request timed out after 8000 ms"}, "",
       "host request timed out after 8000 ms"},
      {"string reply", json("ok"), "", "terminal authorization failed"},
      {"array reply", json::array({1}), "", "terminal authorization failed"},
      {"null reply", json(nullptr), "", "terminal authorization failed"},
      {"empty object", json::object(), "", "terminal authorization failed"},
      {"granted without data", json{{"success", true}}, requested, ""},
      {"granted another folder", json{{"success", true}, {"data", {{"cwd", other}}}}, other, ""},
      {"granted through a symlink", json{{"success", true}, {"data", {{"cwd", link}}}}, other, ""},
      {"granted cwd not a string", json{{"success", true}, {"data", {{"cwd", 42}}}}, requested, ""},
      {"granted data not an object", json{{"success", true}, {"data", "x"}}, requested, ""},
      {"granted missing folder", json{{"success", true}, {"data", {{"cwd", missing}}}}, "",
       "cwd is not a directory: " + missing},
      {"refused without error", json{{"success", false}}, "", "terminal authorization failed"},
      {"refused with error", json{{"success", false}, {"error", "  outside the project  "}}, "",
       "  outside the project  "},
      {"refused with non-text error", json{{"success", false}, {"error", 7}}, "", "terminal authorization failed"},
      {"success not a boolean", json{{"success", "true"}, {"error", "nope"}}, "", "nope"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHost host(c.reply);
    auto opened = pty_open(state, sink, host.requester(), {.cwd = requested, .project_path = "  /proj  "});
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].command.at("projectPath"), "/proj");
    if (c.expected_error.empty()) {
      ASSERT_TRUE(opened.ok()) << opened.error();
      EXPECT_EQ(shell_cwd(opened.value()), c.expected_cwd);
      EXPECT_TRUE(pty_close(state, opened.value()).ok());
    } else {
      ASSERT_FALSE(opened.ok());
      EXPECT_EQ(opened.error(), c.expected_error);
    }
    EXPECT_EQ(pty_shutdown_snapshot(state).value(), json::array());
  }
}

TEST_F(PtySessionTest, SizesAreRaisedToTheMinimumAndSeenByTheShell) {
  struct Case {
    std::optional<std::uint16_t> cols, rows;
    const char* stty;
  };
  for (const Case& c : {Case{std::nullopt, std::nullopt, "24 80"}, Case{3, 1, "5 20"}, Case{132, 43, "43 132"}}) {
    SCOPED_TRACE(c.stty);
    const std::string id = open_ok({.cwd = dir.str(), .cols = c.cols, .rows = c.rows});
    EXPECT_TRUE(run(id, "stty size", c.stty)) << sink.output(id);
    EXPECT_TRUE(pty_close(state, id).ok());
  }

  const std::string id = open_ok({.cwd = dir.str()});
  ASSERT_TRUE(pty_resize(state, id, 0, 0).ok());
  EXPECT_TRUE(run(id, "stty size", "5 20")) << sink.output(id);
  ASSERT_TRUE(pty_resize(state, id, 100, 30).ok());
  EXPECT_TRUE(run(id, "stty size", "30 100")) << sink.output(id);
}

TEST_F(PtySessionTest, ShellExitingByItselfGivesExactlyOneExit) {
  const std::string id = open_ok({.cwd = dir.str()});
  ASSERT_TRUE(pty_write(state, id, "exit\n").ok());
  ASSERT_TRUE(sink.wait_for_exit(id));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(sink.count("pty_exit", id), 1u);
  // The session stays listed until it is closed.
  EXPECT_EQ(pty_shutdown_snapshot(state).value().size(), 1u);
  EXPECT_TRUE(pty_close(state, id).ok());
  EXPECT_EQ(sink.count("pty_exit", id), 1u);
  EXPECT_EQ(pty_shutdown_snapshot(state).value(), json::array());
}

TEST_F(PtySessionTest, ClosedSessionEmitsNothingMore) {
  const std::string id = open_ok({.cwd = dir.str()});
  // A flood in progress while closing.
  ASSERT_TRUE(pty_write(state, id, "yes flood-line\n").ok());
  ASSERT_TRUE(sink.wait_for_output(id, "flood-line\r\nflood-line\r\n"));
  ASSERT_TRUE(pty_close(state, id).ok());
  const std::size_t after_close = sink.events().size();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(sink.events().size(), after_close);
  EXPECT_EQ(sink.count("pty_exit", id), 0u);

  // The id is gone: closing again succeeds, writing and resizing do not.
  EXPECT_TRUE(pty_close(state, id).ok());
  auto written = pty_write(state, id, "x");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "unknown pty: " + id);
  auto resized = pty_resize(state, id, 80, 24);
  ASSERT_FALSE(resized.ok());
  EXPECT_EQ(resized.error(), "unknown pty: " + id);
}

TEST_F(PtySessionTest, UnknownIdsAndEmptyTable) {
  EXPECT_TRUE(pty_close_all(state).ok());
  EXPECT_TRUE(pty_close(state, "tavro-pty-999999").ok());
  EXPECT_EQ(pty_write(state, "nope", "ls\n").error(), "unknown pty: nope");
  EXPECT_EQ(pty_resize(state, "nope", 80, 24).error(), "unknown pty: nope");
  EXPECT_EQ(pty_shutdown_snapshot(state).value(), json::array());
}

TEST_F(PtySessionTest, CharacterSplitAcrossReadsArrivesWhole) {
  const std::string id = open_ok({.cwd = dir.str()});
  ASSERT_TRUE(run(id, "echo ready''-one", "ready-one"));
  // Hold the reader inside the emit of the chunk that ends in the marker
  // while the shell writes 4094 spaces, "€" and "END". Linux queues 4095
  // bytes at most, so the read that follows ends inside "€"; the reader may
  // gather the rest into the same event or leave it for the next one, and
  // either way the character arrives whole.
  struct Hold {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> held{false};
  };
  auto hold = std::make_shared<Hold>();
  sink.set_on_data([hold](const json& payload) {
    const std::string data = payload.at("data");
    if (!hold->held.load() && data.size() >= 6 && data.compare(data.size() - 6, 6, "MARKER") == 0) {
      hold->held = true;
      hold->released.wait();
    }
  });
  ASSERT_TRUE(pty_write(state, id, "printf '\\115ARKER'; sleep 0.3; printf '%4094s\\342\\202\\254\\105ND\\n' ''\n").ok());
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!hold->held.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  if (!hold->held.load()) {
    hold->release.set_value();
    FAIL() << "the marker never arrived: " << sink.output(id);
  }
  std::this_thread::sleep_for(1s);
  hold->release.set_value();
  ASSERT_TRUE(sink.wait_for_output(id, "END"));

  const std::string replacement = "\xEF\xBF\xBD";
  const auto chunks = sink.chunks(id);
  std::size_t first = 0;
  while (first < chunks.size() && chunks[first].find("MARKER") == std::string::npos) ++first;
  ASSERT_LT(first + 1, chunks.size());
  // No event ends inside the character.
  std::string rest;
  for (std::size_t i = first + 1; i < chunks.size(); ++i) {
    EXPECT_TRUE(chunks[i].empty() || pty_detail::is_valid_utf8(chunks[i]));
    rest += chunks[i];
  }
  EXPECT_EQ(rest.rfind(std::string(4094, ' ') + "€END", 0), 0u) << rest;
  EXPECT_EQ(sink.output(id).find(replacement), std::string::npos);
}

// The stream the fault was seen on: 100,000 "中" (300,000 bytes) through the
// terminal in reads that end wherever the terminal's buffer does.
TEST_F(PtySessionTest, LongStreamOfWideCharactersArrivesIntact) {
  const std::string id = open_ok({.cwd = dir.str()});
  ASSERT_TRUE(run(id, "echo ready''-two", "ready-two"));
  ASSERT_TRUE(run(id, "yes \"$(printf '\\344\\270\\255')\" | head -n 100000 | tr -d '\\n'; echo; echo DO''NE", "DONE"));
  const std::string out = sink.output(id);
  std::size_t count = 0;
  for (std::size_t at = out.find("中"); at != std::string::npos; at = out.find("中", at + 3)) ++count;
  EXPECT_EQ(count, 100000u);
  EXPECT_EQ(out.find("\xEF\xBF\xBD"), std::string::npos);
}

TEST_F(PtySessionTest, SnapshotListsOpenSessionsAndLeavesThemOpen) {
  const std::string a = open_ok({.cwd = dir.str()});
  const std::string b = open_ok({.cwd = dir.str()});
  EXPECT_NE(a, b);
  auto snapshot = pty_shutdown_snapshot(state);
  ASSERT_TRUE(snapshot.ok());
  ASSERT_EQ(snapshot.value().size(), 2u);
  for (const auto& entry : snapshot.value()) {
    const int pid = entry.at("direct_child_pid").get<int>();
    EXPECT_EQ(entry.at("kind"), "pty");
    EXPECT_EQ(entry.at("unix_process_group_leader"), pid);
    EXPECT_EQ(entry.at("platform"), (json{{"os", "linux"}, {"unix_process_group_leader_supported", true}}));
    // The shell leads its own session and process group, with a controlling terminal.
    EXPECT_EQ(::getsid(pid), pid);
    EXPECT_EQ(::getpgid(pid), pid);
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string field;
    for (int i = 0; i < 7; ++i) stat >> field;
    EXPECT_NE(field, "0") << "tty_nr of the shell";
  }
  EXPECT_TRUE(run(a, "echo still''-open", "still-open"));
  ASSERT_TRUE(pty_close_all(state).ok());
  EXPECT_EQ(pty_shutdown_snapshot(state).value(), json::array());
  EXPECT_EQ(sink.count("pty_exit", a) + sink.count("pty_exit", b), 0u);
}

// A shell busy with something else reads no input; a large paste then waits
// for room. That wait must not hold up other sessions or the close of this one.
TEST_F(PtySessionTest, BlockedWriteHoldsUpNothingElse) {
  const std::string busy = open_ok({.cwd = dir.str()});
  const std::string other = open_ok({.cwd = dir.str()});
  ASSERT_TRUE(run(busy, "echo sleep''ing; sleep 20", "sleeping"));
  // Whole lines: the terminal drops what overflows one unfinished line, but
  // complete lines wait for the shell to read them.
  std::string paste_lines;
  for (int i = 0; i < 16384; ++i) paste_lines += std::string(63, 'x') + "\n";
  auto paste = std::async(std::launch::async, [&] { return pty_write(state, busy, paste_lines); });
  EXPECT_EQ(paste.wait_for(500ms), std::future_status::timeout) << "the paste should be waiting for room";

  EXPECT_TRUE(run(other, "echo other''-answers", "other-answers"));
  auto closing = std::async(std::launch::async, [&] { return pty_close(state, busy); });
  ASSERT_EQ(closing.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(closing.get().ok());
  ASSERT_EQ(paste.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(paste.get().ok());
}

// True while `pid` names a process that has not ended (a zombie has).
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'Z';
}

std::vector<pid_t> numbers_in(const std::string& text, const std::string& tag) {
  std::vector<pid_t> pids;
  for (auto at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) {
    const auto digits = text.find_first_of("0123456789", at + tag.size());
    if (digits == at + tag.size()) pids.push_back(std::stoi(text.substr(digits)));
  }
  return pids;
}

// Background jobs end with their terminal, whether it is closed alone, with
// all others, or by dropping the state at exit: one plain job, one that
// ignores the hang-up (killed after the grace) and one that is stopped. The
// close does not wait for them longer than the grace.
TEST_F(PtySessionTest, ClosingEndsTheTerminalsBackgroundJobs) {
  const std::string job_lines =
      "sleep 1000 & echo job''-pid=$!; (trap '' HUP; exec sleep 1001) & echo job''-pid=$!; "
      "sleep 1002 & echo job''-pid=$!; kill -STOP $!; echo job''s-started";
  enum class How { close_one, close_all, drop_state };
  for (const How how : {How::close_one, How::close_all, How::drop_state}) {
    auto own_state = std::make_unique<PtyHostState>();
    ScriptedHost host(no_host());
    auto opened = pty_open(*own_state, sink, host.requester(), {.cwd = dir.str()});
    ASSERT_TRUE(opened.ok()) << opened.error();
    const std::string id = opened.value();
    const std::size_t from = sink.output(id).size();
    ASSERT_TRUE(pty_write(*own_state, id, job_lines + "\n").ok());
    ASSERT_TRUE(sink.wait_for_output(id, "jobs-started", from)) << sink.output(id);
    const auto jobs = numbers_in(sink.output(id).substr(from), "job-pid=");
    ASSERT_EQ(jobs.size(), 3u) << sink.output(id);
    for (const pid_t job : jobs) ASSERT_TRUE(running(job)) << job;

    const auto started = std::chrono::steady_clock::now();
    if (how == How::close_one) {
      EXPECT_TRUE(pty_close(*own_state, id).ok());
    } else if (how == How::close_all) {
      EXPECT_TRUE(pty_close_all(*own_state).ok());
    }
    own_state.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    // The jobs are not our children: their ends are seen through /proc.
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    auto alive = [&] {
      for (const pid_t job : jobs)
        if (running(job)) return true;
      return false;
    };
    while (alive() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    for (const pid_t job : jobs) {
      EXPECT_FALSE(running(job)) << "job " << job << " outlived the terminal (" << static_cast<int>(how) << ")";
      ::kill(job, SIGKILL);  // never leave one behind, even when the check fails
    }
    EXPECT_EQ(sink.count("pty_exit", id), 0u);
  }
}

// The terminal's shell sees an xterm-compatible TERM whatever the app was
// started with, and everything else of the app's environment unchanged.
TEST_F(PtySessionTest, ShellGetsAnXtermTerminalTypeAndKeepsTheRest) {
  const char* saved_term = std::getenv("TERM");
  const std::string restore = saved_term ? saved_term : "";
  ::unsetenv("TERM");
  ::setenv("COLORTERM", "no", 1);
  ::setenv("TAVRO_PTY_TEST_MARK", "kept-value", 1);
  const std::string id = open_ok({.cwd = dir.str(), .cols = 97, .rows = 31});
  if (saved_term) ::setenv("TERM", restore.c_str(), 1);
  ::unsetenv("COLORTERM");
  ::unsetenv("TAVRO_PTY_TEST_MARK");

  EXPECT_TRUE(run(id, "echo \"env=$TERM/$COLORTERM/$TAVRO_PTY_TEST_MARK\"''.", "env=xterm-256color/truecolor/kept-value."))
      << sink.output(id);
  // tput reads the terminal type's capabilities and the size of the terminal.
  EXPECT_TRUE(run(id, "echo \"tput=$(tput cols)x$(tput lines) $(tput colors)\"''.", "tput=97x31 256."))
      << sink.output(id);
}

// Someone else reaping the shell (a stray waitpid(-1) elsewhere in the
// process) makes kill and reap fail; both texts are reported, joined.
TEST_F(PtySessionTest, CloseReportsEveryFailedStep) {
  const std::string a = open_ok({.cwd = dir.str()});
  const auto pid = shell_pid(a);
  ASSERT_TRUE(pid.has_value());
  ASSERT_EQ(::kill(*pid, SIGKILL), 0);
  ASSERT_EQ(::waitpid(*pid, nullptr, 0), *pid);
  auto closed = pty_close(state, a);
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error(), "terminate PTY child: No such process; reap PTY child: No child processes");

  // A reader that fails inside its emit is reported by the close, and the
  // close-all names every failing session while still closing the others.
  const std::string b = open_ok({.cwd = dir.str()});
  const std::string c = open_ok({.cwd = dir.str()});
  sink.set_on_data([b](const json& payload) {
    if (payload.at("pty_id") == b) throw std::runtime_error("page gone");
  });
  ASSERT_TRUE(pty_write(state, b, "echo x\n").ok());
  std::this_thread::sleep_for(300ms);
  sink.set_on_data(nullptr);
  auto all = pty_close_all(state);
  ASSERT_FALSE(all.ok());
  EXPECT_EQ(all.error(), "failed to close PTY sessions: PTY reader thread panicked");
  EXPECT_EQ(pty_shutdown_snapshot(state).value(), json::array());
}

std::size_t entries_in(const char* dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++n;
  return n;
}

TEST_F(PtySessionTest, OpenCloseCyclesLeakNothing) {
  // One cycle first, so anything created once per process is already there.
  ASSERT_TRUE(pty_close(state, open_ok({.cwd = dir.str()})).ok());
  const std::size_t fds = entries_in("/proc/self/fd");
  const std::size_t threads = entries_in("/proc/self/task");
  for (int i = 0; i < 200; ++i) {
    const std::string id = open_ok({.cwd = dir.str()});
    ASSERT_FALSE(id.empty());
    if (i % 50 == 0) {
      ASSERT_TRUE(run(id, "echo cyc''le", "cycle"));
    }
    ASSERT_TRUE(pty_close(state, id).ok());
  }
  EXPECT_EQ(entries_in("/proc/self/fd"), fds);
  EXPECT_EQ(entries_in("/proc/self/task"), threads);
  // No child left, running or unreaped.
  siginfo_t info{};
  EXPECT_EQ(::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(PtySessionTest, ShellFallsBackToBinSh) {
  ::unsetenv("SHELL");
  const std::string id = open_ok({.cwd = dir.str()});
  EXPECT_TRUE(run(id, "echo ok''-sh", "ok-sh"));
  const auto pid = shell_pid(id);
  ASSERT_TRUE(pid.has_value());
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(*pid) + "/exe"), fs::canonical("/bin/sh"));

  ::setenv("SHELL", (dir.path() / "no-such-shell").c_str(), 1);
  ScriptedHost host(no_host());
  auto failed = pty_open(state, sink, host.requester(), {.cwd = dir.str()});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "spawn shell: No such file or directory");
}

}  // namespace
}  // namespace tavro::test
