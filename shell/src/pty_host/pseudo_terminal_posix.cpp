// POSIX pseudo-terminals: posix_openpt, then fork/exec with a new session
// whose controlling terminal is the client side.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "pty_host/pseudo_terminal.hpp"

extern char** environ;

namespace tavro::pty_detail {
namespace {

std::string errno_text(int err) {
  char buf[256];
  // GNU strerror_r returns the text, which may or may not live in buf.
  return std::string(strerror_r(err, buf, sizeof buf));
}

Error errno_error(int err = errno) { return Error{errno_text(err)}; }

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Waits until `fd` is ready for `events` or the hangup signal is raised, at
// most `timeout_ms` when that is not negative. Answers false once the signal
// is raised or the time is up.
bool wait_ready(int fd, short events, const HangupSignal& hangup, int timeout_ms = -1) {
  for (;;) {
    pollfd fds[2] = {{fd, events, 0}, {hangup.native_handle(), POLLIN, 0}};
    const int r = ::poll(fds, 2, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return true;  // let the following read or write report the error
    if (r == 0) return false;
    if (fds[1].revents & POLLIN) return false;
    return true;
  }
}

// Resolves a program name the way execvp would, before fork: the child must
// not allocate, and execvp may.
std::string resolve_program(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const auto colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    if (dir.empty()) dir = ".";
    std::string candidate;
    candidate.reserve(dir.size() + 1 + program.size());
    candidate.append(dir).append(1, '/').append(program);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return program;  // exec reports it missing
}

// Runs in the forked child: async-signal-safe calls only, no allocation.
[[noreturn]] void exec_child(int client_fd, int report_fd, const char* cwd, char* const argv[], char* const envp[]) {
  auto fail = [report_fd](int err) {
    ssize_t ignored = ::write(report_fd, &err, sizeof err);
    (void)ignored;
    ::_exit(127);
  };
  // Signal dispositions set to "ignore" and blocked signals survive exec;
  // a shell should start from the defaults.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);

  if (::setsid() < 0) fail(errno);
  if (::ioctl(client_fd, TIOCSCTTY, 0) < 0) fail(errno);
  for (int target = 0; target < 3; ++target)
    if (::dup2(client_fd, target) < 0) fail(errno);
  if (client_fd > 2) ::close(client_fd);
  if (::chdir(cwd) < 0) fail(errno);
  // Descriptors other parts of the process opened without close-on-exec must
  // not leak into the user's shell. The report pipe closes itself on exec.
  if (report_fd > 3) ::close_range(3, static_cast<unsigned>(report_fd) - 1, 0);
  ::close_range(static_cast<unsigned>(report_fd) + 1, ~0U, 0);
  ::execve(argv[0], argv, envp);
  fail(errno);
  ::_exit(127);
}

// The live (not yet exited) processes whose session id is `sid`, read from
// /proc. Zombies are left out: they have ended and only wait to be reaped.
std::vector<pid_t> live_session_members(pid_t sid) {
  std::vector<pid_t> members;
  DIR* proc = ::opendir("/proc");
  if (!proc) return members;
  while (const dirent* entry = ::readdir(proc)) {
    pid_t pid = 0;
    const std::string_view name(entry->d_name);
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ptr != name.data() + name.size()) continue;
    std::ifstream stat_file("/proc/" + std::string(name) + "/stat");
    std::string stat;
    if (!std::getline(stat_file, stat)) continue;  // gone meanwhile
    // "pid (comm) state ppid pgrp session ...": comm may hold spaces and
    // parentheses, so the fields are counted from the last ')'.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0, pgrp = 0, session = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld %ld", &state, &ppid, &pgrp, &session) != 4) continue;
    if (session == sid && state != 'Z' && state != 'X') members.push_back(pid);
  }
  ::closedir(proc);
  return members;
}

}  // namespace

// ---- HangupSignal ---------------------------------------------------------

Result<std::shared_ptr<HangupSignal>> HangupSignal::make() {
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return errno_error();
  return std::shared_ptr<HangupSignal>(new HangupSignal(fd));
}

HangupSignal::~HangupSignal() { close_fd(m_fd); }

void HangupSignal::raise() {
  const std::uint64_t one = 1;
  ssize_t ignored = ::write(m_fd, &one, sizeof one);  // the counter stays readable: level-triggered
  (void)ignored;
}

// ---- PtyMaster ------------------------------------------------------------

PtyMaster::PtyMaster(int master_fd, int client_fd, std::shared_ptr<HangupSignal> hangup)
    : m_fd(master_fd), m_client_fd(client_fd), m_hangup(std::move(hangup)) {}

PtyMaster::~PtyMaster() {
  close_fd(m_client_fd);
  close_fd(m_fd);
}

Result<std::unique_ptr<PtyMaster>> PtyMaster::open(std::uint16_t cols, std::uint16_t rows,
                                                   std::shared_ptr<HangupSignal> hangup) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return errno_error();
  auto fail = [&master](int err) -> Error {
    close_fd(master);
    return errno_error(err);
  };
  if (::grantpt(master) < 0 || ::unlockpt(master) < 0) return fail(errno);
  char name[128];
  if (const int err = ::ptsname_r(master, name, sizeof name); err != 0) return fail(err);
  int client = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (client < 0) return fail(errno);
  std::unique_ptr<PtyMaster> pty(new PtyMaster(master, client, std::move(hangup)));
  // Reads and writes wait in poll() beside the hangup signal, never in the call.
  if (const int flags = ::fcntl(master, F_GETFL); flags < 0 || ::fcntl(master, F_SETFL, flags | O_NONBLOCK) < 0)
    return errno_error();
  if (auto sized = pty->resize(cols, rows); !sized) return Error{sized.error()};
  return pty;
}

Result<Unit> PtyMaster::resize(std::uint16_t cols, std::uint16_t rows) {
  winsize size{};
  size.ws_col = cols;
  size.ws_row = rows;
  if (::ioctl(m_fd, TIOCSWINSZ, &size) < 0) return errno_error();
  return Unit{};
}

Result<std::unique_ptr<PtyChild>> PtyMaster::spawn(const SpawnSpec& spec) {
  if (m_client_fd < 0) return Error{"the terminal's client side was already handed to a program"};
  // Everything the child needs is built here, before fork.
  std::string program = resolve_program(spec.program);
  std::vector<char*> argv{program.data(), nullptr};
  std::vector<std::string> env_strings;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [key, value] : spec.environment) replaced = replaced || key == name;
    if (!replaced) env_strings.emplace_back(entry);
  }
  for (const auto& [key, value] : spec.environment) env_strings.push_back(key + "=" + value);
  std::vector<char*> envp;
  envp.reserve(env_strings.size() + 1);
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  const char* cwd = spec.cwd.c_str();

  int report[2];
  if (::pipe2(report, O_CLOEXEC) < 0) return errno_error();
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    return errno_error(err);
  }
  if (pid == 0) {
    ::close(report[0]);
    exec_child(m_client_fd, report[1], cwd, argv.data(), envp.data());
  }
  ::close(report[1]);
  std::unique_ptr<PtyChild> child(new PtyChild(pid));
  // The child keeps its own copy; ours would keep the terminal alive after
  // the shell exits, and the reader would never see the end of the output.
  close_fd(m_client_fd);

  int child_err = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &child_err, sizeof child_err);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof child_err)) {
    (void)child->wait();
    return errno_error(child_err);
  }
  return child;
}

Result<std::unique_ptr<PtyReader>> PtyMaster::clone_reader() {
  const int fd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return errno_error();
  return std::unique_ptr<PtyReader>(new PtyReader(fd, m_hangup));
}

Result<std::unique_ptr<PtyWriter>> PtyMaster::take_writer() {
  const int fd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return errno_error();
  return std::unique_ptr<PtyWriter>(new PtyWriter(fd, m_hangup));
}

// ---- PtyReader / PtyWriter -----------------------------------------------

PtyReader::~PtyReader() { close_fd(m_fd); }

Result<std::size_t> PtyReader::read(std::span<char> buffer) {
  for (;;) {
    const ssize_t n = ::read(m_fd, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN) {
      if (!wait_ready(m_fd, POLLIN, *m_hangup)) return std::size_t{0};
      continue;
    }
    // Linux reports EIO once every client handle is closed: the output ended.
    if (errno == EIO) return std::size_t{0};
    return errno_error();
  }
}

Result<std::size_t> PtyReader::read_within(std::span<char> buffer, std::chrono::microseconds wait) {
  for (bool waited = false;;) {
    const ssize_t n = ::read(m_fd, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EIO) return std::size_t{0};
    if (errno != EAGAIN) return errno_error();
    if (waited) return std::size_t{0};
    // poll counts whole milliseconds: a shorter wait is rounded up to one.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    if (ms <= 0 || !wait_ready(m_fd, POLLIN, *m_hangup, static_cast<int>(ms))) return std::size_t{0};
    waited = true;
  }
}

PtyWriter::~PtyWriter() { close_fd(m_fd); }

Result<Unit> PtyWriter::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      if (!wait_ready(m_fd, POLLOUT, *m_hangup)) return Error{"the terminal is closing"};
      continue;
    }
    return errno_error(n < 0 ? errno : EIO);
  }
  return Unit{};
}

Result<Unit> PtyWriter::flush() { return Unit{}; }

// ---- PtyChild --------------------------------------------------------------

PtyChild::~PtyChild() {
  if (m_reaped) return;
  (void)kill();
  (void)wait();
}

std::optional<std::uint32_t> PtyChild::pid() const {
  if (m_pid <= 0) return std::nullopt;
  return static_cast<std::uint32_t>(m_pid);
}

void PtyChild::end_session(std::chrono::milliseconds grace) {
  // While unreaped the shell's pid cannot be reused, so the session id still
  // names this terminal's session.
  if (m_reaped || m_pid <= 0) return;
  for (const pid_t pid : live_session_members(m_pid)) {
    ::kill(pid, SIGHUP);
    ::kill(pid, SIGCONT);
  }
  const auto deadline = std::chrono::steady_clock::now() + grace;
  std::vector<pid_t> left = live_session_members(m_pid);
  while (!left.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    left = live_session_members(m_pid);
  }
  // A job may fork while being killed; a few rounds catch its children.
  for (int round = 0; round < 5 && !left.empty(); ++round) {
    for (const pid_t pid : left) ::kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    left = live_session_members(m_pid);
  }
}

Result<Unit> PtyChild::kill() {
  if (m_reaped) return Unit{};
  if (::kill(m_pid, SIGKILL) < 0) return errno_error();
  return Unit{};
}

Result<Unit> PtyChild::wait() {
  if (m_reaped) return Unit{};
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(m_pid, &status, 0);
    if (r == m_pid) break;
    if (r < 0 && errno == EINTR) continue;
    const int err = r < 0 ? errno : ECHILD;
    // The pid is gone either way; never wait for it again.
    m_reaped = true;
    return errno_error(err);
  }
  m_reaped = true;
  return Unit{};
}

}  // namespace tavro::pty_detail
