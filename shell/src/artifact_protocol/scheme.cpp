/*
 * Parses artifact URLs and answers requests for stored documents. split_url feeds both sides:
 * from_uri uses it to fill the path and query that serve_artifact_request checks before asking the
 * store, and the URL predicates use it to recognise artifact addresses for the navigation guard.
 * Nothing is percent-decoded, so an id must appear literally in the path.
 */
#include "artifact_protocol/scheme.hpp"

#include <algorithm>
#include <cctype>

namespace tavro {

namespace {

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case, without user info and port
  std::string path;
  std::optional<std::string> query;
};

std::string lower(std::string_view s) {
  std::string out(s);
  // The unsigned char parameter matters: std::tolower is undefined for negative values other than
  // EOF, which plain char can produce for non-ASCII bytes.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::optional<UrlParts> split_url(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  UrlParts parts;
  parts.scheme = lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  // The fragment is cut first, so a "?" inside it is not taken for a query.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    auto end = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    // An authority containing "]" is kept whole, because the colons of a bracketed IPv6 address
    // would look like a port separator.
    if (auto port = authority.rfind(':'); port != std::string_view::npos && authority.find(']') == std::string_view::npos) {
      authority = authority.substr(0, port);
    }
    parts.host = lower(authority);
  }
  // A bare trailing "?" yields a query that is present but empty, which still counts as having
  // one.
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    parts.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  parts.path = std::string(rest);
  return parts;
}

bool is_artifact_origin(const UrlParts& parts) {
  // Under the custom scheme any host is accepted; under http and https the host must match.
  if (parts.scheme == k_artifact_scheme) return true;
  return (parts.scheme == "http" || parts.scheme == "https") && parts.host == k_artifact_loopback_host;
}

std::optional<std::string_view> id_from_path(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  path.remove_prefix(1);
  // "/" is not an id character, so a path with a second segment or a trailing slash fails here
  // too. The returned view points into the caller's path.
  if (!is_valid_artifact_id(path)) return std::nullopt;
  return path;
}

ArtifactResponse respond(int status, bool html, std::string body) {
  ArtifactResponse r;
  r.status = status;
  r.headers = {
      {"Content-Type", html ? "text/html; charset=utf-8" : "text/plain; charset=utf-8"},
      {"Cache-Control", "no-store"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
  };
  r.body = std::move(body);
  return r;
}

}  // namespace

ArtifactRequest ArtifactRequest::from_uri(std::string method, std::string uri, std::string webview_label) {
  ArtifactRequest req;
  req.method = std::move(method);
  req.webview_label = std::move(webview_label);
  // A URI without a scheme leaves the path empty, which serve_artifact_request later answers with
  // 400.
  if (auto parts = split_url(uri)) {
    req.path = std::move(parts->path);
    req.query = std::move(parts->query);
  }
  req.uri = std::move(uri);
  return req;
}

const std::string* ArtifactResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (lower(k) == lower(name)) return &v;
  }
  return nullptr;
}

ArtifactResponse serve_artifact_request(ArtifactDocumentStore& store, const ArtifactRequest& request,
                                        std::chrono::milliseconds wait) {
  // The cheap checks come first because the lookup may block for the whole wait; a request from
  // another view is refused before its method or path is examined.
  if (request.webview_label != k_artifact_main_label) return respond(403, false, "forbidden");
  if (request.method != "GET") return respond(405, false, "method not allowed");
  auto id = id_from_path(request.path);
  if (request.query || !id) return respond(400, false, "invalid artifact document");
  auto bytes = store.lookup(*id, wait);
  if (!bytes) return respond(404, false, "artifact document not found");
  // Copies the shared bytes into the response, since the stored string is immutable and may be in
  // use by other readers.
  return respond(200, true, std::string(**bytes));
}

std::optional<std::string> artifact_id_from_url(std::string_view url) {
  auto parts = split_url(url);
  if (!parts || !is_artifact_origin(*parts) || parts->query) return std::nullopt;
  auto id = id_from_path(parts->path);
  if (!id) return std::nullopt;
  // Copied because the view points into parts, which ends with this function.
  return std::string(*id);
}

// Looser than artifact_id_from_url: path and query are ignored, so an artifact address with a
// malformed id still counts and is sent home.
bool is_artifact_url(std::string_view url) {
  auto parts = split_url(url);
  return parts && is_artifact_origin(*parts);
}

bool artifact_navigation_must_go_home(std::string_view webview_label, std::string_view url) {
  return webview_label == k_artifact_main_label && is_artifact_url(url);
}

}  // namespace tavro
