/*
 * Checks how artifact requests are answered and when the main view must be sent home, by calling
 * the functions directly without a web view. Requests are built from a method, a URI and a view
 * label, then served from a store that the test fills before or during the lookup. The timing
 * tests publish from one thread while another waits, and bracket the elapsed time from both sides.
 * The pool test hands requests to a server whose callbacks record into shared locals, so the
 * server has to be gone before those are read.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "artifact_protocol/scheme.hpp"
#include "artifact_protocol/scheme_server.hpp"

namespace tavro {
namespace {

using namespace std::chrono_literals;

// A well-formed id. Tests that do not publish it use it as a valid but missing document.
const std::string k_id = "550e8400-e29b-41d4-a716-446655440000";

// Waits 200 ms by default, so a lookup that finds nothing does not cost the full three seconds.
ArtifactResponse get(ArtifactDocumentStore& store, const std::string& uri, const std::string& label = "main",
                     const std::string& method = "GET", std::chrono::milliseconds wait = 200ms) {
  return serve_artifact_request(store, ArtifactRequest::from_uri(method, uri, label), wait);
}

// Applies to refusals as well as documents; error bodies go out as plain text, so they are not
// rendered as HTML.
void expect_common_headers(const ArtifactResponse& r) {
  ASSERT_NE(r.header("Cache-Control"), nullptr);
  EXPECT_EQ(*r.header("Cache-Control"), "no-store");
  EXPECT_EQ(*r.header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(*r.header("Referrer-Policy"), "no-referrer");
  EXPECT_EQ(*r.header("Content-Type"),
            r.status == 200 ? "text/html; charset=utf-8" : "text/plain; charset=utf-8");
}

// Rows with two things wrong pin down the order of the checks: view label, then method, then URL,
// then lookup. For example, a trailing "?" gives 405 with POST but 400 with GET, and another
// view's POST gives 403.
TEST(ArtifactScheme, StatusTable) {
  ArtifactDocumentStore store;
  ASSERT_TRUE(store.put(k_id, "<h1>doc</h1>").ok());
  const std::string own = "tavro-artifact://localhost/" + k_id;
  struct Case {
    std::string uri, label, method;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {own, "main", "GET", 200, "<h1>doc</h1>"},
      {"http://tavro-artifact.localhost/" + k_id, "main", "GET", 200, "<h1>doc</h1>"},
      {"https://tavro-artifact.localhost/" + k_id, "main", "GET", 200, "<h1>doc</h1>"},
      {own + "#frag", "main", "GET", 200, "<h1>doc</h1>"},
      {own, "pet-overlay", "GET", 403, "forbidden"},
      {own, "", "GET", 403, "forbidden"},
      {own, "pet-overlay", "POST", 403, "forbidden"},  // the caller is judged before the method
      {own, "main", "POST", 405, "method not allowed"},
      {own, "main", "get", 405, "method not allowed"},
      {own + "?x=1", "main", "GET", 400, "invalid artifact document"},
      {own + "?", "main", "POST", 405, "method not allowed"},
      {own + "?", "main", "GET", 400, "invalid artifact document"},
      {own + "/", "main", "GET", 400, "invalid artifact document"},
      {"tavro-artifact://localhost/short", "main", "GET", 400, "invalid artifact document"},
      {"tavro-artifact://localhost/", "main", "GET", 400, "invalid artifact document"},
      {"tavro-artifact://localhost/../" + k_id, "main", "GET", 400, "invalid artifact document"},
      {"tavro-artifact://localhost/0123456789abcdef0123456789abcdef", "main", "GET", 404,
       "artifact document not found"},
  };
  for (const auto& c : cases) {
    // Just the last row, a valid id that was not published, has to sit out the 50 ms; the other
    // rows are decided without waiting.
    auto r = get(store, c.uri, c.label, c.method, 50ms);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.uri << " from " << c.label;
    EXPECT_EQ(r.body, c.body) << c.uri;
    expect_common_headers(r);
  }
}

// The wanted document appears about 1.1 s after the request starts. An answer before 2.5 s shows
// that the publish woke the waiter, since the default wait would have run to three seconds.
TEST(ArtifactScheme, RequestWaitsForADocumentPublishedLater) {
  ArtifactDocumentStore store;
  auto start = std::chrono::steady_clock::now();
  // The async policy forces a real thread. A deferred task would not start until get(), and
  // wait_for would report deferred instead of timeout.
  auto pending = std::async(std::launch::async, [&] {
    return serve_artifact_request(store, ArtifactRequest::from_uri("GET", "tavro-artifact://localhost/" + k_id, "main"));
  });
  std::this_thread::sleep_for(1s);
  // Other publishes wake the waiter without satisfying it.
  ASSERT_TRUE(store.put(std::string(32, 'f'), "other").ok());
  // Still pending after the unrelated publish: the waiter has to check for its own id and go back
  // to waiting.
  EXPECT_EQ(pending.wait_for(100ms), std::future_status::timeout);
  ASSERT_TRUE(store.put(k_id, "late").ok());
  auto r = pending.get();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "late");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
}

// Passes no wait, so this pins the default. The lower bound shows that the lookup did not give up
// early, and the upper one leaves 1.5 s for a slow machine.
TEST(ArtifactScheme, MissingDocumentGets404AfterThreeSeconds) {
  ArtifactDocumentStore store;
  auto start = std::chrono::steady_clock::now();
  auto r = serve_artifact_request(store, ArtifactRequest::from_uri("GET", "tavro-artifact://localhost/" + k_id, "main"));
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "artifact document not found");
  EXPECT_GE(waited, 3000ms);
  EXPECT_LT(waited, 4500ms);
}

// The scheme is compared without regard to case and a port is allowed, but the host must match as
// a whole: a longer name that merely begins with the artifact host stays where it is. Other views
// are left alone even on an artifact URL.
TEST(ArtifactNavigationGuard, SendsOnlyTheMainViewHomeFromArtifactUrls) {
  struct Case {
    std::string label, url;
    bool home;
  };
  const Case cases[] = {
      {"main", "tavro-artifact://localhost/" + k_id, true},
      {"main", "TAVRO-ARTIFACT://localhost/anything", true},
      {"main", "http://tavro-artifact.localhost/" + k_id, true},
      {"main", "https://tavro-artifact.localhost:8443/x", true},
      {"main", "http://tavro-artifact.localhost.evil.example/" + k_id, false},
      {"main", "http://localhost/" + k_id, false},
      {"main", "ftp://tavro-artifact.localhost/" + k_id, false},
      {"main", "tavro://localhost/index.html", false},
      {"main", "about:blank", false},
      {"pet-overlay", "tavro-artifact://localhost/" + k_id, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(artifact_navigation_must_go_home(c.label, c.url), c.home) << c.label << " " << c.url;
  }
  EXPECT_EQ(artifact_id_from_url("https://tavro-artifact.localhost/" + k_id), k_id);
  // A query makes the URL yield no id at all, rather than the id with the query cut off.
  EXPECT_EQ(artifact_id_from_url("tavro-artifact://localhost/" + k_id + "?q"), std::nullopt);
  EXPECT_EQ(artifact_id_from_url("http://example.com/" + k_id), std::nullopt);
}

// Linux lists one entry per live thread of the process in this directory; names starting with a
// dot are the directory links. Returns 0 if it cannot be opened.
std::size_t thread_count() {
  std::size_t n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (const dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
  }
  return n;
}

// A page that asks for many missing documents holds each request for the
// lookup's wait. The requests share a bounded pool instead of a thread each,
// every one is answered, and a document published meanwhile is still found.
TEST(ArtifactSchemeServer, ServesFromABoundedPool) {
  auto store = std::make_shared<ArtifactDocumentStore>();
  // A runtime may start a helper thread with the first thread created
  // (ThreadSanitizer does): let it exist before counting.
  std::thread([] {}).join();
  const std::size_t before = thread_count();
  // Written from the server's callbacks, which may run at the same time, hence atomic.
  std::atomic<std::size_t> most_threads{0};
  std::mutex mutex;
  std::vector<int> statuses;
  std::promise<void> all_answered;
  constexpr int k_requests = 40;
  {
    // The server is declared after everything its callback refers to and lives in an inner scope,
    // so it is destroyed first, even when an assertion returns early.
    ArtifactSchemeServer server(store, {.max_threads = 4, .lookup_wait = 150ms});
    auto respond = [&](ArtifactResponse r) {
      const std::size_t now = thread_count();
      // Raises the maximum without a lock. A failed exchange reloads seen, so the loop ends once
      // this count is stored or another thread has recorded one at least as high.
      for (std::size_t seen = most_threads.load(); now > seen && !most_threads.compare_exchange_weak(seen, now);) {
      }
      std::lock_guard lock(mutex);
      statuses.push_back(r.status);
      // Size and push share the lock, so exactly one callback sees the count reach 40. A promise
      // may be fulfilled just once; a second set_value would throw.
      if (statuses.size() == k_requests) all_answered.set_value();
    };
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < k_requests - 1; ++i) {
      const std::string missing = "missing-document-" + std::to_string(100 + i);
      server.handle(ArtifactRequest::from_uri("GET", "tavro-artifact://localhost/" + missing, "main"), respond);
    }
    // Queued behind 39 missing documents. With 4 threads at 150 ms each, those take about 1.5 s,
    // so this one is published long before its turn would time out.
    server.handle(ArtifactRequest::from_uri("GET", "tavro-artifact://localhost/" + k_id, "main"), respond);
    // Handing a request over returns at once, however long its lookup waits.
    // (Generous: well under one lookup's wait times the queue, even instrumented.)
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    ASSERT_TRUE(store->put(k_id, "<p>late</p>").ok());
    // Waiting here keeps the server alive until all 40 answers are in, so the counts below do not
    // depend on what its destructor does with queued requests.
    ASSERT_EQ(all_answered.get_future().wait_for(10s), std::future_status::ready);
  }
  // The calling thread is already part of before, so the margin is the pool's limit alone.
  EXPECT_LE(most_threads.load(), before + 4);
  std::lock_guard lock(mutex);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 404), k_requests - 1);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 1);
}

}  // namespace
}  // namespace tavro
