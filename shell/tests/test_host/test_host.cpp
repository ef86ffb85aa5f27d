// A stand-in host for the bridge's tests. It speaks the host line protocol and
// misbehaves on request: each command's "type" picks what it does.
//
// Environment:
//   TAVRO_TEST_HOST_ON_STDIN_CLOSE  exit0 (default) | exit3 | kill (dies by SIGKILL) | ignore
//   TAVRO_TEST_HOST_MCP_STATUS      silent: "mcp/status" is never answered
//   TAVRO_TEST_HOST_ON_START        exit:N (end at once with code N)
//   TAVRO_TEST_HOST_RECORD          file to append {"argv","cwd","env"} to at start
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;

std::mutex g_out_mutex;
json g_padded_ids = json::array();
enum OnStdinClose { exit0, exit3, ignore, kill_self };
std::atomic<int> g_on_stdin_close{exit0};
bool g_mcp_status_silent = false;
std::vector<std::string> g_argv;

void write_raw(int fd, const std::string& bytes) {
  std::lock_guard lock(g_out_mutex);
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n <= 0) return;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

void write_line(const json& value) { write_raw(1, value.dump() + "\n"); }

json respond(const json& id, json data) {
  return json{{"type", "response"}, {"id", id}, {"success", true}, {"data", std::move(data)}};
}

json describe_self() {
  json env = json::object();
  for (const char* name : {"TAVRO_ROOT", "PLAYWRIGHT_BROWSERS_PATH", "TAVRO_DESKTOP_BUNDLED", "TAVRO_MOCK",
                           "TAVRO_BUNDLED_ASSETS_ROOT", "NODE_PATH"}) {
    if (const char* value = std::getenv(name)) env[name] = value;
  }
  char cwd[4096] = {0};
  if (!::getcwd(cwd, sizeof cwd)) cwd[0] = 0;
  // Descriptors the host inherited beyond 0, 1, 2.
  int extra_fds = 0;
  for (int fd = 3; fd < 1024; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) ++extra_fds;
  }
  return json{{"argv", g_argv}, {"cwd", cwd}, {"env", env}, {"pid", ::getpid()}, {"extraFds", extra_fds}};
}

int on_stdin_close(const std::string& action) {
  if (action == "exit3") return exit3;
  if (action == "ignore") return ignore;
  if (action == "kill") return kill_self;
  return exit0;
}

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

void handle(const json& received) {
  if (!received.is_object()) return;
  // An envelope carries the command (and its id) inside.
  const bool envelope = received.value("v", json()) == json(1) && received.contains("command") &&
                        received["command"].is_object();
  const json& command = envelope ? received["command"] : received;
  const json id = command.value("id", json(nullptr));
  const std::string type = command.value("type", "");
  if (command.contains("pad") && id.is_string()) g_padded_ids.push_back(id);

  if (type == "silent") return;
  if (type == "exit") {
    // Dies in the middle of a request: no answer.
    std::_Exit(command.value("code", 1));
  }
  if (type == "late") {
    const int delay = command.value("delayMs", 100);
    std::thread([id, delay, command] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      write_line(respond(id, json{{"late", true}, {"command", command}}));
    }).detach();
    return;
  }
  if (type == "reply-as") {
    write_line(respond(command.at("replyId"), json{{"for", id}}));
    if (command.value("thenReply", false)) write_line(respond(id, json{{"own", true}}));
    return;
  }
  if (type == "push") {
    write_line(json{{"type", "run/updated"}, {"seq", 1}});
    write_line(json{{"type", "push/batch"}, {"items", json::array({json{{"type", "run/updated"}, {"seq", 2}}})}});
  } else if (type == "lines") {
    for (const auto& line : command.at("lines")) write_raw(1, line.get<std::string>() + "\n");
  } else if (type == "nested") {
    const std::string body = nested(command.at("depth").get<int>() - 1);
    write_raw(1, "{\"type\":\"deep\",\"v\":" + body + "}\n");
  } else if (type == "invalid-utf8") {
    write_raw(1, "{\"type\":\"bad\",\"text\":\"\xff\xfe\"}\n");
  } else if (type == "stderr") {
    write_raw(2, command.at("text").get<std::string>() + "\n");
  } else if (type == "on-stdin-close") {
    const std::string action = command.at("action");
    g_on_stdin_close = on_stdin_close(action);
  } else if (type == "close-stdin") {
    // Keeps running with nobody able to write to it.
    g_on_stdin_close = ignore;
    write_line(respond(id, json::object()));
    ::close(0);
    return;
  } else if (type == "close-stdout") {
    write_line(respond(id, json::object()));
    std::lock_guard lock(g_out_mutex);
    ::close(1);
    return;
  } else if (type == "sleep-reading") {
    // Answers, then reads nothing for a while.
    write_line(respond(id, json::object()));
    std::this_thread::sleep_for(std::chrono::milliseconds(command.value("ms", 100)));
    return;
  } else if (type == "seen-ids") {
    // The ids of the padded commands received so far.
    write_line(respond(id, json{{"ids", g_padded_ids}}));
    return;
  } else if (type == "stop-reading") {
    // Answers, then never reads its input again (nor ends when it closes).
    write_line(respond(id, json::object()));
    for (;;) ::pause();
  } else if (type == "spawn-child") {
    // Starts a long-lived helper in the host's process group (as a package
    // manager starts node) and answers with its id.
    const pid_t child = ::fork();
    if (child == 0) {
      ::execl("/bin/sleep", "sleep", "1000", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    write_line(respond(id, json{{"childPid", child}}));
    return;
  } else if (type == "whoami") {
    write_line(respond(id, describe_self()));
    return;
  } else if (type == "mcp/status") {
    if (g_mcp_status_silent) return;
    write_line(respond(id, json{{"servers", json::array({json{{"serverId", "files"}, {"pid", 4242}},
                                                         json{{"serverId", "search"}}})}}));
    return;
  } else if (type == "project/authorize-terminal") {
    write_line(respond(id, json{{"authorized", true}}));
    return;
  }
  write_line(respond(id, json{{"command", command}}));
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  g_argv.assign(argv, argv + argc);
  if (const char* start = std::getenv("TAVRO_TEST_HOST_ON_START")) {
    const std::string action = start;
    if (action.rfind("exit:", 0) == 0) return std::atoi(action.c_str() + 5);
  }
  if (const char* close_action = std::getenv("TAVRO_TEST_HOST_ON_STDIN_CLOSE")) {
    g_on_stdin_close = on_stdin_close(close_action);
  }
  if (const char* mcp = std::getenv("TAVRO_TEST_HOST_MCP_STATUS")) g_mcp_status_silent = std::string(mcp) == "silent";
  if (const char* record = std::getenv("TAVRO_TEST_HOST_RECORD")) {
    std::ofstream(record, std::ios::app) << describe_self().dump() << "\n";
  }

  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    json command = json::parse(line, nullptr, false);
    if (command.is_discarded()) continue;
    handle(command);
  }

  // Ends at once, as a host asked to stop should: no exit-time work (under the
  // leak checker that alone can outlast the bridge's grace period and turn a
  // clean exit into a forced kill).
  std::cout.flush();
  switch (g_on_stdin_close.load()) {
    case exit3:
      std::_Exit(3);
    case kill_self:
      ::kill(::getpid(), SIGKILL);
      for (;;) ::pause();
    case ignore:
      for (;;) ::pause();
    default:
      std::_Exit(0);
  }
}
