// Publishers, servers and waiters hammering one store. Run under ThreadSanitizer
// by the artifact.tsan test; in the plain build it checks the store's
// invariants survive the contention.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "artifact_protocol/scheme.hpp"

namespace tavro {
namespace {

using namespace std::chrono_literals;

std::string id_n(int n) { return "concurrent-" + std::to_string(1000000 + n); }

TEST(ArtifactConcurrency, PublishAndServeFromManyThreads) {
  ArtifactDocumentStore store;
  constexpr int k_docs = 400;  // more than the store holds, so eviction runs under contention
  std::atomic<int> served{0}, missing{0}, wrong{0};
  std::vector<std::thread> threads;
  for (int p = 0; p < 2; ++p) {
    threads.emplace_back([&, p] {
      for (int i = p; i < k_docs; i += 2) {
        ASSERT_TRUE(store.put(id_n(i), "<p>" + id_n(i) + "</p>").ok());
      }
    });
  }
  for (int s = 0; s < 4; ++s) {
    threads.emplace_back([&, s] {
      for (int i = s; i < k_docs; i += 4) {
        auto r = serve_artifact_request(
            store, ArtifactRequest::from_uri("GET", "tavro-artifact://localhost/" + id_n(i), "main"), 100ms);
        if (r.status == 200) {
          ++served;
          if (r.body != "<p>" + id_n(i) + "</p>") ++wrong;
        } else if (r.status == 404) {
          ++missing;  // evicted before this request came
        } else {
          ++wrong;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(served.load() + missing.load(), k_docs);
  EXPECT_GT(served.load(), 0);
  EXPECT_EQ(store.size(), k_artifact_max_documents);
}

}  // namespace
}  // namespace tavro
