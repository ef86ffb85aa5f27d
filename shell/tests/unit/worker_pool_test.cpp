#include "lib/worker_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "lib/command_registry.hpp"

namespace tavro {
namespace {

using namespace std::chrono_literals;

// A gate the tasks wait at until the test opens it.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  void wait() {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return open; });
  }
  void release() {
    {
      std::lock_guard lock(m);
      open = true;
    }
    cv.notify_all();
  }
};

template <class Pred>
bool eventually(Pred pred) {
  for (int i = 0; i < 500; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return pred();
}

TEST(WorkerPool, SaturatedPoolQueuesAndLosesNothing) {
  WorkerPool pool({.max_threads = 2, .idle_timeout = 10s});
  Gate gate;
  std::mutex m;
  std::vector<int> started;
  std::atomic<int> running{0}, most{0}, done{0};
  constexpr int k_tasks = 40;
  for (int i = 0; i < k_tasks; ++i) {
    ASSERT_TRUE(pool.submit([&, i] {
      const int now = ++running;
      for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      {
        std::lock_guard lock(m);
        started.push_back(i);
      }
      if (i < 2) gate.wait();  // the first two hold both threads
      --running;
      ++done;
    }));
  }
  // Submitting never waited for the blocked threads, and nothing past them ran.
  ASSERT_TRUE(eventually([&] { return running.load() == 2; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(done.load(), 0);
  EXPECT_EQ(pool.thread_count(), 2u);

  gate.release();
  ASSERT_TRUE(eventually([&] { return done.load() == k_tasks; }));
  EXPECT_LE(most.load(), 2);
  std::lock_guard lock(m);
  std::sort(started.begin(), started.end());
  for (int i = 0; i < k_tasks; ++i) EXPECT_EQ(started[static_cast<size_t>(i)], i);
}

TEST(WorkerPool, ReusesThreadsAndRetiresIdleOnes) {
  WorkerPool pool({.max_threads = 8, .idle_timeout = 100ms});
  std::mutex m;
  std::set<std::thread::id> threads;
  for (int i = 0; i < 50; ++i) {
    std::atomic<bool> finished{false};
    ASSERT_TRUE(pool.submit([&] {
      std::lock_guard lock(m);
      threads.insert(std::this_thread::get_id());
      finished = true;
    }));
    ASSERT_TRUE(eventually([&] { return finished.load(); }));
  }
  // One call at a time needs one thread, not one per call.
  EXPECT_LE(threads.size(), 2u);
  EXPECT_TRUE(eventually([&] { return pool.thread_count() == 0; }));
  // A retired pool starts threads again on demand.
  std::atomic<bool> ran{false};
  ASSERT_TRUE(pool.submit([&] { ran = true; }));
  EXPECT_TRUE(eventually([&] { return ran.load(); }));
}

TEST(WorkerPool, DestructionRunsQueuedTasksInOrderAndJoins) {
  std::vector<int> order;  // written by the one worker only, read after the join
  {
    WorkerPool pool({.max_threads = 1, .idle_timeout = 10s});
    for (int i = 0; i < 20; ++i) {
      ASSERT_TRUE(pool.submit([&order, i] {
        std::this_thread::sleep_for(2ms);
        order.push_back(i);
      }));
    }
  }
  // Every queued task ran, in submission order, before the pool was gone.
  ASSERT_EQ(order.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
}

TEST(WorkerPool, RegistryWorkerCallsBeyondThePoolAllAnswer) {
  // More blocking calls than threads: the excess waits instead of failing,
  // and every reply arrives once the pool catches up.
  CommandRegistry registry({.max_threads = 3, .idle_timeout = 10s});
  Gate gate;
  registry.add("host_request", ExecClass::worker, [&](const CommandCall& call) -> Result<json> {
    gate.wait();
    return call.args.at("n");
  });
  constexpr int k_calls = 30;
  std::atomic<int> answered{0};
  std::vector<int> values(k_calls, -1);
  for (int i = 0; i < k_calls; ++i) {
    registry.dispatch(CommandCall{"host_request", json{{"n", i}}, "main"}, [&, i](Result<json> r) {
      values[static_cast<size_t>(i)] = r.ok() ? r.value().get<int>() : -2;
      ++answered;
    });
  }
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(answered.load(), 0);
  gate.release();
  ASSERT_TRUE(eventually([&] { return answered.load() == k_calls; }));
  for (int i = 0; i < k_calls; ++i) EXPECT_EQ(values[static_cast<size_t>(i)], i);
}

TEST(WorkerPool, ABlockedCommandFamilyLeavesTheOthersTheirThreads) {
  // Every thread of the host lane is stuck on a host that never answers; a
  // terminal write and a file command still run at once.
  CommandRegistry registry({.max_threads = 2, .idle_timeout = 10s});
  Gate gate;
  registry.add("host_request", ExecClass::worker, [&](const CommandCall&) -> Result<json> {
    gate.wait();
    return json("host");
  });
  registry.add("pty_write", ExecClass::worker, [](const CommandCall&) -> Result<json> { return json("pty"); });
  registry.add("write_saved_file", ExecClass::worker, [](const CommandCall&) -> Result<json> { return json("file"); });
  std::atomic<int> host_answers{0};
  for (int i = 0; i < 6; ++i) {
    registry.dispatch(CommandCall{"host_request", json::object(), "main"}, [&](Result<json>) { ++host_answers; });
  }
  std::atomic<int> others{0};
  for (const char* name : {"pty_write", "write_saved_file"}) {
    registry.dispatch(CommandCall{name, json::object(), "main"}, [&](Result<json> r) {
      if (r.ok()) ++others;
    });
  }
  EXPECT_TRUE(eventually([&] { return others.load() == 2; }));
  EXPECT_EQ(host_answers.load(), 0);
  gate.release();
  EXPECT_TRUE(eventually([&] { return host_answers.load() == 6; }));
}

}  // namespace
}  // namespace tavro
