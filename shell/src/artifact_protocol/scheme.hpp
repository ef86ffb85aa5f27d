#pragma once
// The "tavro-artifact" scheme: answering a frame's request from the document
// store, and the guard that keeps the main web view itself off artifact URLs.
// Platform-neutral: the web-view layer hands in what it knows of a request and
// sends back what this returns.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "artifact_protocol/document_store.hpp"

namespace tavro {

inline constexpr std::string_view k_artifact_scheme = "tavro-artifact";
// The scheme's loopback host, used by the http/https form of artifact URLs.
inline constexpr std::string_view k_artifact_loopback_host = "tavro-artifact.localhost";
// The only web view allowed to load artifact documents.
inline constexpr std::string_view k_artifact_main_label = "main";

struct ArtifactRequest {
  std::string method;
  std::string uri;
  std::string path;                  // "/" followed by the document id
  std::optional<std::string> query;  // present (even empty) when the URL has a "?"
  std::string webview_label;         // the requesting web view

  // Splits an absolute URL ("tavro-artifact://localhost/{id}" or
  // "http(s)://tavro-artifact.localhost/{id}") into path and query; the
  // fragment is dropped, as web views never send it.
  static ArtifactRequest from_uri(std::string method, std::string uri, std::string webview_label);
};

struct ArtifactResponse {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type first
  std::string body;

  const std::string* header(std::string_view name) const;
};

// Runs on a blocking worker: a lookup may sleep up to `wait` for a document
// published just after its frame's request.
ArtifactResponse serve_artifact_request(ArtifactDocumentStore& store, const ArtifactRequest& request,
                                        std::chrono::milliseconds wait = k_artifact_lookup_wait);

// The id an artifact URL names, in either URL form; nothing for other URLs or
// malformed ones.
std::optional<std::string> artifact_id_from_url(std::string_view url);

// True when the URL is an artifact URL: scheme "tavro-artifact", or scheme
// http/https with the artifact loopback host.
bool is_artifact_url(std::string_view url);

// Whether a main-frame load starting in the web view `webview_label` must be
// sent back to the application's home page instead.
bool artifact_navigation_must_go_home(std::string_view webview_label, std::string_view url);

}  // namespace tavro
