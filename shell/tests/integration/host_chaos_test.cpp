// The host killed over and over while requests keep arriving: every request
// must end with the host's reply or one of the bridge's own failure texts,
// within its limit, and the supervisor must bring the host back each time.
#include <signal.h>

#include <atomic>
#include <random>
#include <set>

#include "host_fixture.hpp"

namespace tavro::testing {
namespace {

constexpr int k_in_flight = 64;
constexpr int k_kills = 100;
constexpr std::uint64_t k_limit_ms = 3000;
// Every fourth thread waits without a limit: only the bridge itself can end
// such a request when its host dies, so an orphaned one shows as a hang.
bool without_limit(int worker) { return worker % 4 == 0; }
// A request may end one wait slice plus scheduling delay after its limit.
constexpr auto k_overrun = 1500ms;

struct Tally {
  std::mutex mutex;
  std::map<std::string, int> by_kind;  // for the failure message
  std::vector<std::string> unexpected;
  std::atomic<int> replies{0};
  std::atomic<int> finished{0};
  std::vector<std::string> in_flight = std::vector<std::string>(k_in_flight);  // under `mutex`

  void note(const std::string& kind) {
    std::lock_guard lock(mutex);
    ++by_kind[kind];
  }
  void start(int worker, const std::string& id) {
    std::lock_guard lock(mutex);
    in_flight[static_cast<std::size_t>(worker)] = id;
  }
  std::string unfinished() {
    std::lock_guard lock(mutex);
    std::string out;
    for (const auto& id : in_flight) {
      if (!id.empty()) out += " " + id;
    }
    return out;
  }
  void fault(std::string what) {
    std::lock_guard lock(mutex);
    if (unexpected.size() < 20) unexpected.push_back(std::move(what));
  }
};

// Reasons the bridge fails waiting requests with while hosts die and are
// replaced: the reader's end of stream, a request finding the child gone,
// the restart's clean-up of the dead process and its reaping.
const std::set<std::string> k_failure_reasons = {
    "stdout closed", "process exited", "previous process exited",
    "host process exited abnormally during shutdown", "host process required forced termination"};

// The error texts a request may end with; {id} stands for its own id.
std::optional<std::string> classify_error(const std::string& error, const std::string& id) {
  static const std::set<std::string> fixed = {
      "host process is not running; call host_start first",
      "host process is dead (stdout closed). Restart with host_start.",
      "host process exited unexpectedly. Restart with host_start.",
      "host process stdin is closed",
  };
  if (fixed.count(error)) return error;
  if (error.rfind("write host stdin failed (process dead?): ", 0) == 0) return "write host stdin failed";
  if (error == "host process died while waiting for response (id=" + id + ")") return "died while waiting";
  if (error == "host request timed out after " + std::to_string(k_limit_ms) + "ms (id=" + id + ")") return "timed out";
  return std::nullopt;
}

void run_requests(HostBridgeState& state, int worker, const std::atomic<bool>& stop, Tally& tally) {
  for (int n = 0; !stop.load(); ++n) {
    const std::string id = "c-" + std::to_string(worker) + "-" + std::to_string(n);
    const std::uint64_t limit_ms = without_limit(worker) ? 0 : k_limit_ms;
    tally.start(worker, id);
    const auto started = std::chrono::steady_clock::now();
    auto result = send_request(state, json{{"type", "echo"}, {"id", id}, {"n", n}}, limit_ms);
    const auto took = std::chrono::steady_clock::now() - started;
    tally.start(worker, "");
    if (limit_ms != 0 && took > std::chrono::milliseconds(limit_ms) + k_overrun) {
      tally.fault(id + " took " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) +
                  " ms");
    }
    bool answered = false;
    if (result.ok()) {
      const json& reply = result.value();
      if (reply.value("success", false) && reply.value("id", "") == id && reply["data"]["command"]["n"] == n) {
        answered = true;
        tally.replies.fetch_add(1);
        tally.note("reply");
      } else if (reply.size() == 3 && reply.value("type", "") == "response" && reply.value("success", true) == false &&
                 reply["error"].is_string() && reply["error"].get<std::string>().rfind("host process died: ", 0) == 0 &&
                 k_failure_reasons.count(reply["error"].get<std::string>().substr(19))) {
        tally.note("failure reply: " + reply["error"].get<std::string>());
      } else {
        tally.fault(id + " answered " + reply.dump());
      }
    } else if (auto kind = classify_error(result.error(), id)) {
      tally.note(*kind);
    } else {
      tally.fault(id + " failed with " + result.error());
    }
    tally.finished.fetch_add(1);
    // While no host answers, requests fail at once; pacing them keeps 64
    // threads from starving the restart they are waiting for.
    if (!answered) std::this_thread::sleep_for(5ms);
  }
}

int count_status(const std::vector<Event>& events, const std::string& state) {
  return static_cast<int>(std::count_if(events.begin(), events.end(), [&](const Event& e) {
    return e.name == "host-status" && e.payload["state"] == state;
  }));
}

TEST(HostChaos, RequestsInFlightSurviveAHundredKills) {
  RecordingSink sink;
  ScopedEnv env;
  ScratchInstall install;
  install.install_packaged();
  env.set("HOME", install.home.string());
  env.set("TAVRO_TEST_HOST_ON_STDIN_CLOSE", std::nullopt);
  ASSERT_TRUE(child_pids().empty());
  const int fds_before = open_fds();
  const int threads_before = threads_at_start();

  Tally tally;
  std::mt19937 random(20261214);
  std::set<std::int64_t> killed;
  {
    HostBridgeState state(sink, install.context());
    ASSERT_TRUE(spawn_host(state, false).ok());

    std::atomic<bool> stop{false};
    std::mutex done_mutex;
    std::condition_variable done_changed;
    int done = 0;
    std::vector<std::thread> workers;
    for (int w = 0; w < k_in_flight; ++w) {
      workers.emplace_back([&, w] {
        run_requests(state, w, stop, tally);
        std::lock_guard lock(done_mutex);
        ++done;
        done_changed.notify_all();
      });
    }

    auto current_pid = [&]() -> std::optional<std::int64_t> {
      auto guard = state.shared().current.lock();
      const auto& process = guard ? *guard.value() : nullptr;
      if (!process || !process->alive->load()) return std::nullopt;
      return host_pid(*process);
    };

    for (int kill = 1; kill <= k_kills; ++kill) {
      // Requests reach the live host first, then it dies at a random moment.
      const int replies_before = tally.replies.load();
      ASSERT_TRUE(eventually([&] { return tally.replies.load() > replies_before; }, 10s)) << "kill " << kill;
      std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 40)(random)));
      const auto pid = current_pid();
      ASSERT_TRUE(pid) << "no live host before kill " << kill;
      ASSERT_TRUE(killed.insert(*pid).second) << "the host was not replaced: pid " << *pid;
      ASSERT_EQ(::kill(static_cast<pid_t>(*pid), SIGKILL), 0);
      ASSERT_TRUE(sink.wait_until([&](const auto& events) { return count_status(events, "restarted") == kill; }, 10s))
          << "no restart after kill " << kill;
    }

    stop.store(true);
    {
      std::unique_lock lock(done_mutex);
      if (!done_changed.wait_for(lock, std::chrono::milliseconds(k_limit_ms) + 5s, [&] { return done == k_in_flight; })) {
        // A request that never ends would hang the whole run: report and stop here.
        std::fprintf(stderr, "%d of %d request threads never finished; waiting:%s\n", k_in_flight - done, k_in_flight,
                     tally.unfinished().c_str());
        std::abort();
      }
    }
    for (auto& t : workers) t.join();

    auto stopped = host_stop(state);
    ASSERT_TRUE(stopped.ok()) << stopped.error();
    EXPECT_EQ(stopped.value()["outcome"], "GracefulExit");

    const auto events = sink.events();
    EXPECT_EQ(count_status(events, "restarted"), k_kills);
    EXPECT_EQ(count_status(events, "fatal"), 0);
    // Each crash was brought back by the first attempt of its own run.
    for (const auto& e : events) {
      if (e.name == "host-status" && e.payload["state"] == "reconnecting") {
        EXPECT_EQ(e.payload["attempt"], 1);
      }
    }

    // Back to what the process owned before: no reader, supervisor, pipe or child left.
    EXPECT_TRUE(eventually([&] { return open_fds() == fds_before && threads() == threads_before; }, 10s))
        << "fds " << fds_before << "→" << open_fds() << ", threads " << threads_before << "→" << threads();
    EXPECT_TRUE(child_pids().empty()) << child_pids().size() << " children left";
  }
  EXPECT_TRUE(child_pids().empty());

  std::string kinds;
  for (const auto& [kind, count] : tally.by_kind) kinds += "\n  " + kind + ": " + std::to_string(count);
  std::string faults;
  for (const auto& f : tally.unexpected) faults += "\n  " + f;
  EXPECT_TRUE(tally.unexpected.empty()) << faults << "\nendings:" << kinds;
  // Traffic flowed across every restart, not just before the first kill.
  EXPECT_GE(tally.replies.load(), k_kills);
  std::printf("%d requests, %d host kills; endings:%s\n", tally.finished.load(), k_kills, kinds.c_str());
}

}  // namespace
}  // namespace tavro::testing
