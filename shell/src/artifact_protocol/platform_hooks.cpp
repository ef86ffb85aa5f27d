#include "artifact_protocol/platform_hooks.hpp"

#include <system_error>
#include <thread>

#include "artifact_protocol/scheme.hpp"

namespace tavro {

namespace {

platform::SchemeResponse to_platform(ArtifactResponse r) {
  platform::SchemeResponse out;
  out.status = r.status;
  for (auto& [name, value] : r.headers) out.headers[name] = std::move(value);
  out.body = std::move(r.body);  // the one copy of the document was made by the handler
  return out;
}

}  // namespace

Result<Unit> install_artifact_scheme(platform::Platform& platform, std::shared_ptr<ArtifactDocumentStore> store) {
  return platform.register_scheme(
      std::string(k_artifact_scheme),
      [store = std::move(store)](platform::SchemeRequest request, platform::SchemeResponder respond) {
        // The handler looks at the method, path and query of the URL and at
        // the requesting view, never at what the platform decoded.
        auto req = std::make_shared<ArtifactRequest>(ArtifactRequest::from_uri(
            std::move(request.method), std::move(request.uri), std::move(request.window_label)));
        try {
          // The lookup may sleep; the main loop must not.
          std::thread([store, req, respond] { respond(to_platform(serve_artifact_request(*store, *req))); }).detach();
        } catch (const std::system_error&) {
          // No thread to wait on: answer at once with what the store holds now.
          respond(to_platform(serve_artifact_request(*store, *req, std::chrono::milliseconds(0))));
        }
      });
}

void artifact_scheme_guard(platform::Platform& platform, const platform::PageLoadEvent& event) {
  // Judged at the end of a load as well: for a navigation the page starts
  // itself, the web view still reports the previous URI when the load starts.
  if (!artifact_navigation_must_go_home(event.label, event.uri)) return;
  // The page is served only from the app origin on this platform, whichever
  // artifact URL form was loaded. navigate() defers to an idle callback, so
  // this is safe inside the hook.
  if (auto* window = platform.find_window(event.label)) window->navigate("index.html");
}

}  // namespace tavro
