// Requests, replies and what the host writes on its streams.
#include <dirent.h>

#include "host_bridge/detail.hpp"
#include "host_fixture.hpp"

namespace tavro::testing {
namespace {

// Every test here starts with a live, non-mock host from the packaged tier, so a test can send
// requests at once. Tests that need a dead or stopped host bring it to that state themselves.
class ProtocolTest : public HostBridgeTest {
 protected:
  // The base SetUp must run first: it points HOME at the scratch install and clears the test
  // host's environment switches before the host is launched. A failed start is a fatal failure
  // here, so the test body is then skipped.
  void SetUp() override {
    HostBridgeTest::SetUp();
    packaged_bridge();
    ASSERT_TRUE(call(registry, "host_start", json{{"mock", false}}).ok());
  }
};

TEST_F(ProtocolTest, RequestWithoutIdGetsOneAndTheReplyIsReturnedWhole) {
  const json reply = request(json{{"type", "echo"}, {"x", 1}});
  ASSERT_TRUE(reply.is_object());
  EXPECT_EQ(reply["type"], "response");
  EXPECT_EQ(reply["success"], true);
  // The conversion throws if the id is not a string, so this line checks the type as well as
  // fetching the value.
  const std::string id = reply["id"];
  EXPECT_EQ(id.rfind("shell-", 0), 0u) << id;
  // JSON objects compare by content, not key order. The equality therefore proves that the id was
  // the only thing added to the command.
  EXPECT_EQ(reply["data"]["command"], (json{{"id", id}, {"type", "echo"}, {"x", 1}}));
  // A non-string id is replaced too.
  const json renumbered = request(json{{"type", "echo"}, {"id", 7}});
  EXPECT_TRUE(renumbered["id"].is_string());
  EXPECT_NE(renumbered["id"], id);
}

TEST_F(ProtocolTest, EnvelopeIdBelongsToTheInnerCommand) {
  const json envelope{{"v", 1}, {"command", {{"type", "echo"}}}, {"idempotencyKey", "k"}};
  const json reply = request(envelope);
  const std::string id = reply["id"];
  EXPECT_EQ(id.rfind("shell-", 0), 0u);
  // The echoed command is the inner object alone, with the generated id inside it. The envelope's
  // own keys, "v" and "idempotencyKey", are not part of it.
  EXPECT_EQ(reply["data"]["command"], (json{{"id", id}, {"type", "echo"}}));

  const json keeps = request(json{{"v", 1}, {"command", {{"type", "echo"}, {"id", "ui-7"}}}});
  EXPECT_EQ(keeps["id"], "ui-7");
  // "v" must be the integer 1: otherwise the top-level rule applies.
  const json not_envelope = request(json{{"v", 2}, {"command", {{"type", "echo"}}}, {"type", "echo"}});
  // With "v" at 2 the object is an ordinary command, so the id goes to its top level and the
  // nested "command" is echoed back untouched.
  EXPECT_FALSE(not_envelope["data"]["command"]["command"].contains("id"));
}

TEST_F(ProtocolTest, BadArgumentsSendNothing) {
  // Each pair holds the arguments and the exact error text. A missing command is reported even
  // though its limit is valid, and a limit must be a non-negative integer: neither -1 nor 2.5 is
  // rounded or clamped.
  const std::pair<json, std::string> cases[] = {
      {json{{"timeoutMs", 5}},
       "command host_request missing required key command"},
      {json{{"command", {{"type", "echo"}}}, {"timeoutMs", -1}},
       "invalid args `timeoutMs` for command `host_request`: invalid value: integer `-1`, expected u64"},
      {json{{"command", {{"type", "echo"}}}, {"timeoutMs", 2.5}},
       "invalid args `timeoutMs` for command `host_request`: invalid type: floating point `2.5`, expected u64"},
  };
  for (const auto& [args, error] : cases) {
    auto result = call(registry, "host_request", args);
    ASSERT_FALSE(result.ok()) << args;
    EXPECT_EQ(result.error(), error);
  }
  // Nothing was left waiting, and a null limit counts as none given.
  EXPECT_EQ(pending_count(*current()), 0u);
  EXPECT_EQ(call(registry, "host_request", json{{"command", {{"type", "echo"}, {"id", "a"}}}, {"timeoutMs", nullptr}})
                .value()["id"],
            "a");
}

TEST_F(ProtocolTest, StockForTheShutdownReport) {
  auto waiting = std::async(std::launch::async, [&] {
    return call(registry, "host_request", json{{"command", {{"type", "silent"}, {"id", "s-1"}}}, {"timeoutMs", 0}});
  });
  // The request runs on another thread, so wait until it is in the table. Taking the stock earlier
  // could count 0 waiters instead of 1.
  ASSERT_TRUE(eventually([&] { return pending_count(*current()) == 1; }));
  const HostProcessStock stock = take_host_stock(*state);
  EXPECT_TRUE(stock.alive);
  EXPECT_EQ(stock.pending_count, 1u);
  ASSERT_TRUE(stock.pid.has_value());
  // The host reports its own pid, which must match the one in the stock. This request comes after
  // the stock was taken, so it does not disturb the count of 1.
  EXPECT_EQ(*stock.pid, request(json{{"type", "whoami"}})["data"]["pid"].get<std::int64_t>());
  // The shutdown's own query.
  const json mcp = send_request(*state, json{{"type", "mcp/status"}}, 5000).value();
  EXPECT_EQ(mcp["data"]["servers"][0]["serverId"], "files");
  ASSERT_TRUE(call(registry, "host_stop").ok());
  EXPECT_FALSE(take_host_stock(*state).alive);
  EXPECT_FALSE(take_host_stock(*state).pid.has_value());
  // After a graceful exit nobody will answer: the waiter ends at once.
  EXPECT_EQ(waiting.get().error(), "host process died while waiting for response (id=s-1)");
}

TEST_F(ProtocolTest, NonObjectCommandCanOnlyTimeOut) {
  // Text has no field to carry an id, so no reply can be matched to it. The generated id shows up
  // only in the error, and the short limit keeps the test quick.
  const std::string error = request_error(json("just text"), 150);
  EXPECT_EQ(error.rfind("host request timed out after 150ms (id=shell-", 0), 0u) << error;
}

TEST_F(ProtocolTest, ConcurrentRequestsWaitTogether) {
  // The slow one is still waiting while the quick one comes back.
  auto slow = std::async(std::launch::async, [&] { return request(json{{"type", "late"}, {"delayMs", 1500}}); });
  // The slow request must be registered before the quick one is sent, or the two would not really
  // overlap. Its 1500 ms delay leaves the echo ample time to return first.
  ASSERT_TRUE(eventually([&] { return pending_count(*current()) == 1; }));
  const json quick = request(json{{"type", "echo"}});
  EXPECT_EQ(quick["success"], true);
  EXPECT_EQ(slow.wait_for(0ms), std::future_status::timeout);
  EXPECT_EQ(slow.get()["data"]["late"], true);

  // Many at once, each gets its own reply.
  std::vector<std::future<json>> many;
  for (int i = 0; i < 64; ++i) {
    many.push_back(std::async(std::launch::async, [&, i] { return request(json{{"type", "echo"}, {"n", i}}); }));
  }
  // Each request carried its own index, so a reply handed to the wrong waiter shows up as a
  // different "n".
  for (int i = 0; i < 64; ++i) EXPECT_EQ(many[static_cast<std::size_t>(i)].get()["data"]["command"]["n"], i);
}

// Counts this process's threads: the kernel keeps one entry per thread in this folder. The
// comparison adds 1 for a real entry and 0 for "." and "..". The result is 0 if the folder can't
// be opened.
std::size_t thread_count() {
  std::size_t n = 0;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (const dirent* entry = ::readdir(tasks)) n += entry->d_name[0] != '.';
    ::closedir(tasks);
  }
  return n;
}

TEST_F(ProtocolTest, RequestsInFlightHoldNoThreadAndLeaveNoLimitBehind) {
  // Hundreds of unanswered requests are just entries in the table, not
  // threads parked on a reply.
  constexpr int k_waiting = 300;
  const std::size_t threads_before = thread_count();
  // The vector gets its full size up front because the callbacks keep a reference to it and fill
  // their slots by index from other calls. It must not be replaced or shrunk while answers are
  // outstanding.
  std::vector<std::promise<Result<json>>> answers(k_waiting);
  for (int i = 0; i < k_waiting; ++i) {
    registry.dispatch(CommandCall{"host_request", json{{"command", {{"type", "silent"}, {"id", "q-" + std::to_string(i)}}}}, "main"},
                      [&answers, i](Result<json> r) { answers[static_cast<std::size_t>(i)].set_value(std::move(r)); });
  }
  ASSERT_TRUE(eventually([&] { return pending_count(*current()) == k_waiting; }));
  // One thread per request would add 300. The margin of 16 tolerates a few helper threads but not
  // that.
  EXPECT_LT(thread_count(), threads_before + 16);

  // Answered requests leave their time limit's watch at once.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(request(json{{"type", "echo"}})["success"], true);
  // The 300 silent requests gave no limit yet are all watched, so a default limit applies when
  // none is named. The 50 answered ones had 5000 ms each and would make this 350 if their entries
  // stayed until expiry.
  EXPECT_EQ(state->shared().deadlines->watched(), static_cast<std::size_t>(k_waiting));

  ASSERT_TRUE(call(registry, "host_stop").ok());
  // A promise keeps its value until it is asked for, so taking the futures only now loses nothing.
  // Each waiter must get the error with its own id, from q-0 to q-299.
  for (int i = 0; i < k_waiting; ++i) {
    EXPECT_EQ(answers[static_cast<std::size_t>(i)].get_future().get().error(),
              "host process died while waiting for response (id=q-" + std::to_string(i) + ")");
  }
  EXPECT_EQ(state->shared().deadlines->watched(), 0u);
}

TEST_F(ProtocolTest, DuplicateIdReplacesTheFirstWaiter) {
  auto first = std::async(std::launch::async,
                          [&] { return call(registry, "host_request", json{{"command", {{"type", "silent"}, {"id", "dup"}}}}); });
  // Without this wait the second request could be registered first, and the roles of the two would
  // swap.
  ASSERT_TRUE(eventually([&] { return pending_count(*current()) == 1; }));
  const json second = request(json{{"type", "late"}, {"id", "dup"}, {"delayMs", 100}});
  auto first_result = first.get();
  ASSERT_FALSE(first_result.ok());
  // The replaced waiter gets the same text as for a dead host, although the host is alive and goes
  // on to answer the second request.
  EXPECT_EQ(first_result.error(), "host process died while waiting for response (id=dup)");
  EXPECT_EQ(second["id"], "dup");
  EXPECT_EQ(second["data"]["late"], true);
}

TEST_F(ProtocolTest, LateReplyAfterTimeOutIsDropped) {
  // The limit runs out at 100 ms and the reply is due at about 300 ms. The 400 ms sleep below
  // lasts until about 500 ms, well past the reply.
  const std::string error = request_error(json{{"type", "late"}, {"id", "slow-1"}, {"delayMs", 300}}, 100);
  EXPECT_EQ(error, "host request timed out after 100ms (id=slow-1)");
  EXPECT_EQ(pending_count(*current()), 0u);
  // Let the late reply arrive; it reaches nobody and is not emitted.
  std::this_thread::sleep_for(400ms);
  EXPECT_TRUE(sink.named("host-message").empty());
  EXPECT_EQ(request(json{{"type", "echo"}})["success"], true);
}

TEST_F(ProtocolTest, TimeOutZeroWaitsWithoutLimit) {
  // If 0 meant "expire at once", the 200 ms delay would turn this into a time-out error.
  const json reply = request(json{{"type", "late"}, {"delayMs", 200}}, 0);
  EXPECT_EQ(reply["data"]["late"], true);
}

TEST_F(ProtocolTest, RepliesToUnknownIdsAreDropped) {
  const json reply = request(json{{"type", "reply-as"}, {"replyId", "nobody"}, {"thenReply", true}});
  EXPECT_EQ(reply["data"]["own"], true);
  // A response with an id nobody waits for is not passed on to the window as a push either.
  EXPECT_TRUE(sink.named("host-message").empty());
}

TEST_F(ProtocolTest, PushesAreEmittedByKind) {
  request(json{{"type", "push"}});
  ASSERT_TRUE(sink.wait_until([](auto& events) {
    // The prefix test matches both "host-message" and "host-message-batch", so 2 means one event
    // of each kind has arrived.
    return std::count_if(events.begin(), events.end(), [](auto& e) { return e.name.rfind("host-message", 0) == 0; }) == 2;
  }));
  EXPECT_EQ(sink.named("host-message").at(0).payload, (json{{"seq", 1}, {"type", "run/updated"}}));
  EXPECT_EQ(sink.named("host-message-batch").at(0).payload["items"][0]["seq"], 2);

  // Without a main window pushes are dropped, not queued.
  main_window = false;
  request(json{{"type", "push"}});
  main_window = true;
  // The window is back and one more round trip is made, so a queued push would have had its chance
  // to appear. The counts below must still be 1, from the first push.
  request(json{{"type", "echo"}});
  EXPECT_EQ(sink.named("host-message").size(), 1u);
  EXPECT_EQ(sink.named("host-message-batch").size(), 1u);
}

TEST_F(ProtocolTest, LinesThatAreNotMessages) {
  // Only "not json" earns a warning. Blank lines, JSON that is not an object, objects without a
  // string "type" and responses without a string id are dropped silently. The last line is
  // accepted despite its surrounding spaces and carriage return.
  const json lines = json::array({"", "   \t ", "not json", "[1,2]", "42", "{\"no\":\"type\"}", "{\"type\":5}",
                                  "{\"type\":\"response\"}", "{\"type\":\"response\",\"id\":3}",
                                  "  {\"type\":\"kept\",\"n\":1}  \r"});
  request(json{{"type", "lines"}, {"lines", lines}});
  // A further round trip gives the reader time to get through the lines before the results are
  // checked.
  request(json{{"type", "echo"}});
  const auto warnings = sink.log_messages("warn");
  ASSERT_EQ(warnings.size(), 1u) << json(warnings);
  EXPECT_EQ(warnings[0].rfind("invalid host JSON line: ", 0), 0u);
  EXPECT_NE(warnings[0].find("; line=not json"), std::string::npos) << warnings[0];
  const auto messages = sink.named("host-message");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].payload, (json{{"n", 1}, {"type", "kept"}}));
  // Bad lines do not end the reading, unlike invalid UTF-8.
  EXPECT_TRUE(call(registry, "host_is_running").value().get<bool>());
}

TEST_F(ProtocolTest, NestingUpTo128LevelsIsRead) {
  request(json{{"type", "nested"}, {"depth", 128}});
  request(json{{"type", "nested"}, {"depth", 129}});
  request(json{{"type", "echo"}});
  // Depth 128 is the one message emitted, and depth 129 is the one warning.
  ASSERT_EQ(sink.named("host-message").size(), 1u);
  const auto warnings = sink.log_messages("warn");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("recursion limit"), std::string::npos) << warnings[0];
}

TEST_F(ProtocolTest, StderrLinesBecomeWarnings) {
  request(json{{"type", "stderr"}, {"text", "  spaced out  \n    \nsecond"}});
  // Stderr is a separate stream, so the reply does not show that these lines have been read.
  // Waiting for the last one does, and the blank line between them must leave no warning.
  ASSERT_TRUE(sink.wait_for_log("warn", "host stderr: second"));
  EXPECT_EQ(sink.log_messages("warn"), (std::vector<std::string>{"host stderr:   spaced out  ", "host stderr: second"}));
}

TEST_F(ProtocolTest, InvalidUtf8EndsReadingLikeEndOfStream) {
  // With no limit, only the end of reading can finish this request.
  auto waiting = std::async(std::launch::async, [&] { return request(json{{"type", "silent"}}, 0); });
  ASSERT_TRUE(eventually([&] { return pending_count(*current()) == 1; }));
  const json failure{{"type", "response"}, {"success", false}, {"error", "host process died: stdout closed"}};
  // The request that made the host write the bad line waits too.
  EXPECT_EQ(request(json{{"type", "invalid-utf8"}}, 2000), failure);
  EXPECT_EQ(waiting.get(), failure);
  // The reader logs the end after it has failed the waiters: wait for the line.
  EXPECT_TRUE(eventually([&] { return sink.has_log("error", "host process stdout closed unexpectedly — supervisor will restart"); }));
  EXPECT_EQ(call(registry, "host_is_running").value(), json(false));
  EXPECT_EQ(request_error(json{{"type", "echo"}}),
            "host process is dead (stdout closed). Restart with host_start.");
  ASSERT_TRUE(sink.wait_until([](auto& events) {
    return std::any_of(events.begin(), events.end(), [](auto& e) { return e.name == "host-status"; });
  }));
  EXPECT_EQ(statuses().at(0).payload, (json{{"attempt", 1}, {"state", "reconnecting"}}));
}

TEST_F(ProtocolTest, StdoutClosedWhileProcessLives) {
  request(json{{"type", "close-stdout"}});
  ASSERT_TRUE(eventually([&] { return !current()->alive->load(); }));
  // "alive" means that the host can still answer, not that its process exists. Closing stdout
  // clears it while the process runs on, and host_is_running follows "alive".
  EXPECT_FALSE(has_exited(*current()));
  EXPECT_EQ(call(registry, "host_is_running").value(), json(false));
}

TEST_F(ProtocolTest, WriteToAClosedStdinFails) {
  request(json{{"type", "close-stdin"}});
  // The host no longer reads: the write fails (and the shell survives SIGPIPE).
  std::string error;
  // An attempt may still get through before the pipe is closed, so requests are repeated until a
  // write fails. The 200 ms limit keeps an unanswered attempt from using up the polling time.
  ASSERT_TRUE(eventually([&] {
    auto r = call(registry, "host_request", json{{"command", {{"type", "echo"}}}, {"timeoutMs", 200}});
    error = r.ok() ? "" : r.error();
    return error.rfind("write host stdin failed", 0) == 0;
  })) << error;
  EXPECT_EQ(error, "write host stdin failed (process dead?): Broken pipe (os error 32)");
  // The failed write itself marks the host dead and takes its request out of the table, so nothing
  // is left waiting for a reply.
  EXPECT_FALSE(current()->alive->load());
  EXPECT_EQ(pending_count(*current()), 0u);
}

TEST_F(ProtocolTest, PoisonedCurrentLockFailsRequests) {
  // The exception leaves the block while the guard is held, and that is what poisons the lock.
  // Each later command must then report the error instead of using the state behind it.
  EXPECT_THROW(
      {
        auto guard = state->shared().current.lock();
        throw std::runtime_error("a task failed inside");
      },
      std::runtime_error);
  EXPECT_EQ(request_error(json{{"type", "echo"}}), "poisoned lock: another task failed inside");
  EXPECT_EQ(call(registry, "host_start", json{{"mock", false}}).error(), "poisoned lock: another task failed inside");
  EXPECT_EQ(call(registry, "host_is_running").error(), "poisoned lock: another task failed inside");
}

TEST_F(ProtocolTest, DeadHostIsCleanedUpByTheNextStart) {
  // This makes the host exit once its stdin closes. Closing stdout next leaves a process that is
  // still running but counts as dead, which the next start has to clear away.
  request(json{{"type", "on-stdin-close"}, {"action", "exit0"}});
  request(json{{"type", "close-stdout"}});
  ASSERT_TRUE(eventually([&] { return !current()->alive->load(); }));
  // Holding the old process keeps it valid after it is replaced, so it can be compared with the
  // new one and checked for having really exited.
  const auto old = current();
  auto restarted = call(registry, "host_start", json{{"mock", false}});
  ASSERT_TRUE(restarted.ok()) << restarted.error();
  EXPECT_EQ(restarted.value(), (json{{"started", true}, {"mock", false}}));
  EXPECT_NE(current(), old);
  EXPECT_TRUE(sink.has_log("warn", "cleaned up dead host process before restart"));
  EXPECT_TRUE(has_exited(*old));
}

}  // namespace
}  // namespace tavro::testing
