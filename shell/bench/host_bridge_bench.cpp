// host_request round trips through the command registry and through
// send_request directly, with 1 and 64 requests in flight: once with a client
// thread blocked on each request, and once as the page's calls run, from one
// loop thread that issues the next request when a reply reaches it, so no
// thread waits on a reply. Prints figures; asserts nothing.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host_bridge/commands.hpp"
#include "host_bridge/host_bridge.hpp"
#include "lib/command_registry.hpp"
#include "platform/events.hpp"

namespace {

using namespace tavro;
using clock_type = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Discards whatever the bridge emits, so the figures hold no cost for delivering events to a page.
class NullSink : public EventSink {
 public:
  void emit_all(const std::string&, const json&) override {}
  void emit_to(const std::string&, const std::string&, const json&) override {}
};

// One table row: completed requests per second over a run, and two latency percentiles in
// microseconds.
struct Figures {
  double per_second;
  double p50_us;
  double p99_us;
};

// Expects `sorted` in ascending order and `p` between 0 and 1; with no samples it answers 0.
double percentile(std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  // The cast rounds down and nothing is interpolated: with 10 samples, p = 0.99 gives 0.99 * 9 =
  // 8.91, so index 8, the second largest.
  const auto index = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1));
  return sorted[index];
}

// `in_flight` clients each issue requests back to back for `duration`.
template <class Issue>
Figures measure(int in_flight, std::chrono::milliseconds duration, Issue issue) {
  // One vector per client, sized before any thread starts, so each thread appends to its own
  // without a lock and the outer vector never moves under them.
  std::vector<std::vector<double>> latencies(static_cast<std::size_t>(in_flight));
  std::atomic<bool> stop{false};
  std::vector<std::thread> clients;
  const auto begin = clock_type::now();
  for (int c = 0; c < in_flight; ++c) {
    clients.emplace_back([&, c] {
      auto& mine = latencies[static_cast<std::size_t>(c)];
      while (!stop.load(std::memory_order_relaxed)) {
        const auto t0 = clock_type::now();
        if (!issue()) {
          std::fprintf(stderr, "request failed\n");
          std::exit(1);
        }
        mine.push_back(std::chrono::duration<double, std::micro>(clock_type::now() - t0).count());
      }
    });
  }
  std::this_thread::sleep_for(duration);
  // Clients test the flag only between requests, so each one finishes and records the request it
  // has open before it ends.
  stop = true;
  for (auto& t : clients) t.join();
  // Taken after the joins, so the time covers the requests that finished after `stop` just as the
  // count does: a 2 s run whose last reply takes 20 ms is divided by about 2.02.
  const double seconds = std::chrono::duration<double>(clock_type::now() - begin).count();
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  return {static_cast<double>(all.size()) / seconds, percentile(all, 0.50), percentile(all, 0.99)};
}

// One loop thread keeps `in_flight` requests open: each reply is handed back to
// the loop (as replies reach the page's main loop), which records it and issues
// the slot's next request. `issue(slot, done)` must call `done` exactly once.
template <class Issue>
Figures measure_from_loop(int in_flight, std::chrono::milliseconds duration, Issue issue) {
  std::mutex mutex;
  std::condition_variable replied;
  std::deque<int> answered;
  bool failed = false;
  std::vector<clock_type::time_point> started(static_cast<std::size_t>(in_flight));
  std::vector<double> all;
  // Runs on the loop thread only and without `mutex` held, because `done` takes that mutex and may
  // be called before `issue` returns. `started` needs no lock, since the callback never touches
  // it.
  auto send = [&](int slot) {
    started[static_cast<std::size_t>(slot)] = clock_type::now();
    issue(slot, [&, slot](bool ok) {
      std::lock_guard lock(mutex);
      failed = failed || !ok;
      answered.push_back(slot);
      // Notifying under the lock keeps the loop from seeing the last reply and destroying the
      // condition variable while this call still uses it.
      replied.notify_one();
    });
  };
  const auto begin = clock_type::now();
  const auto end = begin + duration;
  for (int slot = 0; slot < in_flight; ++slot) send(slot);
  // Requests not yet drained. The callbacks refer to this function's locals, so it must not return
  // until the count reaches 0.
  int open = in_flight;
  while (open > 0) {
    std::unique_lock lock(mutex);
    replied.wait(lock, [&] { return !answered.empty(); });
    if (failed) {
      std::fprintf(stderr, "request failed\n");
      std::exit(1);
    }
    std::deque<int> batch;
    // Takes all waiting replies at once, so the lock is released before `send` runs and new
    // replies can queue meanwhile.
    batch.swap(answered);
    lock.unlock();
    // One timestamp serves the whole batch, so a latency includes the time its reply waited for
    // the loop to wake.
    const auto now = clock_type::now();
    for (int slot : batch) {
      if (now < end) {
        all.push_back(std::chrono::duration<double, std::micro>(now - started[static_cast<std::size_t>(slot)]).count());
        send(slot);
      } else {
        // Past the end a slot is retired, not reissued, and its late reply is not counted: with 64
        // in flight, 64 such replies end the loop.
        --open;
      }
    }
  }
  // The planned duration, not the elapsed time, because replies handled after `end` are left out
  // of the count.
  const double seconds = std::chrono::duration<double>(end - begin).count();
  std::sort(all.begin(), all.end());
  return {static_cast<double>(all.size()) / seconds, percentile(all, 0.50), percentile(all, 0.99)};
}

// Takes the median of each field separately, so a row can combine values from different runs.
// `runs` must not be empty; three runs give index 3 / 2 = 1, the middle value.
Figures median_of(std::vector<Figures> runs) {
  auto pick = [&](auto field) {
    std::vector<double> v;
    for (auto& r : runs) v.push_back(r.*field);
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  return {pick(&Figures::per_second), pick(&Figures::p50_us), pick(&Figures::p99_us)};
}

}  // namespace

int main() {
  // A writable array, because mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/tavro-bench-XXXXXX";
  const fs::path root = ::mkdtemp(pattern);
  fs::create_directories(root / "host");
  fs::create_symlink(TAVRO_TEST_HOST_PATH, root / "tavro-host");
  std::ofstream(root / "host" / "host-serve.mjs") << std::string(300, '/');

  NullSink sink;
  HostLaunchContext launch;
  launch.resource_dir = root;
  int status = 0;
  {
    HostBridgeState state(sink, launch);
    CommandRegistry registry;
    register_host_bridge_commands(registry, state);
    if (auto started = spawn_host(state, false); !started) {
      std::fprintf(stderr, "host start failed: %s\n", started.error().c_str());
      status = 1;
    } else {
      // Both paths send this same command with the same 30000 ms timeout, so their rows differ by
      // the registry's share.
      const json command{{"v", 1}, {"command", {{"type", "session/list"}, {"projectPath", "/tmp/project"}}}};
      // Turns the callback reply into a blocking call: the client thread sleeps on the future
      // until the reply sets the promise.
      auto via_registry = [&] {
        std::promise<bool> done;
        auto future = done.get_future();
        registry.dispatch(CommandCall{"host_request", json{{"command", command}, {"timeoutMs", 30000}}, "main"},
                          [&done](Result<json> r) { done.set_value(r.ok()); });
        return future.get();
      };
      auto direct = [&] { return send_request(state, command, 30000).ok(); };

      for (int i = 0; i < 500; ++i) (void)direct();  // warm up
      std::printf("host_request round trip against the test host (median of 3 runs of 2 s)\n");
      std::printf("%-28s %9s %12s %10s %10s\n", "path", "in flight", "requests/s", "p50 us", "p99 us");
      // std::function gives the two lambdas one type so they can share a list. Two paths, two
      // loads and three runs of 2 s take about 24 s.
      for (const auto& [name, issue] :
           std::vector<std::pair<const char*, std::function<bool()>>>{{"registry", via_registry},
                                                                       {"send_request", direct}}) {
        for (int in_flight : {1, 64}) {
          std::vector<Figures> runs;
          for (int run = 0; run < 3; ++run) runs.push_back(measure(in_flight, std::chrono::seconds(2), issue));
          const Figures f = median_of(runs);
          std::printf("%-28s %9d %12.0f %10.1f %10.1f\n", name, in_flight, f.per_second, f.p50_us, f.p99_us);
        }
      }
      std::printf("%-28s %9s %12s %10s %10s\n", "from one loop thread", "in flight", "requests/s", "p50 us",
                  "p99 us");
      // The slot number is ignored because every slot sends the same command; `done` already
      // carries its slot.
      auto registry_from_loop = [&](int, std::function<void(bool)> done) {
        registry.dispatch(CommandCall{"host_request", json{{"command", command}, {"timeoutMs", 30000}}, "main"},
                          [done = std::move(done)](Result<json> r) { done(r.ok()); });
      };
      for (int in_flight : {1, 64}) {
        std::vector<Figures> runs;
        for (int run = 0; run < 3; ++run) {
          runs.push_back(measure_from_loop(in_flight, std::chrono::seconds(2), registry_from_loop));
        }
        const Figures f = median_of(runs);
        std::printf("%-28s %9d %12.0f %10.1f %10.1f\n", "registry", in_flight, f.per_second, f.p50_us, f.p99_us);
      }
      (void)host_stop(state);
    }
  }
  // By now the inner scope has destroyed the registry and the bridge state. The error code
  // overload keeps a failed removal from throwing, so `status` still reports whether the host
  // started.
  std::error_code ec;
  fs::remove_all(root, ec);
  return status;
}
