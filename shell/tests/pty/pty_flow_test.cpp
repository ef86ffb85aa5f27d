// Output flow control: a terminal whose output the page has not acknowledged
// pauses, resumes once the page catches up, and loses or reorders nothing.
#include <algorithm>
#include <future>
#include <sstream>

#include "pty_host/commands.hpp"
#include "pty_host/output_window.hpp"
#include "pty_test_support.hpp"

namespace tavro::test {
namespace {

using pty_detail::OutputWindow;

TEST(OutputWindowTest, PausesAboveTheHighMarkAndResumesAtTheLowOne) {
  OutputWindow window(true, 100, 10);
  window.sent(100);
  EXPECT_FALSE(window.paused()) << "exactly the high mark is still room";
  EXPECT_EQ(window.sent(1), 101u);
  EXPECT_TRUE(window.paused());
  window.acknowledge(90);  // 11 left: above the low mark
  EXPECT_TRUE(window.paused());
  window.acknowledge(50);  // older than an earlier acknowledgement: ignored
  EXPECT_EQ(window.unacknowledged(), 11u);
  window.acknowledge(91);
  EXPECT_FALSE(window.paused());
  window.acknowledge(1'000'000);  // past what was sent: counts as all of it
  EXPECT_EQ(window.unacknowledged(), 0u);
  EXPECT_TRUE(window.wait_for_room());

  OutputWindow unacknowledged(false, 100, 10);
  unacknowledged.sent(10'000);
  EXPECT_FALSE(unacknowledged.paused()) << "a page that does not acknowledge is never paused";
}

TEST(OutputWindowTest, AFloodResumesWhileThePageStillHasAnEventToDraw) {
  // A flood sends full events until the window pauses; the page then
  // acknowledges each event as it finishes drawing it.
  OutputWindow window(true);
  std::vector<std::uint64_t> ends;
  while (!window.paused()) ends.push_back(window.sent(pty_detail::k_max_event_bytes));
  std::size_t drawn = 0;
  while (window.paused() && drawn < ends.size()) window.acknowledge(ends[drawn++]);
  EXPECT_FALSE(window.paused());
  EXPECT_LT(drawn, ends.size()) << "the reader resumed only once the page had nothing left to draw";
}

TEST(OutputWindowTest, ClosingWakesAPausedReader) {
  OutputWindow window(true, 10, 1);
  window.sent(11);
  auto waiting = std::async(std::launch::async, [&] { return window.wait_for_room(); });
  EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
  window.close();
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(waiting.get());
}

class PtyFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("SHELL", "/bin/sh", 1);
    register_pty_commands(registry, state, sink, host.requester());
  }
  void TearDown() override { EXPECT_TRUE(pty_close_all(state).ok()); }

  Result<json> call(const std::string& name, json args) {
    auto answer = std::make_shared<std::promise<Result<json>>>();
    auto future = answer->get_future();
    registry.dispatch({name, std::move(args), "main"}, [answer](Result<json> r) { answer->set_value(std::move(r)); });
    if (future.wait_for(20s) != std::future_status::ready) return Error{"no reply"};
    return future.get();
  }

  // The "end" of the last chunk emitted for `id`, and the output's size.
  std::pair<std::uint64_t, std::size_t> progress(const std::string& id) {
    std::uint64_t end = 0;
    std::size_t size = 0;
    for (const auto& e : sink.events()) {
      if (e.name != "pty_data" || e.payload.at("pty_id") != id) continue;
      end = e.payload.at("end").get<std::uint64_t>();
      size += e.payload.at("data").get<std::string>().size();
    }
    return {end, size};
  }

  // Waits until the output of `id` stops growing and answers its size.
  std::size_t settled_size(const std::string& id) {
    std::size_t last = progress(id).second;
    for (;;) {
      std::this_thread::sleep_for(300ms);
      const std::size_t now = progress(id).second;
      if (now == last) return now;
      last = now;
    }
  }

  ScriptedHost host{no_host()};
  RecordingSink sink;
  PtyHostState state;
  CommandRegistry registry;
  TempDir dir;
};

TEST_F(PtyFlowTest, AFloodWaitsForThePageAndArrivesWholeAndInOrder) {
  auto opened = call("pty_open", {{"cwd", dir.str()}, {"ackOutput", true}});
  ASSERT_TRUE(opened.ok()) << opened.error();
  const std::string id = opened.value().at("pty_id");
  ASSERT_TRUE(call("pty_write", {{"ptyId", id}, {"data", "stty -echo; seq 1 200000; echo flood-''done\n"}}).ok());

  // Nobody acknowledges: the reader stops a little past the high mark.
  const std::size_t stalled = settled_size(id);
  EXPECT_GT(stalled, pty_detail::k_ack_high_watermark);
  EXPECT_LE(stalled, pty_detail::k_ack_high_watermark + pty_detail::k_max_event_bytes);
  EXPECT_EQ(sink.output(id).find("flood-done"), std::string::npos);

  // Typed while paused: it waits in the terminal and runs after the flood.
  ASSERT_TRUE(call("pty_write", {{"ptyId", id}, {"data", "echo typed-''after\n"}}).ok());

  // The page catches up as it draws, in steps smaller than the low mark.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  std::uint64_t acked = 0;
  while (sink.output(id).find("typed-after") == std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "output stalled at " << progress(id).second;
    const auto [end, size] = progress(id);
    EXPECT_EQ(end, size) << "each chunk's end counts the bytes sent so far";
    if (end > acked) {
      ASSERT_TRUE(call("pty_ack", {{"ptyId", id}, {"upTo", end}}).ok());
      acked = end;
    }
    std::this_thread::sleep_for(2ms);
  }

  std::istringstream lines(sink.output(id));
  std::string line;
  int expected = 1;
  while (std::getline(lines, line) && expected <= 200000) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The shell's first prompt may land in front of the first number.
    if (line == std::to_string(expected) || (expected == 1 && line.ends_with(" 1"))) ++expected;
  }
  EXPECT_EQ(expected, 200001) << "every number, in order; output starts " << json(sink.output(id).substr(0, 200)).dump();
  const std::string out = sink.output(id);
  EXPECT_LT(out.find("flood-done"), out.find("typed-after"));

  // The flood is gathered into events of many terminal reads (a read gives at most 4 KiB).
  std::size_t largest = 0;
  for (const auto& e : sink.events())
    if (e.name == "pty_data" && e.payload.at("pty_id") == id)
      largest = std::max(largest, e.payload.at("data").get<std::string>().size());
  EXPECT_GT(largest, 16u * 1024);
  EXPECT_LE(largest, pty_detail::k_max_event_bytes);
}

TEST_F(PtyFlowTest, ClosingAPausedTerminalDoesNotWaitForThePage) {
  auto opened = call("pty_open", {{"cwd", dir.str()}, {"ackOutput", true}});
  ASSERT_TRUE(opened.ok()) << opened.error();
  const std::string id = opened.value().at("pty_id");
  ASSERT_TRUE(call("pty_write", {{"ptyId", id}, {"data", "yes\n"}}).ok());
  settled_size(id);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(call("pty_close", {{"ptyId", id}}).ok());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

  auto unknown = call("pty_ack", {{"ptyId", id}, {"upTo", 1}});
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "unknown pty: " + id);
  auto bad = call("pty_ack", {{"ptyId", id}, {"upTo", -1}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().rfind("invalid args `upTo` for command `pty_ack`: ", 0), 0u) << bad.error();
}

}  // namespace
}  // namespace tavro::test
