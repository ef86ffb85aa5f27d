#include "artifact_protocol/platform_hooks.hpp"

#include "artifact_protocol/scheme.hpp"
#include "artifact_protocol/scheme_server.hpp"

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
  auto server = std::make_shared<ArtifactSchemeServer>(std::move(store), ArtifactSchemeServer::Options{});
  return platform.register_scheme(
      std::string(k_artifact_scheme), [server](platform::SchemeRequest request, platform::SchemeResponder respond) {
        // The handler looks at the method, path and query of the URL and at
        // the requesting view, never at what the platform decoded.
        server->handle(
            ArtifactRequest::from_uri(std::move(request.method), std::move(request.uri), std::move(request.window_label)),
            [respond = std::move(respond)](ArtifactResponse r) { respond(to_platform(std::move(r))); });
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
