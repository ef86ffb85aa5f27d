// Starting the host: tiers, program, arguments, environment, start answers.
#include "host_fixture.hpp"

namespace tavro::testing {
namespace {

using LaunchTest = HostBridgeTest;

// Asks the running host to describe itself and returns the reply's `data`: argv, cwd, env and
// extraFds as the child process sees them. A failed request is already recorded as a test failure
// by request(), and this then returns null.
json whoami(HostBridgeTest& t) { return t.request(json{{"type", "whoami"}})["data"]; }

TEST_F(LaunchTest, StartIsIdempotentAndReportsThisCallsMockFlag) {
  packaged_bridge();
  auto first = call(registry, "host_start", json{{"mock", false}});
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first.value(), (json{{"started", true}, {"mock", false}}));

  auto second = call(registry, "host_start", json{{"mock", true}});
  ASSERT_TRUE(second.ok()) << second.error();
  // The reply echoes the flag of this call, true, although the host was started with false, so it
  // says nothing about the mode the host runs in.
  EXPECT_EQ(second.value(), (json{{"alreadyRunning", true}, {"mock", true}}));
  // The running host keeps the mode it was started with.
  const json self = whoami(*this);
  EXPECT_EQ(self["env"]["TAVRO_MOCK"], "0");
  EXPECT_EQ(std::count(self["argv"].begin(), self["argv"].end(), "--mock"), 0);
  // A start that finds a host running must leave the stored flag alone too.
  EXPECT_FALSE(state->shared().last_mock.load());

  // Without this stop the next start would answer alreadyRunning again and the mock mode would
  // never reach a host.
  ASSERT_TRUE(call(registry, "host_stop").ok());
  ASSERT_EQ(call(registry, "host_start", json{{"mock", true}}).value(), (json{{"started", true}, {"mock", true}}));
  const json mocked = whoami(*this);
  EXPECT_EQ(mocked["env"]["TAVRO_MOCK"], "1");
  EXPECT_EQ(mocked["argv"].back(), "--mock");
  EXPECT_TRUE(state->shared().last_mock.load());
}

TEST_F(LaunchTest, ConcurrentStartsSpawnOnce) {
  // call() blocks until its reply arrives, so each start needs a thread of its own for the two to
  // overlap.
  packaged_bridge();
  auto a = std::async(std::launch::async, [&] { return call(registry, "host_start", json{{"mock", false}}); });
  auto b = std::async(std::launch::async, [&] { return call(registry, "host_start", json{{"mock", false}}); });
  const json ra = a.get().value();
  const json rb = b.get().value();
  // contains() gives a bool, so the sum counts replies: 1 + 0 passes, while two spawns would give
  // 2.
  EXPECT_EQ(ra.contains("started") + rb.contains("started"), 1) << ra << rb;
  EXPECT_EQ(ra.contains("alreadyRunning") + rb.contains("alreadyRunning"), 1) << ra << rb;
  // The replies alone could hide a second spawn, so the spawn log lines are counted as well. rfind
  // with position 0 is a prefix test, and its bool adds 0 or 1.
  int spawn_logs = 0;
  for (const auto& m : sink.log_messages("info")) spawn_logs += m.rfind("host spawn tier=", 0) == 0;
  EXPECT_EQ(spawn_logs, 1);
}

TEST_F(LaunchTest, MissingMockStartsNothing) {
  packaged_bridge();
  auto result = call(registry, "host_start", json::object());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "command host_start missing required key mock");
  EXPECT_EQ(call(registry, "host_is_running").value(), json(false));
  // The missing key is refused before the bridge emits even a log line, so the sink stays empty.
  EXPECT_TRUE(sink.events().empty());
}

TEST_F(LaunchTest, PackagedTierCommandLineAndEnvironment) {
  install.install_packaged();
  // Both folders appear in the expected environment below, as TAVRO_BUNDLED_ASSETS_ROOT and
  // NODE_PATH.
  fs::create_directories(install.resource_dir / "host" / "bundled-assets");
  fs::create_directories(install.resource_dir / "host" / "node_modules");
  env.set("TAVRO_ROOT", "/somewhere/else");  // overridden by the profile folder in this tier
  bridge();
  ASSERT_TRUE(call(registry, "host_start", json{{"mock", false}}).ok());

  // The bridge reports resolved paths, so the expected ones start from the canonical folder. The
  // sidecar's name is appended afterwards because tavro-host is itself a symlink, and resolving it
  // would give the test host's path instead.
  const fs::path res = fs::canonical(install.resource_dir);
  const fs::path script = res / "host" / "host-serve.mjs";
  const json self = whoami(*this);
  EXPECT_EQ(self["argv"], (json{(res / "tavro-host").string(), script.string(), "host", "serve", "--mode", "sdk"}));
  EXPECT_EQ(self["cwd"], (res / "host").string());
  const std::string data_root = (install.home / ".tavro").string();
  // The whole object is compared, so an extra variable in the host's report fails the test just as
  // a missing one does.
  EXPECT_EQ(self["env"], (json{{"TAVRO_ROOT", data_root},
                               {"PLAYWRIGHT_BROWSERS_PATH", data_root + "/playwright"},
                               {"TAVRO_DESKTOP_BUNDLED", "1"},
                               {"TAVRO_MOCK", "0"},
                               {"TAVRO_BUNDLED_ASSETS_ROOT", (res / "host" / "bundled-assets").string()},
                               {"NODE_PATH", (res / "host" / "node_modules").string()}}));
  // Nothing of ours beyond the three streams reaches the host.
  EXPECT_EQ(self["extraFds"], 0);
  EXPECT_TRUE(sink.has_log("info", "host spawn tier=Packaged program=" + (res / "tavro-host").string() + " args=" +
                                       script.string() + " host serve --mode sdk cwd=" + (res / "host").string()));
}

// `name` becomes the suffix of the test's name, so it may hold only letters, digits and
// underscores. `tier` must match the word in the spawn log exactly.
struct TierCase {
  const char* name;
  std::size_t script_bytes;
  const char* tier;
};


class TierChoiceTest : public HostBridgeTest, public ::testing::WithParamInterface<TierCase> {};

TEST_P(TierChoiceTest, StubScriptFallsBackToDev) {
  // Both tiers are installed, which leaves the script's size as the only thing that decides
  // between them.
  install.install_packaged(GetParam().script_bytes);
  install.install_pnpm();
  bridge();
  ASSERT_TRUE(call(registry, "host_start", json{{"mock", false}}).ok());
  const json self = whoami(*this);
  // A std::string makes the comparison below compare text; two `const char*` would compare
  // addresses.
  const std::string tier = GetParam().tier;
  if (tier == "Dev") {
    // The program keeps the path as spelled in PATH, while the working directory is the resolved
    // repository root.
    EXPECT_EQ(self["argv"], (json{(install.bin_dir / "pnpm").string(), "--filter", "@tavro/cli", "exec", "tsx",
                                  "src/index.ts", "host", "serve", "--mode", "sdk"}));
    EXPECT_EQ(self["cwd"], fs::canonical(install.repo_root).string());
    EXPECT_FALSE(self["env"].contains("TAVRO_DESKTOP_BUNDLED"));
  } else {
    EXPECT_EQ(self["env"]["TAVRO_DESKTOP_BUNDLED"], "1");
  }
  bool logged = false;
  // The space after the tier ends the word, so a longer tier name could not match.
  for (const auto& m : sink.log_messages("info")) logged |= m.rfind("host spawn tier=" + tier + " ", 0) == 0;
  EXPECT_TRUE(logged);
}

// The two sizes sit on either side of the limit: 199 bytes still counts as a stub, 200 is accepted
// as a real script.
INSTANTIATE_TEST_SUITE_P(Launch, TierChoiceTest,
                         ::testing::Values(TierCase{"script_of_199_bytes", 199, "Dev"},
                                           TierCase{"script_of_200_bytes", 200, "Packaged"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LaunchTest, DevTierPassesTheShellsOwnDataRoot) {
  install.install_pnpm();
  env.set("TAVRO_ROOT", "/custom/root");
  // The surrounding spaces are trimmed, and the value reaches the host under the name
  // PLAYWRIGHT_BROWSERS_PATH.
  env.set("TAVRO_PLAYWRIGHT_BROWSERS_PATH", "  /browsers  ");
  bridge();
  ASSERT_TRUE(call(registry, "host_start", json{{"mock", true}}).ok());
  const json self = whoami(*this);
  EXPECT_EQ(self["env"], (json{{"TAVRO_ROOT", "/custom/root"},
                               {"PLAYWRIGHT_BROWSERS_PATH", "/browsers"},
                               {"TAVRO_MOCK", "1"}}));
}

TEST_F(LaunchTest, DevTierFindsPnpmInTheFirstPathEntryThatHasIt) {
  install.install_pnpm();
  const fs::path dir_named_pnpm = install.root / "first";
  fs::create_directories(dir_named_pnpm / "pnpm");  // a directory is skipped
  // The first entry does contain something called pnpm, so a lookup by name alone would stop
  // there. argv[0] shows which entry was used.
  env.set("PATH", dir_named_pnpm.string() + ":" + install.bin_dir.string());
  bridge();
  ASSERT_TRUE(call(registry, "host_start", json{{"mock", false}}).ok());
  EXPECT_EQ(whoami(*this)["argv"][0], (install.bin_dir / "pnpm").string());
}

TEST_F(LaunchTest, DevTierFailures) {
  bridge();
  // No pnpm anywhere: the bare word is left to the system and fails there.
  env.set("PATH", (install.root / "empty").string());
  auto no_pnpm = call(registry, "host_start", json{{"mock", false}});
  ASSERT_FALSE(no_pnpm.ok());
  EXPECT_EQ(no_pnpm.error(),
            "failed to spawn host serve via `pnpm` (tier=Dev): No such file or directory (os error 2). "
            "Dev requires pnpm/tsx on PATH; packaged builds need the host sidecar.");
  // A failed spawn must not leave a process object behind as the current host.
  EXPECT_EQ(current(), nullptr);

  // The registered commands were given a reference to the old state, so the registry is emptied
  // before the second bridge registers its own.
  HostBridgeTest::state.reset();
  registry = CommandRegistry();
  bridge([&](HostLaunchContext& launch) { launch.repo_root = install.root / "missing"; });
  auto no_root = call(registry, "host_start", json{{"mock", false}});
  ASSERT_FALSE(no_root.ok());
  // PATH still offers no pnpm, yet the error is about the root: the folder is resolved before the
  // spawn is tried.
  EXPECT_EQ(no_root.error(), "resolve repo root: No such file or directory (os error 2)");
}

TEST_F(LaunchTest, HomeFallbackOfPnpm) {
  const fs::path home_pnpm = install.home / ".local" / "share" / "pnpm";
  fs::create_directories(home_pnpm);
  fs::create_symlink(test_host_path(), home_pnpm / "pnpm");
  // PATH must offer no pnpm here, otherwise the copy under HOME would not be needed and the
  // fallback would go untested.
  env.set("PATH", (install.root / "empty").string());
  bridge();
  ASSERT_TRUE(call(registry, "host_start", json{{"mock", false}}).ok());
  EXPECT_EQ(whoami(*this)["argv"][0], (home_pnpm / "pnpm").string());
}

}  // namespace
}  // namespace tavro::testing
