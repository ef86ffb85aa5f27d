#include "app/shutdown.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavro {
namespace {

using json = nlohmann::json;

// Both kinds of emit land in one list and the target label is dropped, so tests check what was
// sent, not to whom.
struct RecordingSink : EventSink {
  std::vector<std::pair<std::string, json>> events;
  void emit_all(const std::string& event, const json& payload) override { events.emplace_back(event, payload); }
  void emit_to(const std::string&, const std::string& event, const json& payload) override {
    events.emplace_back(event, payload);
  }
};

// The report's text, parsed back with its member order kept.
nlohmann::ordered_json report_of(const json& payload) {
  const std::string message = payload.at("message");
  const std::string prefix = "ShutdownReport: ";
  // EXPECT is needed here: ASSERT returns without a value and does not compile in a function that
  // returns one.
  EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
  return nlohmann::ordered_json::parse(message.substr(prefix.size()));
}

// The steps capture this, so a Fixture must stay in place while they can run; those of a copy
// would still write to the original's list.
struct Fixture {
  std::vector<std::string> calls;
  ShutdownSteps steps;
  explicit Fixture(HostStock stock, json mcp_reply, json stop_result) {
    steps.take_host_stock = [this, stock]() -> Result<HostStock> {
      calls.push_back("stock");
      return stock;
    };
    steps.send_request = [this, mcp_reply](const json& command, std::uint64_t timeout) -> Result<json> {
      // Logs command and timeout as one string, for example {"type":"mcp/status"}/5000, so one
      // comparison covers both.
      calls.push_back(command.dump() + "/" + std::to_string(timeout));
      return mcp_reply;
    };
    steps.terminal_snapshot = [this]() -> Result<json> {
      calls.push_back("snapshot");
      return json::array({json{{"pty_id", "tavro-pty-1"}, {"pid", 42}}});
    };
    steps.close_all_terminals = [this] { calls.push_back("close-terminals"); };
    steps.stop_host = [this, stop_result]() -> Result<json> {
      calls.push_back("stop");
      return stop_result;
    };
    steps.close_window = [this] { calls.push_back("close-window"); };
  }
};

TEST(Shutdown, LiveHostRunsTheStepsInOrderAndReportsMembersInOrder) {
  ShutdownState state;
  RecordingSink sink;
  // The reply says success is false yet still lists a server; the report is expected to include
  // it.
  json mcp = {{"success", false}, {"data", {{"servers", json::array({{{"pid", 7}, {"serverId", "fs"}}})}}}};
  Fixture f(HostStock{true, 1234, 3}, mcp, json{{"stopped", true}, {"outcome", "GracefulExit"}});

  // The close decision comes first, as it does when a user closes the window; it must both hold
  // the window open and ask for the shutdown.
  ASSERT_EQ(decide_close_request(state), CloseDecision::prevent_and_start);
  run_shutdown(state, f.steps, sink);

  // The terminals are listed before they are closed, so that the report can still name them, and
  // the window closes only after the host has been stopped.
  EXPECT_EQ(f.calls, (std::vector<std::string>{"stock", R"x({"type":"mcp/status"}/5000)x", "snapshot", "close-terminals",
                                                "stop", "close-window"}));
  ASSERT_EQ(sink.events.size(), 1u);
  EXPECT_EQ(sink.events[0].first, "host-log");
  const json& payload = sink.events[0].second;
  EXPECT_EQ(payload.at("level"), "info");
  EXPECT_EQ(payload.at("pendingRequestCount"), 3);

  auto report = report_of(payload);
  std::vector<std::string> keys;
  for (auto& [key, _] : report.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"startedAt", "completedAt", "durationMs", "sidecarDisposition", "sidecarPid",
                                            "mcpChildren", "ptySessions", "transcriptFlushed", "cancelledRuns",
                                            "activeAgentRunsAtShutdown", "sidecarAlive"}));
  EXPECT_EQ(report["sidecarDisposition"], "graceful");
  EXPECT_EQ(report["sidecarPid"], 1234);
  // Follows the stock taken in the first step, so it is true even though the stop reply says that
  // the host has stopped.
  EXPECT_EQ(report["sidecarAlive"], true);
  // These entries keep the order kind, pid, id. The terminal entries below come from plain json
  // and are therefore sorted, with pid before pty_id.
  EXPECT_EQ(report["mcpChildren"].dump(), R"([{"kind":"mcp","pid":7,"id":"fs"}])");
  EXPECT_EQ(report["ptySessions"].dump(), R"([{"pid":42,"pty_id":"tavro-pty-1"}])");
  EXPECT_TRUE(report["transcriptFlushed"].is_null());
  std::regex stamp(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)");
  EXPECT_TRUE(std::regex_match(report["startedAt"].get<std::string>(), stamp));
  EXPECT_TRUE(std::regex_match(report["completedAt"].get<std::string>(), stamp));

  EXPECT_TRUE(state.completed.load());
  // Once completed is set, the next close request goes through; otherwise the window could never
  // close.
  EXPECT_EQ(decide_close_request(state), CloseDecision::allow);
}

TEST(Shutdown, WithoutAHostNeverAsksForMcpStatus) {
  ShutdownState state;
  RecordingSink sink;
  // A default HostStock means no host. The stop reply has no outcome, which makes the disposition
  // unknown.
  Fixture f(HostStock{}, json::object(), json{{"stopped", true}});
  run_shutdown(state, f.steps, sink);
  for (const auto& call : f.calls) EXPECT_EQ(call.find("mcp/status"), std::string::npos);
  auto report = report_of(sink.events.at(0).second);
  EXPECT_TRUE(report["sidecarPid"].is_null());
  EXPECT_EQ(report["sidecarAlive"], false);
  EXPECT_EQ(report["mcpChildren"].dump(), "[]");
  EXPECT_EQ(report["sidecarDisposition"], "unknown");
  EXPECT_EQ(sink.events[0].second.at("pendingRequestCount"), 0);
}

// Steps fail here in both ways, by returning an Error and by throwing. Neither may stop the
// sequence: the report falls back to unknown and empty lists, the window closes and the state is
// marked as completed.
TEST(Shutdown, FailingAndThrowingStepsStillProduceAReportAndClose) {
  ShutdownState state;
  RecordingSink sink;
  bool closed = false;
  ShutdownSteps steps;
  steps.take_host_stock = []() -> Result<HostStock> { throw std::runtime_error("boom"); };
  steps.send_request = [](const json&, std::uint64_t) -> Result<json> { return Error{"timed out"}; };
  steps.terminal_snapshot = []() -> Result<json> { return Error{"pty state lock poisoned while collecting shutdown snapshot"}; };
  steps.close_all_terminals = [] { throw std::runtime_error("close failed"); };
  steps.stop_host = []() -> Result<json> { return Error{"lock host stdin for shutdown: poisoned"}; };
  steps.close_window = [&] { closed = true; };
  run_shutdown(state, steps, sink);
  auto report = report_of(sink.events.at(0).second);
  EXPECT_EQ(report["sidecarDisposition"], "unknown");
  EXPECT_EQ(report["ptySessions"].dump(), "[]");
  EXPECT_TRUE(closed);
  EXPECT_TRUE(state.completed.load());
}

// Only the first request starts the work. Repeated clicks while it runs are held back without
// starting a second shutdown, until completed lets the close through.
TEST(Shutdown, CloseRequestsWhileRunningStartNothing) {
  ShutdownState state;
  EXPECT_EQ(decide_close_request(state), CloseDecision::prevent_and_start);
  EXPECT_EQ(decide_close_request(state), CloseDecision::prevent);
  EXPECT_EQ(decide_close_request(state), CloseDecision::prevent);
  state.completed = true;
  EXPECT_EQ(decide_close_request(state), CloseDecision::allow);
}

// Closing the pet overlay (Alt+F4 under a window manager) used to run the
// shutdown: the host stopped and every window closed. Only the main window's
// close does; any other closes alone, before and after the main one asked.
TEST(Shutdown, OnlyTheMainWindowsCloseRunsTheShutdown) {
  ShutdownState state;
  EXPECT_EQ(decide_close_request(state, "pet-overlay"), CloseDecision::allow);
  EXPECT_EQ(decide_close_request(state, "some-other-window"), CloseDecision::allow);
  // Closing another window must leave the state untouched, or the main window's later request
  // would be taken for a repeat and the shutdown would never start.
  EXPECT_FALSE(state.started.load());
  EXPECT_EQ(decide_close_request(state, "main"), CloseDecision::prevent_and_start);
  EXPECT_EQ(decide_close_request(state, "pet-overlay"), CloseDecision::allow);
  EXPECT_EQ(decide_close_request(state, "main"), CloseDecision::prevent);
}

// Three outcome names are known. A missing outcome, an unfamiliar one, one that is not a string
// and a failed stop all end as unknown.
TEST(Shutdown, DispositionMapping) {
  struct Case {
    Result<json> stop;
    const char* expected;
  };
  const Case cases[] = {
      {json{{"stopped", true}, {"outcome", "GracefulExit"}}, "graceful"},
      {json{{"stopped", true}, {"outcome", "AbnormalExit"}}, "abnormal"},
      {json{{"stopped", true}, {"outcome", "ForcedKill"}}, "forced"},
      {json{{"stopped", true}}, "unknown"},
      {json{{"stopped", true}, {"outcome", "Something"}}, "unknown"},
      {json{{"outcome", 3}}, "unknown"},
      {Error{"reap host process: gone"}, "unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(disposition_from_stop(c.stop), c.expected);
}

TEST(Shutdown, McpChildrenFromReply) {
  struct Case {
    json reply;
    const char* expected;
  };
  // The pid 4294967297 is 2^32 + 1 and is cut to its low 32 bits, which gives 1. Entries that
  // can't be read, such as the bare 5 or the pid 1.5, stay in the list with null fields, so the
  // count of servers is kept. A reply without a servers array gives an empty list.
  const Case cases[] = {
      {json{{"data", {{"servers", json::array({{{"pid", 4294967297LL}, {"serverId", "a"}}, 5, {{"pid", 1.5}}})}}}},
       R"([{"kind":"mcp","pid":1,"id":"a"},{"kind":"mcp","pid":null,"id":null},{"kind":"mcp","pid":null,"id":null}])"},
      {json{{"data", {{"servers", "none"}}}}, "[]"},
      {json{{"data", json::array()}}, "[]"},
      {json::array(), "[]"},
      {json{{"success", true}}, "[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(mcp_children_from_reply(c.reply).dump(), c.expected) << c.reply.dump();
}

TEST(Shutdown, UtcFormatIsWholeSeconds) {
  using namespace std::chrono;
  // The 999 milliseconds are cut off, not rounded, so the seconds stay at 20.
  auto t = system_clock::time_point{seconds{1700000000} + milliseconds{999}};
  EXPECT_EQ(format_utc_seconds(t), "2023-11-14T22:13:20Z");
}

}  // namespace
}  // namespace tavro
