// A host that misbehaves on its streams: stops reading its input, leaves
// helpers behind when it ends, writes endless or broken lines.
#include <signal.h>

#include "host_fixture.hpp"
#include "lib/json_line.hpp"

namespace tavro::testing {
namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

bool process_gone(int pid) {
  // A zombie counts as gone: it runs nothing.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  return text.empty() || (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z');
}

class HostStreamsTest : public HostBridgeTest {
 public:
  void SetUp() override {
    HostBridgeTest::SetUp();
    packaged_bridge();
    ASSERT_TRUE(call(registry, "host_start", json{{"mock", false}}).ok());
  }

  std::future<Result<json>> request_async(json command, std::uint64_t timeout_ms) {
    return std::async(std::launch::async, [this, command = std::move(command), timeout_ms] {
      return call(registry, "host_request", json{{"command", command}, {"timeoutMs", timeout_ms}}, 10s);
    });
  }
};

TEST_F(HostStreamsTest, AHostThatStopsReadingFailsEachWriteAtItsOwnLimitAndStillStops) {
  request(json{{"type", "stop-reading"}});
  const std::string big(1 << 20, 'x');
  const auto start = Clock::now();
  // One fills the pipe and stalls part-way; the other waits for its turn
  // (whichever came first). Each ends at its own limit with what held it.
  auto first = request_async(json{{"type", "echo"}, {"id", "big-1"}, {"pad", big}}, 400);
  auto second = request_async(json{{"type", "echo"}, {"id", "big-2"}, {"pad", big}}, 700);
  const std::string writing = "writing: the host is not reading its input";
  const std::string waiting = "waiting to write: another request is stuck writing to the host";
  const Result<json> first_result = first.get();
  const Result<json> second_result = second.get();
  ASSERT_FALSE(first_result.ok());
  ASSERT_FALSE(second_result.ok());
  const std::string first_text = "host request timed out after 400ms ";
  const std::string second_text = "host request timed out after 700ms ";
  const std::vector<std::string> either_order[] = {
      {first_text + writing + " (id=big-1)", second_text + writing + " (id=big-2)"},
      {first_text + waiting + " (id=big-1)", second_text + writing + " (id=big-2)"},
  };
  const std::vector<std::string> got = {first_result.error(), second_result.error()};
  EXPECT_TRUE(got == either_order[0] || got == either_order[1]) << got[0] << "\n" << got[1];
  EXPECT_LT(since(start), 4s);

  // A request without a limit is stuck writing; a stop still ends the host and that request.
  auto unlimited = request_async(json{{"type", "echo"}, {"id", "big-3"}, {"pad", big}}, 0);
  ASSERT_TRUE(eventually([&] { return current() && pending_count(*current()) >= 1; }));
  std::this_thread::sleep_for(100ms);
  const auto stop_started = Clock::now();
  const Result<json> stopped = call(registry, "host_stop", json::object(), 5s);
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  EXPECT_EQ(stopped.value()["outcome"], "ForcedKill");
  EXPECT_LT(since(stop_started), 5s);
  const Result<json> unlimited_result = unlimited.get();
  ASSERT_FALSE(unlimited_result.ok());
  // Stopped while writing, or (on a slow machine) before its write began.
  const std::string& ended = unlimited_result.error();
  EXPECT_TRUE(ended == "host process is stopping (id=big-3)" || ended == "host process stdin is closed") << ended;
}

TEST_F(HostStreamsTest, ALineCutByItsDeadlineIsFinishedBeforeTheNextOne) {
  // The host reads again after a pause: the cut line arrives whole, and the
  // next request on the same stream is answered.
  request(json{{"type", "late"}, {"delayMs", 0}});
  auto paused = request_async(json{{"type", "sleep-reading"}, {"ms", 600}}, 5000);
  std::this_thread::sleep_for(100ms);
  const std::string big(1 << 20, 'y');
  const Result<json> cut = call(registry, "host_request",
                                json{{"command", {{"type", "echo"}, {"id", "cut"}, {"pad", big}}}, {"timeoutMs", 200}});
  ASSERT_FALSE(cut.ok());
  ASSERT_TRUE(paused.get().ok());
  const json echoed = request(json{{"type", "echo"}, {"id", "after"}});
  EXPECT_EQ(echoed["data"]["command"]["id"], "after");
  // The host saw the cut line whole (it parsed as JSON) rather than glued to the next.
  const json seen = request(json{{"type", "seen-ids"}});
  EXPECT_EQ(seen["data"]["ids"], json::array({"cut"})) << seen.dump();
}

TEST_F(HostStreamsTest, HelpersOfAHostThatExitsCleanlyEndWithIt) {
  const json spawned = request(json{{"type", "spawn-child"}});
  const int helper = spawned["data"]["childPid"];
  ASSERT_GT(helper, 0);
  ASSERT_FALSE(process_gone(helper));
  const Result<json> stopped = call(registry, "host_stop");
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  EXPECT_EQ(stopped.value()["outcome"], "GracefulExit");
  EXPECT_TRUE(eventually([&] { return process_gone(helper); }, 2s)) << "helper " << helper << " survived";
  if (!process_gone(helper)) ::kill(helper, SIGKILL);
}

TEST_F(HostStreamsTest, TeardownEndsTheHostItsHelpersAndEveryReaderPromptly) {
  const json spawned = request(json{{"type", "spawn-child"}});
  const int helper = spawned["data"]["childPid"];
  const auto start = Clock::now();
  state.reset();
  EXPECT_LT(since(start), 5s);
  // The kill is delivered asynchronously.
  EXPECT_TRUE(eventually([&] { return process_gone(helper); }, 2s));
  if (!process_gone(helper)) ::kill(helper, SIGKILL);
  // Nothing emits after the bridge went away.
  const std::size_t events = sink.events().size();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(sink.events().size(), events);
}

TEST_F(HostStreamsTest, HostLogTextIsBoundedAndValidUtf8) {
  // A parse error quoting one byte of a three-byte character; a megabyte of junk.
  request(json{{"type", "lines"}, {"lines", {"tru\xE4\xB8\xAD", std::string(1 << 20, '!')}}});
  ASSERT_TRUE(sink.wait_until([](const std::vector<Event>& events) {
    int invalid = 0;
    for (const auto& e : events) {
      if (e.name == "host-log" && e.payload["message"].get<std::string>().rfind("invalid host JSON line", 0) == 0) ++invalid;
    }
    return invalid == 2;
  }));
  for (const std::string& message : sink.log_messages("warn")) {
    EXPECT_TRUE(json_line::is_valid_utf8(message)) << message;
    EXPECT_LT(message.size(), 2048u);
  }
  // The host is still heard after both.
  EXPECT_EQ(request(json{{"type", "echo"}, {"id", "still"}})["data"]["command"]["id"], "still");
}

}  // namespace
}  // namespace tavro::testing
