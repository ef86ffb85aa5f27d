// The schemes of the GTK platform: the app's own pages, local assets inside
// the allowed scope, and the schemes the modules register.
#include <gio/gio.h>
#include <libsoup/soup.h>

#include <string>

#include "platform/gtk/gtk_internal.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "platform/web_text.hpp"

namespace tavro::platform::gtk {
namespace {

// Scheme URIs here are "{scheme}://localhost{path}[?query][#fragment]".
struct UriParts {
  // The pieces of a request URI as split_uri finds them; a piece the URI lacks keeps its default.
  std::string scheme;
  std::string host;
  // Still percent-encoded. Callers decode it after the split, so an encoded "%3F" stays in the
  // path and cannot start a query.
  std::string raw_path;
  // No value when the URI has no '?'; a bare trailing '?' gives an empty string instead.
  std::optional<std::string> query;
};
UriParts split_uri(const std::string& uri) {
  UriParts parts;
  const auto colon = uri.find(':');
  if (colon == std::string::npos) return parts;
  parts.scheme = uri.substr(0, colon);
  std::string rest = uri.substr(colon + 1);
  // The fragment goes first; a '/' or '?' behind the '#' would otherwise be read as part of the
  // path or query.
  if (const auto hash = rest.find('#'); hash != std::string::npos) rest.resize(hash);
  if (rest.rfind("//", 0) == 0) {
    const auto slash = rest.find_first_of("/?", 2);
    parts.host = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
    rest = slash == std::string::npos ? "" : rest.substr(slash);
  }
  if (const auto q = rest.find('?'); q != std::string::npos) {
    parts.query = rest.substr(q + 1);
    rest.resize(q);
  }
  parts.raw_path = rest.empty() ? "/" : rest;
  return parts;
}

// The caller owns the result. Both users pass it on to
// webkit_uri_scheme_response_set_http_headers, which takes it over, so they do not free it.
SoupMessageHeaders* response_headers(const std::map<std::string, std::string>& headers) {
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) soup_message_headers_replace(h, name.c_str(), value.c_str());
  return h;
}

// Answers a scheme request with a body. Content-Type goes into the header
// map as well: with custom headers set, the MIME type alone is not what the
// engine sniffs against.
void finish_request(WebKitURISchemeRequest* request, int status, std::map<std::string, std::string> headers,
                    GBytes* body) {
  // The stream holds its own reference to the bytes, so callers drop theirs right after this
  // function returns.
  auto stream = take_ref(g_memory_input_stream_new_from_bytes(body));
  auto* response = webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  auto ct = headers.find("Content-Type");
  // The iterator is needed below for the MIME type, so the default is added to the map and both
  // places get the same value.
  if (ct == headers.end()) ct = headers.emplace("Content-Type", "text/plain; charset=utf-8").first;
  webkit_uri_scheme_response_set_content_type(response, ct->second.c_str());
  webkit_uri_scheme_response_set_http_headers(response, response_headers(headers));
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// A request without headers and a request without this one header look the same to the caller. The
// value is copied because the header set belongs to the request.
std::optional<std::string> request_header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request);
  if (!h) return std::nullopt;
  const char* v = soup_message_headers_get_one(h, name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

}  // namespace

// Copies the text, so a temporary will do. A Content-Type already in the headers is kept, since
// emplace does not overwrite.
void finish_text(WebKitURISchemeRequest* request, int status, const std::string& text,
                 std::map<std::string, std::string> headers) {
  GBytes* body = g_bytes_new(text.data(), text.size());
  headers.emplace("Content-Type", "text/plain; charset=utf-8");
  finish_request(request, status, std::move(headers), body);
  g_bytes_unref(body);
}

// Ties a handler to a scheme. Empty, built-in and already registered names are refused before
// anything is changed, so a failed call leaves no trace.
Result<Unit> GtkPlatform::register_scheme(const std::string& scheme, SchemeHandler handler) {
  if (scheme.empty() || scheme == k_app_scheme || scheme == k_asset_scheme || m_schemes.count(scheme)) {
    return Error{"scheme already registered: " + scheme};
  }
  if (!m_windows.empty()) return Error{"schemes must be registered before the first window"};
  // Stored under its name because the WebKit callback below carries just the name;
  // serve_registered looks the handler up again for each request.
  m_schemes.emplace(scheme, std::move(handler));
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context.get());
  // Secure keeps a secure page's requests to the scheme from being blocked as mixed content;
  // CORS-enabled lets pages of another origin reach it with fetch.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  struct SchemeData {
    // Weak, because the web context owns this data until it calls the delete function below, and
    // that must not keep the lease alive.
    std::weak_ptr<Lease> lease;
    std::string scheme;
  };
  webkit_web_context_register_uri_scheme(
      m_context.get(), scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer data) {
        auto* d = static_cast<SchemeData*>(data);
        auto lease = d->lease.lock();
        // Two ways to see the end of the platform: the lease is gone, or something still holds it
        // but its pointer has been reset.
        if (!lease || !lease->platform) {
          finish_text(request, 503, "shutting down");
          return;
        }
        lease->platform->serve_registered(d->scheme, request);
      },
      new SchemeData{m_lease, scheme}, [](gpointer data) { delete static_cast<SchemeData*>(data); });
  return Unit{};
}

// Full URIs pass unchanged. Anything else is put under the app origin with its leading slashes
// removed, so "a.html" and "//a.html" give the same page, and an empty string gives the origin's
// root.
std::string GtkPlatform::app_page_uri(const std::string& page) const {
  if (page.find("://") != std::string::npos) return page;
  std::string p = page;
  while (!p.empty() && p.front() == '/') p.erase(p.begin());
  return std::string(k_app_origin) + "/" + p;
}

// The slash belongs to the prefix: without it, a URI whose host merely begins with the app's host
// name would match as well.
bool GtkPlatform::is_app_scheme_uri(const std::string& uri) const {
  const std::string prefix = std::string(k_app_origin) + "/";
  return uri.rfind(prefix, 0) == 0;
}

// Gives false for the app and asset schemes, which register_scheme keeps out of the map. The
// comparison is case-sensitive.
bool GtkPlatform::is_registered_scheme_uri(const std::string& uri) const {
  const auto colon = uri.find(':');
  return colon != std::string::npos && m_schemes.count(uri.substr(0, colon)) > 0;
}

void GtkPlatform::serve_app_page(WebKitURISchemeRequest* request) {
  const std::string method = webkit_uri_scheme_request_get_http_method(request);
  if (method != "GET" && method != "HEAD") return finish_text(request, 405, "method not allowed");
  const UriParts parts = split_uri(webkit_uri_scheme_request_get_uri(request));
  // Decoding comes before the ".." test, so "/%2e%2e/x" is caught like "/../x". Malformed escapes
  // yield no path and end in the 400 below.
  auto path = percent_decode(parts.raw_path);
  if (parts.host != "localhost" || !path || path->find("/..") != std::string::npos) {
    return finish_text(request, 400, "bad request");
  }
  // A folder stands for its index page: "/" becomes "/index.html" and "/docs/" becomes
  // "/docs/index.html".
  if (path->empty() || path->back() == '/') *path += "index.html";
  const std::string resource = m_options.page_resource_root + *path;
  // Pages come from the GResource data registered in the process, not from disk. The lookup
  // returns a reference, dropped at the end.
  GBytes* bytes = g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) return finish_text(request, 404, "not found");
  finish_request(request, 200,
                 {{"Content-Type", mime_type_for(*path)},
                  {"Content-Security-Policy", content_security_policy()},
                  {"X-Content-Type-Options", "nosniff"},
                  {"Cache-Control", "no-cache"}},
                 bytes);
  g_bytes_unref(bytes);
}

void GtkPlatform::serve_asset(WebKitURISchemeRequest* request) {
  const std::string method = webkit_uri_scheme_request_get_http_method(request);
  // Built before the first check so that error answers carry these headers too; without the CORS
  // header an app page could not read the status of a failed fetch.
  std::map<std::string, std::string> headers{{"X-Content-Type-Options", "nosniff"}, {"Cache-Control", "no-cache"}};
  // Only the app's own pages may read local files with fetch.
  if (auto origin = request_header(request, "Origin"); origin && *origin == k_app_origin) {
    headers["Access-Control-Allow-Origin"] = *origin;
  }
  if (method != "GET" && method != "HEAD") return finish_text(request, 405, "method not allowed", headers);
  const UriParts parts = split_uri(webkit_uri_scheme_request_get_uri(request));
  auto path = percent_decode(parts.raw_path);
  if (parts.host != "localhost" || !path) return finish_text(request, 400, "bad request", headers);
  // The scope gets the decoded path and decides what may be read; from here on only its resolved
  // path is used, never the requested one.
  auto resolved = m_asset_scope.resolve(*path);
  if (!resolved) {
    // Told apart by the exact error text: rewording it in the scope would turn a 404 into a 403.
    const int status = resolved.error() == "asset not found" ? 404 : 403;
    return finish_text(request, status, resolved.error(), headers);
  }
  GFile* file = g_file_new_for_path(resolved.value().c_str());
  GErrorPtr err;
  GFileInputStream* stream = g_file_read(file, nullptr, err.out());
  g_object_unref(file);
  // The file can disappear or be unreadable even after the scope accepted it.
  if (!stream) return finish_text(request, 404, "asset not found", headers);
  GFileInfo* info = g_file_input_stream_query_info(stream, G_FILE_ATTRIBUTE_STANDARD_SIZE, nullptr, nullptr);
  // A length of -1 tells WebKit that the size is unknown; the file is still streamed to its end.
  const gint64 size = info ? g_file_info_get_size(info) : -1;
  if (info) g_object_unref(info);
  headers["Content-Type"] = mime_type_for(resolved.value());
  // WebKit reads from the open file as it goes, so a large asset is not loaded into memory first.
  auto* response = webkit_uri_scheme_response_new(G_INPUT_STREAM(stream), size);
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, headers["Content-Type"].c_str());
  webkit_uri_scheme_response_set_http_headers(response, response_headers(headers));
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Turns the WebKit request into a SchemeRequest and gives the handler a responder it may call now
// or later, on this thread or another.
void GtkPlatform::serve_registered(const std::string& scheme, WebKitURISchemeRequest* request) {
  auto it = m_schemes.find(scheme);
  if (it == m_schemes.end()) return finish_text(request, 404, "not found");
  SchemeRequest r;
  r.method = webkit_uri_scheme_request_get_http_method(request);
  r.uri = webkit_uri_scheme_request_get_uri(request);
  const UriParts parts = split_uri(r.uri);
  // A path with malformed escapes is passed on undecoded instead of being refused, unlike in the
  // built-in schemes.
  r.path = percent_decode(parts.raw_path).value_or(parts.raw_path);
  r.query = parts.query;
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, h);
    const char *name, *value;
    while (soup_message_headers_iter_next(&iter, &name, &value)) r.headers[name] = value;
  }
  if (auto* w = window_for_view(webkit_uri_scheme_request_get_web_view(request))) r.window_label = w->label();

  // Shared by all copies of the responder, which is how they agree on who answers first.
  struct Pending {
    Ref<WebKitURISchemeRequest> request;
    std::atomic<bool> answered{false};
  };
  auto pending = std::make_shared<Pending>();
  pending->request = make_ref(request);
  std::weak_ptr<Lease> lease = m_lease;
  SchemeResponder respond = [pending, lease](SchemeResponse response) {
    // The exchange is atomic, so of two threads answering at once one goes on and the other
    // returns; a WebKit request may be finished just once.
    if (pending->answered.exchange(true)) return;
    auto finish = [pending, lease, response = std::move(response)]() mutable {
      auto l = lease.lock();
      // Looked up when the answer is delivered, not when it is given: the platform may have gone
      // away while the callback waited in the main loop.
      if (!l || !l->platform) return;
      GBytes* body = g_bytes_new(response.body.data(), response.body.size());
      finish_request(pending->request.get(), response.status, std::move(response.headers), body);
      g_bytes_unref(body);
      // Released here, on the main thread, because a handler may keep its copy of the responder
      // long after answering.
      pending->request = Ref<WebKitURISchemeRequest>();
    };
    // WebKit objects belong to the main thread. An answer given there is delivered at once; one
    // from a worker waits for an idle turn of the main loop.
    if (g_main_context_is_owner(g_main_context_default())) {
      finish();
    } else {
      idle_invoke(std::move(finish));
    }
  };
  try {
    it->second(std::move(r), respond);
  } catch (const std::exception& e) {
    // If the handler had already answered before it threw, the flag turns this into a no-op and
    // the first answer stands.
    respond(SchemeResponse{500, {}, std::string("scheme handler failed: ") + e.what()});
  }
}

}  // namespace tavro::platform::gtk
