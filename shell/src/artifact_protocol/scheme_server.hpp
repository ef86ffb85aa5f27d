#pragma once
// Answers artifact scheme requests off the main loop, on a bounded pool of
// worker threads: a lookup may wait for a document published just after its
// frame's request, and many frames (or a hostile page asking for missing ids)
// must neither block the main loop nor start a thread each.
#include <chrono>
#include <functional>
#include <memory>

#include "artifact_protocol/document_store.hpp"
#include "artifact_protocol/scheme.hpp"
#include "lib/worker_pool.hpp"

namespace tavro {

class ArtifactSchemeServer {
 public:
  struct Options {
    // Requests answered at once; the rest wait their turn in order.
    std::size_t max_threads = 8;
    std::chrono::milliseconds lookup_wait = k_artifact_lookup_wait;
  };

  ArtifactSchemeServer(std::shared_ptr<ArtifactDocumentStore> store, Options options);
  // Answers every request still queued, then joins the threads.
  ~ArtifactSchemeServer() = default;

  // Called once with the response, on a worker thread (or on the calling
  // thread when no worker can be had, with what the store holds now).
  void handle(ArtifactRequest request, std::function<void(ArtifactResponse)> respond);

 private:
  std::shared_ptr<ArtifactDocumentStore> m_store;
  std::chrono::milliseconds m_lookup_wait;
  WorkerPool m_workers;
};

}  // namespace tavro
