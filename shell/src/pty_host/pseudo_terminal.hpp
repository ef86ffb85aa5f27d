#pragma once
// The pseudo-terminal layer under the terminal sessions: create a terminal
// of a given size, start a program on it, read, write, resize, kill, wait.
// This is the one part of the module that differs per platform (POSIX
// pseudo-terminals here, a pseudo console elsewhere); the session manager
// sees only these classes. Error texts are the system's own description.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/result.hpp"

namespace tavro::pty_detail {

// Signalled once when a session is being closed: wakes a reader waiting for
// output and a writer waiting for room, which otherwise might wait forever
// when a background process keeps the terminal open.
class HangupSignal {
 public:
  static Result<std::shared_ptr<HangupSignal>> make();
  ~HangupSignal();
  HangupSignal(const HangupSignal&) = delete;
  HangupSignal& operator=(const HangupSignal&) = delete;
  void raise();
  int native_handle() const { return m_fd; }

 private:
  explicit HangupSignal(int fd) : m_fd(fd) {}
  int m_fd;
};

struct SpawnSpec {
  std::string program;  // an absolute path, or a name looked up in PATH
  std::string cwd;
  // Variables set for the program on top of the inherited environment; an
  // inherited variable of the same name is replaced.
  std::vector<std::pair<std::string, std::string>> environment;
};

class PtyChild;
class PtyReader;
class PtyWriter;

// The controlling side of the terminal. Destroying it closes this handle;
// the terminal itself ends once the reader and writer handles are gone too.
class PtyMaster {
 public:
  static Result<std::unique_ptr<PtyMaster>> open(std::uint16_t cols, std::uint16_t rows,
                                                 std::shared_ptr<HangupSignal> hangup);
  ~PtyMaster();
  PtyMaster(const PtyMaster&) = delete;
  PtyMaster& operator=(const PtyMaster&) = delete;

  Result<Unit> resize(std::uint16_t cols, std::uint16_t rows);
  // Starts `spec` as the leader of a new session whose controlling terminal
  // is this one, with the inherited environment plus `spec.environment`.
  // Releases the client side.
  Result<std::unique_ptr<PtyChild>> spawn(const SpawnSpec& spec);
  Result<std::unique_ptr<PtyReader>> clone_reader();
  Result<std::unique_ptr<PtyWriter>> take_writer();

 private:
  PtyMaster(int master_fd, int client_fd, std::shared_ptr<HangupSignal> hangup);
  int m_fd;
  int m_client_fd;
  std::shared_ptr<HangupSignal> m_hangup;
};

class PtyReader {
 public:
  ~PtyReader();
  PtyReader(const PtyReader&) = delete;
  PtyReader& operator=(const PtyReader&) = delete;
  // Blocks until output is there. 0 means the output ended (or the hangup
  // signal was raised); interrupted reads are retried.
  Result<std::size_t> read(std::span<char> buffer);
  // Reads what arrives within `wait` without blocking longer; 0 when nothing
  // came in time, the output ended or the hangup signal was raised (the next
  // `read` tells these apart).
  Result<std::size_t> read_within(std::span<char> buffer, std::chrono::microseconds wait);

 private:
  friend class PtyMaster;
  PtyReader(int fd, std::shared_ptr<HangupSignal> hangup) : m_fd(fd), m_hangup(std::move(hangup)) {}
  int m_fd;
  std::shared_ptr<HangupSignal> m_hangup;
};

class PtyWriter {
 public:
  ~PtyWriter();
  PtyWriter(const PtyWriter&) = delete;
  PtyWriter& operator=(const PtyWriter&) = delete;
  // Writes every byte, waiting for room; fails once the hangup signal is raised.
  Result<Unit> write_all(std::string_view bytes);
  // Nothing is buffered on this side, so there is nothing to push out.
  Result<Unit> flush();

 private:
  friend class PtyMaster;
  PtyWriter(int fd, std::shared_ptr<HangupSignal> hangup) : m_fd(fd), m_hangup(std::move(hangup)) {}
  int m_fd;
  std::shared_ptr<HangupSignal> m_hangup;
};

class PtyChild {
 public:
  // An unreaped child is killed and reaped, so an abandoned spawn leaves no zombie.
  ~PtyChild();
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  std::optional<std::uint32_t> pid() const;
  // Ends every process of the child's session, background jobs included:
  // each gets a hang-up (and a continue, so a stopped job sees it), and
  // whatever is still running after `grace` is killed. A process that left
  // the session (setsid) is out of reach. Does nothing once reaped.
  void end_session(std::chrono::milliseconds grace);
  Result<Unit> kill();
  Result<Unit> wait();

 private:
  friend class PtyMaster;
  explicit PtyChild(int pid) : m_pid(pid) {}
  int m_pid;
  bool m_reaped = false;
};

}  // namespace tavro::pty_detail
