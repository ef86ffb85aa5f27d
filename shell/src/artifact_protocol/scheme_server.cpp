/*
 * Hands each artifact request to a pool of workers, where the document lookup runs and its
 * response goes to the caller's function. When the pool refuses a task, the lookup runs on the
 * calling thread instead.
 */
#include "artifact_protocol/scheme_server.hpp"

#include <utility>

namespace tavro {

ArtifactSchemeServer::ArtifactSchemeServer(std::shared_ptr<ArtifactDocumentStore> store, Options options)
    : m_store(std::move(store)),
      m_lookup_wait(options.lookup_wait),
      m_workers(WorkerPool::Options{.max_threads = options.max_threads}) {}

void ArtifactSchemeServer::handle(ArtifactRequest request, std::function<void(ArtifactResponse)> respond) {
  // Shared rather than moved into the task, because the fallback below still needs both if submit
  // refuses the task.
  auto shared_request = std::make_shared<ArtifactRequest>(std::move(request));
  auto shared_respond = std::make_shared<std::function<void(ArtifactResponse)>>(std::move(respond));
  const bool queued = m_workers.submit([store = m_store, wait = m_lookup_wait, shared_request, shared_respond] {
    try {
      (*shared_respond)(serve_artifact_request(*store, *shared_request, wait));
    } catch (...) {
      // A task must not throw; the responder reports its own failures.
    }
  });
  // A zero wait, so that the calling thread is not put to sleep for a late document.
  if (!queued) (*shared_respond)(serve_artifact_request(*m_store, *shared_request, std::chrono::milliseconds(0)));
}

}  // namespace tavro
