// The terminal commands as the page calls them: by name, with a JSON object.
#include <future>

#include "pty_host/commands.hpp"
#include "pty_test_support.hpp"

namespace tavro::test {
namespace {

// Drives the commands through the registry, with a state, sink and scripted host of its own for
// each test, so no session carries over from one test to the next.
class PtyCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("SHELL", "/bin/sh", 1);
    register_pty_commands(registry, state, sink, host.requester());
  }
  void TearDown() override { EXPECT_TRUE(pty_close_all(state).ok()); }

  // Turns the callback reply into a blocking result; a command that never answers becomes the
  // error "no reply" after 20 seconds instead of hanging the run.
  Result<json> call(const std::string& name, json args) {
    // Shared with the callback, so a reply that comes after the timeout still finds a live
    // promise.
    auto answer = std::make_shared<std::promise<Result<json>>>();
    auto future = answer->get_future();
    registry.dispatch({name, std::move(args), "main"}, [answer](Result<json> r) { answer->set_value(std::move(r)); });
    if (future.wait_for(20s) != std::future_status::ready) return Error{"no reply"};
    return future.get();
  }

  // Destruction runs in reverse order: the registry goes before the state, sink and host its
  // commands were registered with.
  ScriptedHost host{no_host()};
  RecordingSink sink;
  PtyHostState state;
  CommandRegistry registry;
  TempDir dir;
};

TEST_F(PtyCommandsTest, BadArgumentsRunNothing) {
  struct Case {
    const char* command;
    json args;
    std::string error;
  };
  // Texts ending in ": " are only prefixes of the full error. 70000 fails because it exceeds the
  // 16-bit maximum, 65535.
  const Case cases[] = {
      {"pty_open", json::object(), "command pty_open missing required key cwd"},
      {"pty_open", {{"cwd", "/"}, {"cols", 80.5}}, "invalid args `cols` for command `pty_open`: "},
      {"pty_open", {{"cwd", "/"}, {"rows", 70000}}, "invalid args `rows` for command `pty_open`: "},
      {"pty_write", {{"ptyId", "x"}}, "command pty_write missing required key data"},
      {"pty_resize", {{"ptyId", "x"}, {"cols", -1}, {"rows", 5}}, "invalid args `cols` for command `pty_resize`: "},
      {"pty_close", {{"ptyId", 3}}, "invalid args `ptyId` for command `pty_close`: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto answer = call(c.command, c.args);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().rfind(c.error, 0), 0u) << answer.error();
  }
  // An open asks the host for authorisation first, so an empty call list shows the arguments were
  // rejected before that.
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(pty_shutdown_snapshot(state).value(), json::array());
}

TEST_F(PtyCommandsTest, OpenWriteResizeCloseByName) {
  // The 3 columns are raised to the minimum of 20 and null rows become 24; stty prints rows first,
  // hence "24 20".
  auto opened = call("pty_open", {{"cwd", dir.str()}, {"projectPath", nullptr}, {"cols", 3}, {"rows", nullptr}});
  ASSERT_TRUE(opened.ok()) << opened.error();
  const std::string id = opened.value().at("pty_id");
  EXPECT_EQ(opened.value(), (json{{"pty_id", id}}));

  EXPECT_EQ(call("pty_write", {{"ptyId", id}, {"data", "stty size; echo do''ne\n"}}).value(), json(nullptr));
  EXPECT_TRUE(sink.wait_for_output(id, "24 20")) << sink.output(id);
  EXPECT_EQ(call("pty_resize", {{"ptyId", id}, {"cols", 90}, {"rows", 30}}).value(), json(nullptr));
  // Taken before the write, so the wait matches only newer output.
  const std::size_t from = sink.output(id).size();
  ASSERT_TRUE(call("pty_write", {{"ptyId", id}, {"data", "stty size\n"}}).ok());
  EXPECT_TRUE(sink.wait_for_output(id, "30 90", from)) << sink.output(id);

  EXPECT_EQ(call("pty_write", {{"ptyId", "nope"}, {"data", "x"}}).error(), "unknown pty: nope");
  EXPECT_EQ(call("pty_close", {{"ptyId", id}}).value(), json(nullptr));
  EXPECT_EQ(call("pty_close_all", json::object()).value(), json(nullptr));
  // A requested close emits no exit event, unlike a shell that exits by itself.
  EXPECT_EQ(sink.count("pty_exit", id), 0u);
}

}  // namespace
}  // namespace tavro::test
