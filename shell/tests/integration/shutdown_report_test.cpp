// The shutdown coordinator over a real host bridge and real terminals: the
// report it writes for each way a host can end, and what is left afterwards.
#include <signal.h>

#include <cerrno>
#include <set>

#include "host_fixture.hpp"
#include "app/shutdown.hpp"
#include "pty_host/pty_host.hpp"

namespace tavro::testing {
namespace {

struct ReportCase {
  const char* name;
  bool start_host;
  const char* on_stdin_close;  // what the host does when its stdin closes
  bool mcp_silent;             // the host never answers "mcp/status"
  const char* disposition;
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

// The coordinator's steps over the real states, as the app wires them.
ShutdownSteps real_steps(HostBridgeState& host, PtyHostState& terminals, std::atomic<int>& window_closes) {
  ShutdownSteps steps;
  steps.take_host_stock = [&host]() -> Result<HostStock> {
    const auto stock = take_host_stock(host);
    return HostStock{stock.alive, stock.pid, stock.pending_count};
  };
  steps.send_request = [&host](const json& command, std::uint64_t timeout_ms) {
    return send_request(host, command, timeout_ms);
  };
  steps.terminal_snapshot = [&terminals] { return pty_shutdown_snapshot(terminals); };
  steps.close_all_terminals = [&terminals] { (void)pty_close_all(terminals); };
  steps.stop_host = [&host] { return host_stop(host); };
  steps.close_window = [&window_closes] { ++window_closes; };
  return steps;
}

bool process_exists(std::int64_t pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH; }

class ShutdownReport : public HostBridgeTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(ShutdownReport, ReportsTheHostTheTerminalsAndLeavesNothingRunning) {
  const ReportCase& c = GetParam();
  env.set("TAVRO_TEST_HOST_ON_STDIN_CLOSE", std::string(c.on_stdin_close));
  env.set("TAVRO_TEST_HOST_MCP_STATUS", c.mcp_silent ? std::optional<std::string>("silent") : std::nullopt);
  env.set("SHELL", "/bin/sh");
  HostBridgeState& host = packaged_bridge();
  std::optional<std::int64_t> host_pid_at_start;
  if (c.start_host) {
    ASSERT_TRUE(spawn_host(host, false).ok());
    host_pid_at_start = host_pid(*current());
  }

  PtyHostState terminals;
  const HostRequester requester = [&host](const json& command, std::chrono::milliseconds limit) {
    return send_request(host, command, static_cast<std::uint64_t>(limit.count()));
  };
  std::map<std::string, std::uint32_t> shells;  // PTY id → shell pid
  for (int i = 0; i < 2; ++i) {
    auto opened = pty_open(terminals, sink, requester, {.cwd = install.root.string()});
    ASSERT_TRUE(opened.ok()) << opened.error();
    auto snapshot = pty_shutdown_snapshot(terminals).value();
    for (const auto& entry : snapshot) {
      if (entry["id"] == opened.value()) shells[opened.value()] = entry["direct_child_pid"].get<std::uint32_t>();
    }
  }
  ASSERT_EQ(shells.size(), 2u);

  // A request the host never answers is still waiting when the shutdown starts.
  std::future<Result<json>> waiter;
  if (c.start_host) {
    waiter = std::async(std::launch::async, [&] { return send_request(host, json{{"type", "silent"}, {"id", "w-1"}}, 0); });
    ASSERT_TRUE(eventually([&] { return pending_count(*current()) == 1; }));
  }

  ShutdownState shutdown;
  std::atomic<int> window_closes{0};
  ASSERT_EQ(decide_close_request(shutdown), CloseDecision::prevent_and_start);
  const json payload = run_shutdown(shutdown, real_steps(host, terminals, window_closes), sink);

  // Exactly one report reached the pages, and it is the one returned.
  std::vector<json> reports;
  for (const auto& e : sink.named("host-log")) {
    if (e.payload["message"].get<std::string>().rfind("ShutdownReport: ", 0) == 0) reports.push_back(e.payload);
  }
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], payload);
  EXPECT_EQ(payload["level"], "info");
  EXPECT_EQ(payload["pendingRequestCount"], c.start_host ? 1 : 0);

  const auto report = nlohmann::ordered_json::parse(payload["message"].get<std::string>().substr(16));
  std::vector<std::string> keys;
  for (const auto& [key, _] : report.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"startedAt", "completedAt", "durationMs", "sidecarDisposition", "sidecarPid",
                                            "mcpChildren", "ptySessions", "transcriptFlushed", "cancelledRuns",
                                            "activeAgentRunsAtShutdown", "sidecarAlive"}));
  EXPECT_EQ(report["sidecarDisposition"], c.disposition);
  EXPECT_EQ(report["sidecarAlive"], c.start_host);
  EXPECT_EQ(report["sidecarPid"],
            host_pid_at_start ? nlohmann::ordered_json(*host_pid_at_start) : nlohmann::ordered_json(nullptr));
  for (const char* always_null : {"transcriptFlushed", "cancelledRuns", "activeAgentRunsAtShutdown"}) {
    EXPECT_TRUE(report[always_null].is_null()) << always_null;
  }

  const std::uint64_t duration = report["durationMs"];
  if (c.start_host && !c.mcp_silent) {
    EXPECT_EQ(report["mcpChildren"].dump(),
              R"([{"kind":"mcp","pid":4242,"id":"files"},{"kind":"mcp","pid":null,"id":"search"}])");
  } else {
    EXPECT_EQ(report["mcpChildren"].dump(), "[]");
  }
  // The silent host holds the shutdown for the whole "mcp/status" limit; a
  // host that ignores its closed stdin for the whole grace period.
  if (c.mcp_silent) {
    EXPECT_GE(duration, kMcpStatusTimeoutMs);
  }
  if (std::string(c.disposition) == "forced") {
    EXPECT_GE(duration, 750u);
  }

  // Both terminals are listed as they were before the close-all.
  std::set<std::string> listed;
  for (const auto& entry : report["ptySessions"]) {
    const std::string id = entry["id"];
    listed.insert(id);
    const std::uint32_t shell = shells.count(id) ? shells[id] : 0;
    EXPECT_EQ(entry.dump(), "{\"direct_child_pid\":" + std::to_string(shell) + ",\"id\":\"" + id +
                                "\",\"kind\":\"pty\",\"platform\":{\"os\":\"linux\",\"unix_process_group_leader_"
                                "supported\":true},\"unix_process_group_leader\":" +
                                std::to_string(shell) + "}");
  }
  EXPECT_EQ(listed.size(), 2u);

  // Afterwards: terminals closed without a `pty_exit`, shells and host gone.
  EXPECT_EQ(pty_shutdown_snapshot(terminals).value(), json::array());
  for (const auto& [id, shell] : shells) {
    EXPECT_FALSE(process_exists(shell)) << "shell of " << id;
  }
  EXPECT_TRUE(sink.named("pty_exit").empty());
  EXPECT_EQ(host_is_running(host).value(), false);
  if (host_pid_at_start) {
    EXPECT_FALSE(process_exists(*host_pid_at_start));
  }
  EXPECT_TRUE(child_pids().empty());
  if (waiter.valid()) {
    EXPECT_EQ(waiter.wait_for(2s), std::future_status::ready);
  }
  // No supervisor woke up for the host that was stopped on purpose.
  std::this_thread::sleep_for(600ms);
  EXPECT_TRUE(statuses().empty());

  EXPECT_EQ(window_closes.load(), 1);
  EXPECT_EQ(decide_close_request(shutdown), CloseDecision::allow);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, ShutdownReport,
    ::testing::Values(ReportCase{"graceful", true, "exit0", false, "graceful"},
                      ReportCase{"exits_with_3", true, "exit3", false, "abnormal"},
                      ReportCase{"dies_by_signal", true, "kill", false, "abnormal"},
                      ReportCase{"ignores_stdin_close", true, "ignore", false, "forced"},
                      ReportCase{"never_answers_mcp_status", true, "exit0", true, "graceful"},
                      ReportCase{"no_host", false, "exit0", false, "unknown"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavro::testing
