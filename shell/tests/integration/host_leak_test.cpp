// Nothing the bridge starts outlives its use: host processes, threads, descriptors.
#include "host_fixture.hpp"

namespace tavro::testing {
namespace {

// A snapshot to compare with later. Children are left out because the tests expect none at either
// end.
struct Owned {
  int fds;
  int threads;
};
// Counting descriptors opens one for the directory being read. It is included in every snapshot,
// so it cancels out in comparisons.
Owned owned() { return {open_fds(), threads()}; }
Owned owned_at_start() { return {open_fds(), threads_at_start()}; }

// Polls, because threads and descriptors may take a moment to go. The counts must match exactly,
// and a host that has exited but was not reaped still counts as a child.
bool back_to(const Owned& before) {
  return eventually([&] {
    const Owned now = owned();
    return now.fds == before.fds && now.threads == before.threads && child_pids().empty();
  });
}

TEST(HostLeaks, StartRequestsCrashRestartStop) {
  RecordingSink sink;
  ScopedEnv env;
  ScratchInstall install;
  install.install_packaged();
  env.set("HOME", install.home.string());
  const Owned before = owned_at_start();
  ASSERT_TRUE(child_pids().empty());
  {
    HostBridgeState state(sink, install.context());
    CommandRegistry registry;
    register_host_bridge_commands(registry, state);
    // Every round is held to the same baseline, so even one descriptor left per round shows in the
    // first.
    for (int round = 0; round < 3; ++round) {
      ASSERT_TRUE(call(registry, "host_start", json{{"mock", false}}).ok());
      std::vector<std::future<Result<json>>> requests;
      for (int i = 0; i < 16; ++i) {
        requests.push_back(std::async(std::launch::async, [&] {
          return call(registry, "host_request", json{{"command", {{"type", "echo"}}}});
        }));
      }
      // If an assertion returns early here, the remaining futures wait for their calls when
      // destroyed, before the registry they use goes away.
      for (auto& r : requests) ASSERT_TRUE(r.get().ok());
      // A crash and its restart, then a time-out, then a stop.
      (void)call(registry, "host_request", json{{"command", {{"type", "exit"}, {"code", 2}}}});
      ASSERT_TRUE(sink.wait_for_log("info", "host supervisor: restart succeeded", 5s));
      // Without this, the next round's wait would be satisfied at once by this round's restart
      // message.
      sink.clear();
      ASSERT_FALSE(call(registry, "host_request", json{{"command", {{"type", "silent"}}}, {"timeoutMs", 60}}).ok());
      // A request that timed out must not keep the host from ending gracefully.
      ASSERT_EQ(call(registry, "host_stop").value()["outcome"], "GracefulExit");
      // The bridge still exists at this point, so a stopped bridge may hold no thread or
      // descriptor of its own.
      EXPECT_TRUE(back_to(before)) << "fds " << before.fds << "→" << open_fds() << ", threads " << before.threads << "→"
                                   << threads() << ", children " << child_pids().size();
    }
    // A host left running when the bridge goes away is stopped with it.
    ASSERT_TRUE(call(registry, "host_start", json{{"mock", false}}).ok());
  }
  EXPECT_TRUE(back_to(before)) << "fds " << before.fds << "→" << open_fds() << ", threads " << before.threads << "→"
                               << threads() << ", children " << child_pids().size();
}

TEST(HostLeaks, BridgeGoingAwayEndsASleepingSupervisor) {
  RecordingSink sink;
  ScopedEnv env;
  ScratchInstall install;
  install.install_packaged();
  env.set("HOME", install.home.string());
  const Owned before = owned_at_start();
  {
    HostBridgeState state(sink, install.context());
    ASSERT_TRUE(spawn_host(state, false).ok());
    (void)send_request(state, json{{"type", "exit"}, {"code", 2}}, 2000);
    // The first status event shows that the supervisor has noticed the crash. Leaving the block
    // then destroys the bridge while the restart is still pending.
    ASSERT_TRUE(sink.wait_until([](auto& ev) {
      return std::any_of(ev.begin(), ev.end(), [](auto& e) { return e.name == "host-status"; });
    }));
  }
  // No restart happens after the bridge is gone.
  EXPECT_TRUE(back_to(before));
  // Gives a supervisor that survived the bridge time to act. The sink outlives the bridge, so a
  // late restart would add a second status to the one already awaited.
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(sink.named("host-status").size(), 1u);
  EXPECT_TRUE(child_pids().empty());
}

}  // namespace
}  // namespace tavro::testing
