#pragma once
// Shared pieces of the host bridge's integration tests: a recording event
// sink, a scratch install that launches the test host in either tier, and
// counters of what this process owns (descriptors, threads, children).
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host_bridge/commands.hpp"
#include "host_bridge/host_bridge.hpp"
#include "lib/command_registry.hpp"
#include "platform/events.hpp"

namespace tavro::testing {

using json = nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Event {
  std::string name;
  json payload;
};

class RecordingSink : public EventSink {
 public:
  void emit_all(const std::string& event, const json& payload) override {
    {
      std::lock_guard lock(m_mutex);
      m_events.push_back({event, payload});
    }
    m_changed.notify_all();
  }
  void emit_to(const std::string& label, const std::string& event, const json& payload) override {
    emit_all(label + ":" + event, payload);
  }

  std::vector<Event> events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
  }
  std::vector<Event> named(const std::string& name) const {
    std::vector<Event> out;
    for (auto& e : events()) {
      if (e.name == name) out.push_back(e);
    }
    return out;
  }
  std::vector<std::string> log_messages(const std::string& level = "") const {
    std::vector<std::string> out;
    for (auto& e : named("host-log")) {
      if (level.empty() || e.payload["level"] == level) out.push_back(e.payload["message"]);
    }
    return out;
  }
  bool has_log(const std::string& level, const std::string& message) const {
    for (auto& m : log_messages(level)) {
      if (m == message) return true;
    }
    return false;
  }
  // Waits until `pred` holds over the recorded events.
  bool wait_until(const std::function<bool(const std::vector<Event>&)>& pred,
                  std::chrono::milliseconds limit = 5s) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return pred(m_events); });
  }
  bool wait_for_log(const std::string& level, const std::string& message, std::chrono::milliseconds limit = 5s) const {
    return wait_until(
        [&](const std::vector<Event>& events) {
          for (auto& e : events) {
            if (e.name == "host-log" && e.payload["level"] == level && e.payload["message"] == message) return true;
          }
          return false;
        },
        limit);
  }
  void clear() {
    std::lock_guard lock(m_mutex);
    m_events.clear();
  }

 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::vector<Event> m_events;
};

inline fs::path test_host_path() { return TAVRO_TEST_HOST_PATH; }

// Sets an environment variable for one test and puts back the old value.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto& [name, old] : m_saved) {
      if (old) ::setenv(name.c_str(), old->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }
  void set(const std::string& name, const std::optional<std::string>& value) {
    if (!m_saved.count(name)) {
      const char* old = std::getenv(name.c_str());
      m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> m_saved;
};

// A scratch install: a resource folder with the sidecar and the script (the
// Packaged tier), a bin folder with "pnpm" and a repository root (the Dev
// tier), and a home folder.
class ScratchInstall {
 public:
  ScratchInstall() {
    char pattern[] = "/tmp/tavro-host-test-XXXXXX";
    root = ::mkdtemp(pattern);
    resource_dir = root / "resources";
    bin_dir = root / "bin";
    repo_root = root / "repo";
    home = root / "home";
    for (const auto& dir : {resource_dir / "host", bin_dir, repo_root, home}) fs::create_directories(dir);
  }
  ~ScratchInstall() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  void install_packaged(std::size_t script_bytes = 300) {
    fs::create_symlink(test_host_path(), resource_dir / "tavro-host");
    std::ofstream(resource_dir / "host" / "host-serve.mjs") << std::string(script_bytes, '/');
  }
  void install_pnpm() { fs::create_symlink(test_host_path(), bin_dir / "pnpm"); }

  HostLaunchContext context() const {
    HostLaunchContext launch;
    launch.executable_path = root / "shell-bin" / "tavro";  // a folder without a sidecar
    launch.resource_dir = resource_dir;
    launch.repo_root = repo_root;
    return launch;
  }

  fs::path root, resource_dir, bin_dir, repo_root, home;
};

// Dispatches through the registry and waits for the one reply.
inline Result<json> call(const CommandRegistry& registry, const std::string& name, json args = json::object(),
                         std::chrono::milliseconds limit = 40s) {
  auto promise = std::make_shared<std::promise<Result<json>>>();
  auto future = promise->get_future();
  registry.dispatch(CommandCall{name, std::move(args), "main"},
                    [promise](Result<json> result) { promise->set_value(std::move(result)); });
  if (future.wait_for(limit) != std::future_status::ready) return Error{"test: no reply within the limit"};
  return future.get();
}

// What this process owns right now.
inline int count_entries(const char* dir) {
  int n = 0;
  if (DIR* d = ::opendir(dir)) {
    while (const dirent* e = ::readdir(d)) {
      if (e->d_name[0] != '.') ++n;
    }
    ::closedir(d);
  }
  return n;
}
inline int open_fds() { return count_entries("/proc/self/fd"); }
inline int threads() { return count_entries("/proc/self/task"); }
// The thread count to compare against later: a runtime may start a helper
// thread of its own with the first thread the test creates (ThreadSanitizer
// does), so one thread is started and joined before counting.
inline int threads_at_start() {
  std::thread([] {}).join();
  return threads();
}
// Processes whose parent is this process, zombies included.
inline std::vector<int> child_pids() {
  std::vector<int> out;
  const int self = ::getpid();
  DIR* d = ::opendir("/proc");
  if (!d) return out;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == self) {
      out.push_back(std::atoi(e->d_name));
    }
  }
  ::closedir(d);
  return out;
}

// Polls `pred` until it holds or `limit` passes.
inline bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = 5s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return pred();
}

// A bridge over a scratch install, with its commands registered.
class HostBridgeTest : public ::testing::Test {
 public:
  void SetUp() override {
    env.set("HOME", install.home.string());
    env.set("TAVRO_ROOT", std::nullopt);
    env.set("TAVRO_PLAYWRIGHT_BROWSERS_PATH", std::nullopt);
    env.set("TAVRO_TEST_HOST_ON_STDIN_CLOSE", std::nullopt);
    env.set("TAVRO_TEST_HOST_ON_START", std::nullopt);
    env.set("PATH", install.bin_dir.string() + ":/usr/bin:/bin");
  }

  // Builds the bridge; call after preparing the install.
  HostBridgeState& bridge(std::function<void(HostLaunchContext&)> adjust = {}) {
    HostLaunchContext launch = install.context();
    launch.main_window_exists = [this] { return main_window.load(); };
    if (adjust) adjust(launch);
    state = std::make_unique<HostBridgeState>(sink, std::move(launch));
    register_host_bridge_commands(registry, *state);
    return *state;
  }

  HostBridgeState& packaged_bridge() {
    install.install_packaged();
    return bridge();
  }

  json request(json command, std::optional<std::uint64_t> timeout_ms = 5000) {
    json args{{"command", std::move(command)}};
    if (timeout_ms) args["timeoutMs"] = *timeout_ms;
    auto result = call(registry, "host_request", args);
    EXPECT_TRUE(result.ok()) << result.error();
    return result.ok() ? result.value() : json();
  }

  std::string request_error(json command, std::optional<std::uint64_t> timeout_ms = 5000) {
    json args{{"command", std::move(command)}};
    if (timeout_ms) args["timeoutMs"] = *timeout_ms;
    auto result = call(registry, "host_request", args);
    EXPECT_FALSE(result.ok()) << result.value().dump();
    return result.ok() ? std::string() : result.error();
  }

  std::shared_ptr<HostProcess> current() {
    auto guard = state->shared().current.lock();
    return guard ? *guard.value() : nullptr;
  }

  std::vector<Event> statuses() const { return sink.named("host-status"); }

  // Declared first so it outlives the state.
  RecordingSink sink;
  ScopedEnv env;
  ScratchInstall install;
  CommandRegistry registry;
  std::atomic<bool> main_window{true};
  std::unique_ptr<HostBridgeState> state;
};

}  // namespace tavro::testing
