// Stopping the host, and restarting it after a crash.
#include "host_fixture.hpp"

namespace tavro::testing {
namespace {

// Ends the host by host_stop or by a crash and checks what waiting requests, the process and the
// status events show afterwards. StopTest starts a host with mock off for each test. StopOutcomes
// runs one body over the ways a host can react when its stdin closes, and SupervisorTest crashes
// the host and follows the restart through `host-status` events and log lines. Requests must be
// pending before the stop, and the supervisor tests rely on its delays of 500 ms, 1 s, 2 s and 4
// s.
class StopTest : public HostBridgeTest {
 public:
  void SetUp() override {
    HostBridgeTest::SetUp();
    packaged_bridge();
    ASSERT_TRUE(call(registry, "host_start", json{{"mock", false}}).ok());
  }

  // Starts a request the host never answers and waits until it is pending.
  std::future<Result<json>> waiting_request(const std::string& id) {
    // `id` is copied because the task may outlive the caller's string. The future comes from
    // std::async, so destroying it blocks until the task ends; with no time limit, that takes a
    // reply or the end of the host.
    auto f = std::async(std::launch::async, [this, id] {
      return call(registry, "host_request", json{{"command", {{"type", "silent"}, {"id", id}}}, {"timeoutMs", 0}});
    });
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this method
    // must return the future.
    EXPECT_TRUE(eventually([&] { return current() && pending_count(*current()) >= 1; }));
    return f;
  }
};

struct StopCase {
  const char* name;
  // Sent to the host as the `action` to take once its stdin closes.
  const char* on_stdin_close;
  const char* outcome;
  const char* waiter_error;  // what the waiting request ends with
  bool is_failure_reply;     // a failure reply (result) or an error text
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StopCase; failures then show the case name instead of raw bytes.
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopOutcomes : public StopTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopOutcomes, OutcomeAndWhatWaitersGet) {
  const StopCase& c = GetParam();
  request(json{{"type", "on-stdin-close"}, {"action", c.on_stdin_close}});
  auto waiter = waiting_request("w-1");
  // Taken before the stop, because the checks below need the process after it has ceased to be the
  // current one.
  const auto process = current();

  auto stopped = call(registry, "host_stop");
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  EXPECT_EQ(stopped.value(), (json{{"stopped", true}, {"outcome", c.outcome}}));

  auto waited = waiter.get();
  // After a graceful exit the waiter gets a plain error. In the other two cases the call succeeds
  // and carries a reply with `success` false, so ok() alone does not mean that the host answered.
  if (c.is_failure_reply) {
    ASSERT_TRUE(waited.ok()) << waited.error();
    EXPECT_EQ(waited.value(), (json{{"type", "response"}, {"success", false}, {"error", c.waiter_error}}));
  } else {
    ASSERT_FALSE(waited.ok());
    EXPECT_EQ(waited.error(), c.waiter_error);
  }
  EXPECT_TRUE(process->shutting_down->load());
  EXPECT_FALSE(process->alive->load());
  EXPECT_TRUE(has_exited(*process));
  EXPECT_EQ(call(registry, "host_is_running").value(), json(false));
  EXPECT_EQ(request_error(json{{"type", "echo"}}), "host process is not running; call host_start first");
  // An expected end of stdout: logged as such, and no supervisor.
  EXPECT_TRUE(sink.wait_for_log("info", "host process stdout closed during shutdown"));
  // 600 ms outlasts the 500 ms delay before a first retry, so a supervisor started by mistake
  // would have shown itself.
  std::this_thread::sleep_for(600ms);
  EXPECT_TRUE(statuses().empty());
  // A second stop still succeeds, but has no `outcome` because there was no process to end.
  EXPECT_EQ(call(registry, "host_stop").value(), (json{{"stopped", true}}));
}

// The last argument names each test after its case, such as "graceful", so names must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Stop, StopOutcomes,
    ::testing::Values(
        StopCase{"graceful", "exit0", "GracefulExit", "host process died while waiting for response (id=w-1)", false},
        StopCase{"abnormal", "exit3", "AbnormalExit", "host process died: host process exited abnormally during shutdown",
                 true},
        StopCase{"forced", "ignore", "ForcedKill", "host process died: host process required forced termination", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StopTest, StopWaitsForTheStartInProgress) {
  // host_stop and host_start never interleave: whichever runs second sees
  // the first one's result.
  ASSERT_TRUE(call(registry, "host_stop").ok());
  auto start = std::async(std::launch::async, [&] { return call(registry, "host_start", json{{"mock", false}}); });
  auto stop = std::async(std::launch::async, [&] { return call(registry, "host_stop"); });
  ASSERT_TRUE(start.get().ok());
  const json stopped = stop.get().value();
  // Read after both futures are done, when the state is settled. Start then stop gives an outcome
  // and false; stop then start gives no outcome and true.
  const bool running = call(registry, "host_is_running").value().get<bool>();
  // Either the stop came first (nothing to stop, host now running) or second.
  EXPECT_EQ(stopped.contains("outcome"), !running) << stopped;
}

class SupervisorTest : public StopTest {
 public:
  // The host dies in the middle of a request; the request gets the failure reply.
  void crash() {
    // The exit closes stdout, and that ends the request. crash() can return before the supervisor
    // has reported anything, so callers wait for its events or log lines.
    EXPECT_EQ(request(json{{"type", "exit"}, {"code", 9}}),
              (json{{"type", "response"}, {"success", false}, {"error", "host process died: stdout closed"}}));
  }
};

TEST_F(SupervisorTest, CrashIsRestarted) {
  request(json{{"type", "on-stdin-close"}, {"action", "exit0"}});
  crash();
  ASSERT_TRUE(sink.wait_for_log("info", "host supervisor: restart succeeded", 5s));
  const auto s = statuses();
  // One `reconnecting` for the single attempt, then `restarted`, whose attempt is null.
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].payload, (json{{"attempt", 1}, {"state", "reconnecting"}}));
  EXPECT_EQ(s[1].payload, (json{{"attempt", nullptr}, {"state", "restarted"}}));
  EXPECT_TRUE(sink.has_log("warn", "host supervisor: retry 1/4 in 500ms (mock=false)"));
  EXPECT_TRUE(sink.has_log("error", "host process stdout closed unexpectedly — supervisor will restart"));
  EXPECT_TRUE(sink.has_log("warn", "cleaned up dead host process before restart"));
  EXPECT_EQ(request(json{{"type", "echo"}})["success"], true);
}

TEST_F(SupervisorTest, StartDuringTheDelayEndsTheRun) {
  crash();
  // The status is emitted before the delay, so it marks the start of the 500 ms in which the next
  // call has to land.
  ASSERT_TRUE(sink.wait_until([](auto& ev) {
    return std::any_of(ev.begin(), ev.end(), [](auto& e) { return e.name == "host-status"; });
  }));
  ASSERT_TRUE(call(registry, "host_start", json{{"mock", false}}).ok());
  ASSERT_TRUE(sink.wait_for_log("info", "host supervisor: process already alive, aborting restart", 3s));
  // The run ends without a `restarted` event; the first `reconnecting` remains the only status.
  EXPECT_EQ(statuses().size(), 1u);
}

TEST_F(SupervisorTest, StopDuringTheDelayStillRestarts) {
  crash();
  ASSERT_TRUE(sink.wait_until([](auto& ev) {
    return std::any_of(ev.begin(), ev.end(), [](auto& e) { return e.name == "host-status"; });
  }));
  // Stopping the crashed host does not cancel the run in progress: after the delay the supervisor
  // starts a host anyway.
  ASSERT_TRUE(call(registry, "host_stop").ok());
  ASSERT_TRUE(sink.wait_for_log("info", "host supervisor: restart succeeded", 3s));
  EXPECT_TRUE(call(registry, "host_is_running").value().get<bool>());
}

TEST_F(SupervisorTest, MockFlagOfTheLastSpawnIsKept) {
  ASSERT_TRUE(call(registry, "host_stop").ok());
  ASSERT_TRUE(call(registry, "host_start", json{{"mock", true}}).ok());
  crash();
  ASSERT_TRUE(sink.wait_for_log("info", "host supervisor: restart succeeded", 5s));
  EXPECT_TRUE(sink.has_log("warn", "host supervisor: retry 1/4 in 500ms (mock=true)"));
  // The environment of the new process shows that the flag reached the restarted host and not just
  // the log line.
  EXPECT_EQ(request(json{{"type", "whoami"}})["data"]["env"]["TAVRO_MOCK"], "1");
}

TEST_F(SupervisorTest, FourFailedAttemptsAreFatal) {
  // From now on no start can succeed: no sidecar, and no repository for Dev.
  fs::remove(install.resource_dir / "tavro-host");
  // Removing these files does not end the host already running, so it can still take the request
  // that crashes it.
  fs::remove_all(install.repo_root);
  const auto begin = std::chrono::steady_clock::now();
  crash();
  // The delays alone take 7.5 s, so the 12 s limit leaves 4.5 s for the attempts themselves.
  ASSERT_TRUE(sink.wait_for_log("error", "host supervisor: exhausted 4 restart attempts", 12s));
  const auto took = std::chrono::steady_clock::now() - begin;

  std::vector<json> states;
  for (const auto& e : statuses()) states.push_back(e.payload);
  EXPECT_EQ(states, (std::vector<json>{{{"attempt", 1}, {"state", "reconnecting"}},
                                       {{"attempt", 2}, {"state", "reconnecting"}},
                                       {{"attempt", 3}, {"state", "reconnecting"}},
                                       {{"attempt", 4}, {"state", "reconnecting"}},
                                       {{"attempt", nullptr}, {"state", "fatal"}}}));
  for (const char* retry : {"host supervisor: retry 1/4 in 500ms (mock=false)", "host supervisor: retry 2/4 in 1s (mock=false)",
                            "host supervisor: retry 3/4 in 2s (mock=false)", "host supervisor: retry 4/4 in 4s (mock=false)"}) {
    EXPECT_TRUE(sink.has_log("warn", retry)) << retry;
  }
  const std::string repo_error = "resolve repo root: No such file or directory (os error 2)";
  EXPECT_TRUE(sink.has_log("error", "host supervisor: restart 1/4 failed: " + repo_error));
  EXPECT_TRUE(sink.has_log("error", "host supervisor: restart 4/4 failed: " + repo_error));
  // The sum of the four delays: 0.5 + 1 + 2 + 4 = 7.5 s. The clock started before the crash, so
  // the run cannot measure shorter unless a delay was cut.
  EXPECT_GE(took, 7500ms);
  EXPECT_EQ(current(), nullptr);  // the dead host was cleaned up on the first attempt
}

}  // namespace
}  // namespace tavro::testing
