// POSIX side of the host bridge: the child process, its pipes and signals.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "host_bridge/detail.hpp"

namespace tavro::host_bridge_detail {

std::string os_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    reset();
    m_fd = other.release();
  }
  return *this;
}

void UniqueFd::reset() {
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

// ---- ChildProcess -------------------------------------------------------------

void ChildProcess::record_status(int status) {
  m_reaped = true;
  if (WIFEXITED(status)) {
    m_exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    m_exit_code = 128 + WTERMSIG(status);
  } else {
    m_exit_code = -1;
  }
}

bool ChildProcess::try_wait() {
  if (m_reaped) return true;
  siginfo_t info{};
  int r;
  do {
    // WNOWAIT: the child stays a zombie, so its id keeps naming its group.
    r = ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (r < 0 && errno == EINTR);
  if (r != 0 || info.si_pid != m_pid) return false;
  end_group_and_reap();
  return true;
}

void ChildProcess::end_group_and_reap() {
  // Helpers the host started (a package manager's node, a language server)
  // share its group; they end with it on every path, a clean exit included.
  // The leader is not reaped yet, so the group id cannot name anyone else.
  (void)::kill(-m_pid, SIGKILL);
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(m_pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r == m_pid) {
    record_status(status);
  } else {
    m_reaped = true;
    m_exit_code = -1;
  }
}

Result<Unit> ChildProcess::kill() {
  // Once reaped, the id may belong to someone else: never signal it.
  if (m_reaped) return Unit{};
  if (::kill(-m_pid, SIGKILL) == 0 || errno == ESRCH) return Unit{};
  // The group may be gone while the leader still exists (it left the group).
  if (::kill(m_pid, SIGKILL) == 0 || errno == ESRCH) return Unit{};
  return Error{os_error_text(errno)};
}

Result<int> ChildProcess::wait() {
  if (m_reaped) return m_exit_code;
  siginfo_t info{};
  int r;
  do {
    r = ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT);
  } while (r < 0 && errno == EINTR);
  if (r != 0) return Error{os_error_text(errno)};
  end_group_and_reap();
  return m_exit_code;
}

ChildProcess::~ChildProcess() {
  if (m_reaped) return;
  if (try_wait()) return;
  (void)kill();
  (void)wait();
}

// ---- StdinPipe ----------------------------------------------------------------

namespace {

// Longest single wait for room in the pipe, so a stop is noticed soon.
constexpr auto k_write_wait_slice = std::chrono::milliseconds(50);

}  // namespace

StdinPipe::StdinPipe(UniqueFd fd) : m_fd(std::move(fd)) {
  // Only this end: the host's read end is its own open file description.
  const int flags = ::fcntl(m_fd.get(), F_GETFL);
  if (flags >= 0) (void)::fcntl(m_fd.get(), F_SETFL, flags | O_NONBLOCK);
}

std::optional<WriteProblem> StdinPipe::send(std::string_view bytes, std::size_t& sent, Deadline deadline,
                                            const std::atomic<bool>& stop) {
  while (sent < bytes.size()) {
    if (stop.load()) return WriteProblem{WriteFailure::stopping};
    const ssize_t n = ::write(m_fd.get(), bytes.data() + sent, bytes.size() - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return WriteProblem{WriteFailure::os_error, errno};
    // The pipe is full: wait for the host to read, a slice at a time.
    auto wait = k_write_wait_slice;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return WriteProblem{WriteFailure::timed_out};
      wait = std::min(wait, left);
    }
    pollfd room{m_fd.get(), POLLOUT, 0};
    (void)::poll(&room, 1, static_cast<int>(wait.count()));
  }
  return std::nullopt;
}

namespace {

// A host that closed its stdin must not kill the shell with SIGPIPE. Blocks
// the signal on this thread only while a write runs, and takes back one raised
// by that write.
class SigpipeHeld {
 public:
  SigpipeHeld() {
    sigemptyset(&m_pipe_only);
    sigaddset(&m_pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &m_pipe_only, &m_previous);
    m_was_blocked = sigismember(&m_previous, SIGPIPE) == 1;
  }
  SigpipeHeld(const SigpipeHeld&) = delete;
  SigpipeHeld& operator=(const SigpipeHeld&) = delete;
  ~SigpipeHeld() {
    if (!m_was_blocked) pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
  }
  void take_back_raised(int error) {
    if (error != EPIPE || m_was_blocked) return;
    const timespec no_wait{0, 0};
    while (sigtimedwait(&m_pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }

 private:
  sigset_t m_pipe_only;
  sigset_t m_previous;
  bool m_was_blocked = false;
};

}  // namespace

std::optional<WriteProblem> StdinPipe::write_line(std::string_view text, Deadline deadline,
                                                  const std::atomic<bool>& stop) {
  SigpipeHeld held;
  std::optional<WriteProblem> problem;
  if (!m_unfinished.empty()) {
    std::size_t sent = 0;
    problem = send(m_unfinished, sent, deadline, stop);
    m_unfinished.erase(0, sent);
  }
  if (!problem) {
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line.push_back('\n');
    std::size_t sent = 0;
    problem = send(line, sent, deadline, stop);
    if (problem && sent > 0) m_unfinished = line.substr(sent);
  }
  if (problem && problem->failure == WriteFailure::os_error) held.take_back_raised(problem->error);
  return problem;
}

StdinPipe::Immediate StdinPipe::write_line_now(std::string_view text, int& error) {
  // A pipe takes a write of up to PIPE_BUF bytes whole or not at all, so a
  // line that fits never leaves a rest behind; anything longer, or a rest of
  // an earlier line, is the waiting writer's job.
  if (!m_unfinished.empty() || text.size() + 1 > PIPE_BUF) return Immediate::no_room;
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  SigpipeHeld held;
  for (;;) {
    const ssize_t n = ::write(m_fd.get(), line.data(), line.size());
    if (n == static_cast<ssize_t>(line.size())) return Immediate::written;
    if (n >= 0) {
      // Not expected of a pipe; keep the line whole for whoever writes next.
      m_unfinished = line.substr(static_cast<std::size_t>(n));
      return Immediate::written;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Immediate::no_room;
    error = errno;
    held.take_back_raised(error);
    return Immediate::failed;
  }
}

// ---- spawn --------------------------------------------------------------------

namespace {

// pipe2 with close-on-exec, both ends moved above the standard descriptors so
// the child's dup2 onto 0, 1, 2 never collides with them.
Result<Unit> make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Error{os_error_text(errno)};
  UniqueFd ends[2] = {UniqueFd(fds[0]), UniqueFd(fds[1])};
  for (auto& end : ends) {
    if (end.get() <= STDERR_FILENO) {
      const int moved = ::fcntl(end.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
      if (moved < 0) return Error{os_error_text(errno)};
      end = UniqueFd(moved);
    }
  }
  read_end = std::move(ends[0]);
  write_end = std::move(ends[1]);
  return Unit{};
}

// Owns posix_spawn's attribute objects.
struct SpawnAttrs {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  bool attr_ok = false;
  bool actions_ok = false;
  ~SpawnAttrs() {
    if (actions_ok) posix_spawn_file_actions_destroy(&actions);
    if (attr_ok) posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

Result<SpawnedChild> spawn_child(const SpawnSpec& spec) {
  UniqueFd stdin_read, stdin_write, stdout_read, stdout_write, stderr_read, stderr_write;
  for (auto [r, w] : {std::pair{&stdin_read, &stdin_write}, std::pair{&stdout_read, &stdout_write},
                      std::pair{&stderr_read, &stderr_write}}) {
    auto made = make_pipe(*r, *w);
    if (!made) return Error{made.error()};
  }

  SpawnAttrs a;
  int rc = posix_spawnattr_init(&a.attr);
  if (rc != 0) return Error{os_error_text(rc)};
  a.attr_ok = true;
  rc = posix_spawn_file_actions_init(&a.actions);
  if (rc != 0) return Error{os_error_text(rc)};
  a.actions_ok = true;

  // Default signal dispositions and an empty mask in the child, whatever this
  // process or the spawning thread has changed; its own process group.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&a.attr, &all);
  posix_spawnattr_setsigmask(&a.attr, &none);
  posix_spawnattr_setpgroup(&a.attr, 0);
  posix_spawnattr_setflags(&a.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  posix_spawn_file_actions_adddup2(&a.actions, stdin_read.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&a.actions, stdout_write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&a.actions, stderr_write.get(), STDERR_FILENO);
  // Nothing else this process has open reaches the host, close-on-exec or not.
  posix_spawn_file_actions_addclosefrom_np(&a.actions, STDERR_FILENO + 1);
  if (!spec.cwd.empty()) posix_spawn_file_actions_addchdir_np(&a.actions, spec.cwd.c_str());

  std::vector<char*> argv;
  argv.reserve(spec.args.size() + 2);
  argv.push_back(const_cast<char*>(spec.program.c_str()));
  for (const auto& arg : spec.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  envp.reserve(spec.env.size() + 1);
  for (const auto& entry : spec.env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  pid_t pid = -1;
  rc = spec.search_path ? posix_spawnp(&pid, spec.program.c_str(), &a.actions, &a.attr, argv.data(), envp.data())
                        : posix_spawn(&pid, spec.program.c_str(), &a.actions, &a.attr, argv.data(), envp.data());
  if (rc != 0) return Error{os_error_text(rc)};

  SpawnedChild out;
  out.child = std::make_unique<ChildProcess>(pid);
  out.stdin_end = std::make_unique<StdinPipe>(std::move(stdin_write));
  out.stdout_fd = std::move(stdout_read);
  out.stderr_fd = std::move(stderr_read);
  return out;
}

}  // namespace tavro::host_bridge_detail
