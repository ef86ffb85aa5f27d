#pragma once
// Hooks the artifact scheme and its navigation guard into the web-view
// framework.
#include <memory>

#include "artifact_protocol/document_store.hpp"
#include "lib/result.hpp"
#include "platform/platform.hpp"

namespace tavro {

// Registers "tavro-artifact": each request is answered on the scheme's bounded
// worker pool, where it may wait up to 3 seconds for its document. The workers
// share ownership of the store, so one still waiting when the application ends
// never touches a destroyed store. Call before the first window is created.
Result<Unit> install_artifact_scheme(platform::Platform& platform, std::shared_ptr<ArtifactDocumentStore> store);

// The "artifact-scheme-guard": when the main web view loads an artifact URL
// as its own page, it is sent back to the application's home page. Call from
// the platform's page-load hook for every stage.
void artifact_scheme_guard(platform::Platform& platform, const platform::PageLoadEvent& event);

}  // namespace tavro
