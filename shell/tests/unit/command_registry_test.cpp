/*
 * Registers small commands under a name and an execution class, dispatches a CommandCall to them
 * and checks the Result that comes back through a ReplyProbe. The checks cover how arguments
 * decode and the exact text of a refusal, which thread a body runs on, and that the caller gets
 * one answer whether the body returns, throws, replies twice or drops its reply. Argument decoding
 * is tested both through a registered command and on Args directly. The PoisonableMutex tests at
 * the end need no registry: they let exceptions pass while a guard is held or being made and look
 * at the state of the lock afterwards.
 */
#include "lib/command_registry.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "lib/poisonable_mutex.hpp"

namespace tavro {
namespace {

// Collects the one reply of a dispatch, from whichever thread sends it.
struct ReplyProbe {
  std::promise<Result<json>> promise;
  std::atomic<int> calls{0};
  std::thread::id thread;

  // The closure keeps a plain pointer to the probe, so the probe must outlive every thread that
  // may still reply.
  Reply reply() {
    return [this](Result<json> result) {
      thread = std::this_thread::get_id();
      // A second set_value would throw std::future_error, so only the call that finds the counter
      // at 0 sets the promise. Later calls still raise the counter, which is how a test can see a
      // duplicate reply.
      if (calls.fetch_add(1) == 0) promise.set_value(std::move(result));
    };
  }
  Result<json> get() {
    // A promise hands out its future once; a second get() on the same probe would throw.
    auto future = promise.get_future();
    // A reply that never comes turns into an Error after five seconds instead of hanging the whole
    // test run.
    if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return Error{"no reply"};
    return future.get();
  }
};

struct DecodeCase {
  // Doubles as the suffix of the generated test name, so it must be unique and made of letters,
  // digits and underscores.
  const char* name;
  json args;
  const char* error;  // nullptr: decodes
};

// gtest finds this through argument-dependent lookup and prints the case name in failures instead
// of the raw bytes of the struct.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

// One command per accessor family, decoded the way the real commands are.
class ArgsTable : public ::testing::TestWithParam<DecodeCase> {};

// Reads the keys in a fixed order and returns the first error, so a case with two bad keys would
// report the earlier one. `x` and `cwd` are decoded for their errors alone and do not appear in
// the output.
Result<json> decode_all(const Args& a) {
  auto flag = a.require_bool("mock");
  if (!flag) return Error{flag.error()};
  auto timeout = a.optional_u64("timeoutMs");
  if (!timeout) return Error{timeout.error()};
  auto cols = a.optional_u16("cols");
  if (!cols) return Error{cols.error()};
  auto x = a.optional_number("x");
  if (!x) return Error{x.error()};
  auto cwd = a.optional_string("cwd");
  if (!cwd) return Error{cwd.error()};
  json out{{"mock", flag.value()}};
  // Two layers are opened here: the Result was checked above, and the optional inside it says
  // whether the key had a value. An empty optional is written as null, so {"mock": true} gives
  // {"mock": true, "timeoutMs": null, "cols": null}.
  out["timeoutMs"] = timeout.value() ? json(*timeout.value()) : json(nullptr);
  out["cols"] = cols.value() ? json(*cols.value()) : json(nullptr);
  return out;
}

TEST_P(ArgsTable, DecodesOrRefusesWithTheFixedText) {
  const DecodeCase& c = GetParam();
  CommandRegistry registry;
  std::atomic<bool> ran{false};
  // The body returns the decoded value as it got it, so a good result proves that the decoder's
  // output reached the body.
  registry.add<json>(
      "probe", ExecClass::inline_run, decode_all,
      [&](json decoded, const CommandCall&) -> Result<json> {
        ran = true;
        return decoded;
      });
  ReplyProbe probe;
  registry.dispatch(CommandCall{"probe", c.args, "main"}, probe.reply());
  Result<json> result = probe.get();
  // A null error text means that the case must decode; otherwise the whole text has to match, not
  // just a part of it.
  if (c.error) {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
    EXPECT_FALSE(ran) << "the body ran although decoding failed";
  } else {
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(ran);
  }
}

// The rows sit on the borders between rules. A required key that is missing and one that is null
// give different texts, while null for an optional key counts as absent. Arguments that are not an
// object behave like an object without keys. For cols, 65535 is the largest u16 and passes, while
// 65536 is an integer of the wrong size and so an invalid value; 80.5 is not an integer at all and
// so an invalid type.
INSTANTIATE_TEST_SUITE_P(
    Registry, ArgsTable,
    ::testing::Values(
        DecodeCase{"ok_minimal", json{{"mock", true}}, nullptr},
        DecodeCase{"optional_null_is_absent", json{{"mock", false}, {"timeoutMs", nullptr}, {"cols", nullptr}}, nullptr},
        DecodeCase{"u16_upper_bound", json{{"mock", false}, {"cols", 65535}}, nullptr},
        DecodeCase{"missing_required", json::object(), "command probe missing required key mock"},
        DecodeCase{"args_not_an_object", json(nullptr), "command probe missing required key mock"},
        DecodeCase{"required_null", json{{"mock", nullptr}},
                   "invalid args `mock` for command `probe`: invalid type: null, expected a boolean"},
        DecodeCase{"wrong_type_bool", json{{"mock", "yes"}},
                   "invalid args `mock` for command `probe`: invalid type: string \"yes\", expected a boolean"},
        DecodeCase{"negative_u64", json{{"mock", true}, {"timeoutMs", -5}},
                   "invalid args `timeoutMs` for command `probe`: invalid value: integer `-5`, expected u64"},
        DecodeCase{"fractional_u64", json{{"mock", true}, {"timeoutMs", 1.5}},
                   "invalid args `timeoutMs` for command `probe`: invalid type: floating point `1.5`, expected u64"},
        DecodeCase{"fractional_u16", json{{"mock", true}, {"cols", 80.5}},
                   "invalid args `cols` for command `probe`: invalid type: floating point `80.5`, expected u16"},
        DecodeCase{"u16_overflow", json{{"mock", true}, {"cols", 65536}},
                   "invalid args `cols` for command `probe`: invalid value: integer `65536`, expected u16"},
        DecodeCase{"number_as_string", json{{"mock", true}, {"x", "12"}},
                   "invalid args `x` for command `probe`: invalid type: string \"12\", expected f64"},
        DecodeCase{"string_as_array", json{{"mock", true}, {"cwd", json::array()}},
                   "invalid args `cwd` for command `probe`: invalid type: sequence, expected a string"}),
    [](const auto& info) { return std::string(info.param.name); });

// Compares the two outputs with each other, so the test holds whatever form decode_all gives to an
// empty optional.
TEST(ArgsDecode, NullAndAbsentOptionalsDecodeAlike) {
  const json absent = json{{"mock", true}};
  const json null = json{{"mock", true}, {"timeoutMs", nullptr}, {"cols", nullptr}, {"x", nullptr}, {"cwd", nullptr}};
  auto a = decode_all(Args("c", absent));
  auto b = decode_all(Args("c", null));
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(a.value(), b.value());
}

TEST(ArgsDecode, BytesAndStringArrays) {
  // A braced list becomes an object only if each element is a pair that starts with a string.
  // {"a", "b"} holds plain strings, so it becomes an array.
  const json args{{"contents", {0, 255, 7}}, {"ids", {"a", "b"}}, {"bad", {1, 256}}, {"mixed", {"a", 1}}};
  Args a("write_saved_file", args);
  ASSERT_TRUE(a.require_bytes("contents").ok());
  EXPECT_EQ(a.require_bytes("contents").value(), (std::vector<std::uint8_t>{0, 255, 7}));
  EXPECT_EQ(a.require_string_array("ids").value(), (std::vector<std::string>{"a", "b"}));
  // The error names the element that failed, not the array: 1 fits a u8, 256 does not. In `mixed`
  // the string passes and the integer is the one reported.
  EXPECT_EQ(a.require_bytes("bad").error(),
            "invalid args `bad` for command `write_saved_file`: invalid value: integer `256`, expected u8");
  EXPECT_EQ(a.require_string_array("mixed").error(),
            "invalid args `mixed` for command `write_saved_file`: invalid type: integer `1`, expected a string");
  EXPECT_EQ(a.require_value("none").error(), "command write_saved_file missing required key none");
  EXPECT_EQ(a.require_value("ids").value(), json({"a", "b"}));
}

TEST(Dispatch, UnknownNameIsRefusedAndNothingRuns) {
  CommandRegistry registry;
  std::atomic<bool> ran{false};
  registry.add("host_start", ExecClass::inline_run, [&](const CommandCall&) -> Result<json> {
    ran = true;
    return json(true);
  });
  // Near misses of a registered name: other case, one letter short, a trailing space, and empty.
  // Lookup has to be exact, and the error repeats the name just as it was sent.
  for (const char* name : {"HOST_START", "host_star", "host_start ", ""}) {
    ReplyProbe probe;
    registry.dispatch(CommandCall{name, json::object(), "main"}, probe.reply());
    Result<json> result = probe.get();
    ASSERT_FALSE(result.ok()) << name;
    EXPECT_EQ(result.error(), std::string("command ") + name + " not found");
  }
  EXPECT_FALSE(ran);
}

// `levels` arrays nested in one another, built without recursion.
json nested_arrays(std::size_t levels) {
  json value = json::array();
  for (std::size_t i = 1; i < levels; ++i) {
    json outer = json::array();
    outer.push_back(std::move(value));
    value = std::move(outer);
  }
  return value;
}

// A page once sent a 200 KB argument of 100,000 nested arrays: the decoder's
// copy recursed once per level and the shell died of a stack overflow. The
// argument object counts as the first level, as a host line does.
TEST(Dispatch, ArgumentsNestedTooDeeplyAreRefusedBeforeAnyCopy) {
  CommandRegistry registry;
  std::atomic<int> ran{0};
  registry.add<json>(
      "host_request", ExecClass::inline_run, [](const Args& args) { return args.require_value("envelope"); },
      std::function<Result<json>(json, const CommandCall&)>([&](json, const CommandCall&) -> Result<json> {
        ++ran;
        return json(nullptr);
      }));
  const std::string refusal =
      "invalid args `envelope` for command `host_request`: recursion limit exceeded: nesting deeper than 128 levels";
  struct Case {
    std::size_t levels;  // of the "envelope" value
    bool accepted;
  };
  // With the argument object as level one, 127 arrays reach exactly 128 levels and pass, while 128
  // arrays make 129 and are refused. The last case is deep enough to exhaust the stack if anything
  // recursed per level before the check.
  for (const Case c : {Case{127, true}, Case{128, false}, Case{100000, false}}) {
    ReplyProbe probe;
    json args = json::object();
    // A flat member that sorts before `envelope`: the depth check has to get past it and still
    // name the key that is too deep.
    args["a-scalar-first"] = 1;
    args["envelope"] = nested_arrays(c.levels);
    // The arguments are moved in because a copy made here would itself recurse through all the
    // levels.
    registry.dispatch(CommandCall{"host_request", std::move(args), "main"}, probe.reply());
    const Result<json> result = probe.get();
    EXPECT_EQ(result.ok(), c.accepted) << c.levels;
    if (!c.accepted) {
      EXPECT_EQ(result.error(), refusal) << c.levels;
    }
  }
  // Only the 127-level case may reach the body, so one run is expected for three dispatches.
  EXPECT_EQ(ran.load(), 1);
  // Deep objects count like deep arrays.
  json deep_object = json::object();
  // Starts from an empty object and wraps it 200 times, well past the limit even before the
  // argument object is counted.
  for (int i = 0; i < 200; ++i) deep_object = json{{"k", std::move(deep_object)}};
  ReplyProbe probe;
  registry.dispatch(CommandCall{"host_request", json{{"envelope", std::move(deep_object)}}, "main"}, probe.reply());
  EXPECT_EQ(probe.get().error(), refusal);
}

TEST(Dispatch, InlineRunsOnTheCallingThreadWorkerOnItsOwn) {
  CommandRegistry registry;
  std::thread::id inline_thread, worker_thread;
  registry.add("a", ExecClass::inline_run, [&](const CommandCall&) -> Result<json> {
    inline_thread = std::this_thread::get_id();
    return json("a");
  });
  registry.add("b", ExecClass::worker, [&](const CommandCall&) -> Result<json> {
    worker_thread = std::this_thread::get_id();
    return json("b");
  });
  // Each probe serves one dispatch, since its promise can be filled only once.
  ReplyProbe a, b;
  registry.dispatch(CommandCall{"a", json::object(), "main"}, a.reply());
  registry.dispatch(CommandCall{"b", json::object(), "main"}, b.reply());
  EXPECT_EQ(a.get().value(), "a");
  EXPECT_EQ(b.get().value(), "b");
  // Reading both ids here is free of a race: the worker stores its id before its reply is sent,
  // and b.get() has waited for that reply.
  EXPECT_EQ(inline_thread, std::this_thread::get_id());
  EXPECT_NE(worker_thread, std::this_thread::get_id());
  // A default-made id stands for no thread, so this shows that the worker body really stored one.
  EXPECT_NE(worker_thread, std::thread::id());
}

TEST(Dispatch, WorkersRunConcurrently) {
  // Each worker waits for the other: with a shared single worker this deadlocks.
  CommandRegistry registry;
  std::mutex m;
  std::condition_variable cv;
  int arrived = 0;
  registry.add("wait_pair", ExecClass::worker, [&](const CommandCall&) -> Result<json> {
    std::unique_lock lock(m);
    ++arrived;
    cv.notify_all();
    // The predicate is tested under the lock before waiting, so the second worker sees arrived ==
    // 2 and goes straight on, and a notification sent before the first one waits is not lost. If
    // the partner never comes, the body gives up with an Error after five seconds.
    if (!cv.wait_for(lock, std::chrono::seconds(5), [&] { return arrived == 2; })) return Error{"alone"};
    return json(true);
  });
  ReplyProbe one, two;
  registry.dispatch(CommandCall{"wait_pair", json::object(), "main"}, one.reply());
  registry.dispatch(CommandCall{"wait_pair", json::object(), "main"}, two.reply());
  // Both replies are awaited with EXPECT, not ASSERT: returning after the first failure would
  // destroy the mutex and the condition variable while the other worker might still use them.
  EXPECT_TRUE(one.get().ok());
  EXPECT_TRUE(two.get().ok());
}

// An exception that leaves a thread's function ends the process, so the registry has to catch it
// on the worker. The caller sees the command name, a fixed phrase and what().
TEST(Dispatch, ThrowingWorkerFailsWithWorkerText) {
  CommandRegistry registry;
  registry.add("host_request", ExecClass::worker,
               [](const CommandCall&) -> Result<json> { throw std::runtime_error("boom"); });
  ReplyProbe probe;
  registry.dispatch(CommandCall{"host_request", json::object(), "main"}, probe.reply());
  Result<json> result = probe.get();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "host_request worker failed: boom");
}

// Counterpart of the throwing case: an Error that the body returns gets no command name or other
// prefix.
TEST(Dispatch, BodyErrorPassesThroughUnchanged) {
  CommandRegistry registry;
  registry.add("x", ExecClass::worker, [](const CommandCall&) -> Result<json> { return Error{"exact text: 1"}; });
  ReplyProbe probe;
  registry.dispatch(CommandCall{"x", json::object(), "main"}, probe.reply());
  EXPECT_EQ(probe.get().error(), "exact text: 1");
}

TEST(Dispatch, AsyncReplyIsDeliveredExactlyOnce) {
  CommandRegistry registry;
  std::thread later;
  registry.add_async("pet_overlay_show", [&](const CommandCall&, Reply reply) {
    // The thread captures its own copy of the reply, because the parameter is gone once the body
    // returns.
    later = std::thread([reply] {
      reply(json("first"));
      reply(json("second"));
    });
  });
  ReplyProbe probe;
  registry.dispatch(CommandCall{"pet_overlay_show", json::object(), "main"}, probe.reply());
  EXPECT_EQ(probe.get().value(), "first");
  // The join comes before the count is read. Without it the second reply might still be on its
  // way, and a duplicate could go unseen.
  later.join();
  EXPECT_EQ(probe.calls.load(), 1);
}

TEST(Dispatch, AsyncBodyThatDropsItsReplyStillAnswers) {
  CommandRegistry registry;
  // The body returns at once and its Reply is destroyed without a call. The registry must answer
  // in its place, or the page would wait forever.
  registry.add_async("forgetful", [](const CommandCall&, Reply) {});
  ReplyProbe probe;
  registry.dispatch(CommandCall{"forgetful", json::object(), "main"}, probe.reply());
  Result<json> result = probe.get();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "forgetful failed: the task ended without an answer");
  EXPECT_EQ(probe.calls.load(), 1);
}

TEST(PoisonableMutex, HolderThatThrowsPoisonsTheLock) {
  PoisonableMutex<int> guarded(1);
  {
    // The inner scope releases the guard before the next lock on the same thread. Leaving it
    // normally must not poison, as the check after the block confirms.
    auto g = guarded.lock();
    ASSERT_TRUE(g.ok());
    *g.value() = 2;
  }
  EXPECT_FALSE(guarded.poisoned());
  // The exception starts while the guard is held, so the guard's destructor runs during unwinding
  // and marks the lock as poisoned.
  EXPECT_THROW(
      {
        auto g = guarded.lock();
        *g.value() = 3;
        throw std::runtime_error("failed inside");
      },
      std::runtime_error);
  EXPECT_TRUE(guarded.poisoned());
  // The throwing holder did release the mutex: this lock comes back with an error instead of
  // blocking.
  auto again = guarded.lock();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "poisoned lock: another task failed inside");
}

TEST(PoisonableMutex, LockTakenDuringUnwindingDoesNotPoison) {
  // A guard created inside a destructor that runs while an exception unwinds
  // did not see the exception start: it must not poison.
  PoisonableMutex<int> guarded(0);
  struct Cleanup {
    PoisonableMutex<int>& m;
    ~Cleanup() {
      // The exception is already in flight when this guard is made and still in flight when it
      // goes, so nothing new was thrown while it was held.
      auto g = m.lock();
      if (g) ++*g.value();
    }
  };
  try {
    Cleanup c{guarded};
    throw 1;
  } catch (int) {
  }
  EXPECT_FALSE(guarded.poisoned());
  // The value 1 proves that the destructor did get the lock; without it the test could pass
  // although the cleanup had done nothing.
  EXPECT_EQ(*guarded.lock().value(), 1);
}

}  // namespace
}  // namespace tavro
