// Serving and publishing artifact documents through the store and the scheme
// logic. Prints figures only.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "artifact_protocol/scheme.hpp"

using namespace tavro;
using clock_type = std::chrono::steady_clock;

namespace {

// Times an artifact store in three ways: repeated serves of one maximum-size document on a single
// thread, the same request from four threads at once, and batches of puts into a fresh store for
// each size. Both serving phases depend on the put at the start of main. Single serves are
// reported as percentiles in microseconds, while the other phases divide a whole batch by its
// elapsed seconds.
double micros(clock_type::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  // The cap matters for p = 1, which would index one past the end. For five runs and p = 0.5, 2.5
  // truncates to index 2, the middle value. v must not be empty, because size() - 1 would wrap.
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

std::string id_n(int n) {
  char buf[40];
  // The prefix and 26 padded digits make 32 characters, which fit the buffer with their
  // terminator.
  std::snprintf(buf, sizeof buf, "bench-%026d", n);
  return buf;
}

}  // namespace

int main() {
  ArtifactDocumentStore store;
  const std::string two_mib(k_artifact_max_document_bytes, 'x');
  const std::string id = id_n(0);
  if (!store.put(id, two_mib).ok()) return 1;
  const auto request = ArtifactRequest::from_uri("GET", "tavro-artifact://localhost/" + id, "main");

  // Serve a 2 MiB document: lookup, LRU move, one copy into the response.
  std::vector<double> serve;
  for (int i = 0; i < 20; ++i) (void)serve_artifact_request(store, request);  // warm-up
  for (int i = 0; i < 300; ++i) {
    auto t0 = clock_type::now();
    auto r = serve_artifact_request(store, request);
    serve.push_back(micros(clock_type::now() - t0));
    // Checked after the sample is taken, so the comparison adds nothing to the latency.
    if (r.status != 200 || r.body.size() != two_mib.size()) return 1;
  }
  std::printf("artifact serve 2 MiB: median %.1f us, p95 %.1f us, p99 %.1f us (%d runs; target <= 2000 us)\n",
              percentile(serve, 0.5), percentile(serve, 0.95), percentile(serve, 0.99), static_cast<int>(serve.size()));

  // Serve from four workers at once.
  {
    constexpr int k_threads = 4, k_each = 100;
    auto t0 = clock_type::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < k_threads; ++t) {
      workers.emplace_back([&] {
        for (int i = 0; i < k_each; ++i) (void)serve_artifact_request(store, request);
      });
    }
    for (auto& w : workers) w.join();
    double secs = std::chrono::duration<double>(clock_type::now() - t0).count();
    std::printf("artifact serve 2 MiB, %d workers: %.0f responses/s, %.0f MiB/s\n", k_threads,
                k_threads * k_each / secs, k_threads * k_each * 2.0 / secs);
  }

  // Publish throughput: small documents (steady-state eviction past 256) and 2 MiB ones.
  for (auto [size, count] : {std::pair<std::size_t, int>{1024, 100000}, {k_artifact_max_document_bytes, 400}}) {
    ArtifactDocumentStore fresh;
    const std::string html(size, 'y');
    std::vector<double> runs;
    for (int rep = 0; rep < 5; ++rep) {
      auto t0 = clock_type::now();
      // Numbering runs on across repetitions, so no id repeats within a store: with count 400, rep
      // 1 starts at 400. Later repetitions also start with the documents left by earlier ones.
      for (int i = 0; i < count; ++i) (void)fresh.put(id_n(rep * count + i), html);
      runs.push_back(std::chrono::duration<double>(clock_type::now() - t0).count());
    }
    double median = percentile(runs, 0.5);
    std::printf("artifact publish %zu B: %.0f publishes/s, %.0f MiB/s (median of %zu runs of %d, store at %zu docs)\n",
                size, count / median, count * static_cast<double>(size) / median / 1048576.0, runs.size(), count,
                fresh.size());
  }
  return 0;
}
