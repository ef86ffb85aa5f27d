#include "platform/gtk/gtk_platform.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <pwd.h>
#include <sys/random.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/gtk/gtk_websocket.hpp"
#include "platform/services.hpp"
#include "platform/web_text.hpp"

namespace tavro::platform::gtk {
namespace {

using json = nlohmann::json;

// Shared by every view: the page-side half of the bridge. Injected at document
// start into the top frame only, and it stays inert outside the app origin.
// The token never leaves this closure, so frames of other origins (which can
// reach window.webkit.messageHandlers too) cannot produce a call the shell
// accepts.
constexpr const char* k_bridge_script = R"JS((function () {
  'use strict';
  if (location.protocol !== 'tavro:' || location.host !== 'localhost' || window.__TAVRO__) return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tavro;
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  var parse = JSON.parse, stringify = JSON.stringify;
  var token = @TOKEN@;
  var send = function (message) {
    message.token = token;
    var text;
    try { text = stringify(message); } catch (e) { return Promise.reject(String(e && e.message || e)); }
    return post(text).then(
      function (reply) { return typeof reply === 'string' ? parse(reply) : null; },
      function (error) { throw (error && typeof error.message === 'string') ? error.message : String(error); });
  };
  // Commands called within one task travel together in one message. Their
  // answers come back in batches of [id, ok, value] records: as the answer
  // to a batch message the shell still holds, else through __TAVRO_REPLY__.
  // Ids start at a random point so a late answer meant for a previous
  // document matches nothing.
  var pending = new Map();
  var nextId = Math.floor(Math.random() * 0x10000000000);
  var outbox = null;
  var settleAll = function (text) {
    var records;
    try { records = parse(text); } catch (e) { console.error('[tavro] unreadable replies', e); return; }
    if (!Array.isArray(records)) return;
    for (var i = 0; i < records.length; i++) {
      var record = records[i];
      var call = pending.get(record[0]);
      if (!call) continue;
      pending.delete(record[0]);
      if (record[1]) call.resolve(record[2]); else call.reject(record[2]);
    }
  };
  var flushCalls = function () {
    var batch = outbox;
    outbox = null;
    var text = '{"kind":"calls","token":' + stringify(token) + ',"calls":[' + batch.parts.join(',') + ']}';
    post(text).then(function (reply) { if (typeof reply === 'string') settleAll(reply); }, function (error) {
      var reason = (error && typeof error.message === 'string') ? error.message : String(error);
      batch.ids.forEach(function (id) {
        var call = pending.get(id);
        if (call) { pending.delete(id); call.reject(reason); }
      });
    });
  };
  var listeners = new Map();
  var api = {
    label: @LABEL@,
    platform: 'linux',
    invoke: function (command, args) {
      var id = ++nextId;
      var part;
      // Encoded now, so arguments that cannot be sent fail this call alone.
      try { part = stringify([id, String(command), args === undefined ? {} : args]); }
      catch (e) { return Promise.reject(String(e && e.message || e)); }
      return new Promise(function (resolve, reject) {
        pending.set(id, { resolve: resolve, reject: reject });
        if (!outbox) { outbox = { parts: [], ids: [] }; queueMicrotask(flushCalls); }
        outbox.parts.push(part);
        outbox.ids.push(id);
      });
    },
    listen: function (event, callback) {
      var key = String(event);
      var set = listeners.get(key);
      if (!set) { set = new Set(); listeners.set(key, set); }
      var entry = function (e) { callback(e); };
      set.add(entry);
      return function () { set.delete(entry); if (set.size === 0 && listeners.get(key) === set) listeners.delete(key); };
    },
    emit: function (event, payload) {
      return send({ kind: 'emit', event: String(event), payload: payload === undefined ? null : payload });
    },
    emitTo: function (label, event, payload) {
      return send({ kind: 'emitTo', target: String(label), event: String(event), payload: payload === undefined ? null : payload });
    }
  };
  Object.defineProperty(window, '__TAVRO_EVENT__', {
    value: function (event, text) {
      var set = listeners.get(event);
      if (!set) return;
      var payload = parse(text);
      Array.from(set).forEach(function (h) {
        try { h({ event: event, payload: payload }); } catch (e) { console.error('[tavro] event listener failed', e); }
      });
    }
  });
  Object.defineProperty(window, '__TAVRO_REPLY__', { value: function (text) { settleAll(text); } });
  Object.defineProperty(window, '__TAVRO__', { value: Object.freeze(api) });
})();)JS";

std::string random_token() {
  unsigned char bytes[24];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
  }
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

bool equal_constant_time(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
  }
  return s;
}

std::string dump_json(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// One answer of a batched call as the page reads it: [id, ok, value or error text].
std::string reply_record(std::uint64_t id, const Result<json>& result) {
  std::string s = "[" + std::to_string(id);
  s += result.ok() ? ",true," : ",false,";
  s += result.ok() ? dump_json(result.value()) : dump_json(json(result.error()));
  s += ']';
  return s;
}

// Scheme URIs here are "{scheme}://localhost{path}[?query][#fragment]".
struct UriParts {
  std::string scheme;
  std::string host;
  std::string raw_path;
  std::optional<std::string> query;
};
UriParts split_uri(const std::string& uri) {
  UriParts parts;
  const auto colon = uri.find(':');
  if (colon == std::string::npos) return parts;
  parts.scheme = uri.substr(0, colon);
  std::string rest = uri.substr(colon + 1);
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
  auto stream = take_ref(g_memory_input_stream_new_from_bytes(body));
  auto* response = webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  auto ct = headers.find("Content-Type");
  if (ct == headers.end()) ct = headers.emplace("Content-Type", "text/plain; charset=utf-8").first;
  webkit_uri_scheme_response_set_content_type(response, ct->second.c_str());
  webkit_uri_scheme_response_set_http_headers(response, response_headers(headers));
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void finish_text(WebKitURISchemeRequest* request, int status, const std::string& text,
                 std::map<std::string, std::string> headers = {}) {
  GBytes* body = g_bytes_new(text.data(), text.size());
  headers.emplace("Content-Type", "text/plain; charset=utf-8");
  finish_request(request, status, std::move(headers), body);
  g_bytes_unref(body);
}

std::optional<std::string> request_header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request);
  if (!h) return std::nullopt;
  const char* v = soup_message_headers_get_one(h, name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

std::string canonical_or(const std::string& path) {
  std::error_code ec;
  auto c = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : c.string();
}

AppPaths default_paths(const std::string& app_id) {
  AppPaths p;
  const char* home = std::getenv("HOME");
  if (home && *home) {
    p.home = home;
  } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
    p.home = pw->pw_dir;
  }
  p.home = canonical_or(p.home);
  p.data_root = std::string(g_get_user_data_dir()) + "/" + app_id;
  std::error_code ec;
  const auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  p.resource_dir = ec ? std::filesystem::current_path().string() : exe.parent_path().string();
  return p;
}

}  // namespace

// ---------------------------------------------------------------------------
// Window

GtkAppWindow::GtkAppWindow(GtkPlatform& platform, const WindowOptions& o, bool controlled_by_automation)
    : m_platform(platform), m_label(o.label), m_token(random_token()) {
  m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref(m_window);
  if (o.transparent) {
    // The RGBA visual must be in place before the window is realized.
    GdkScreen* screen = gtk_widget_get_screen(m_window);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(m_window, visual);
    gtk_widget_set_app_paintable(m_window, TRUE);
  }
  gtk_window_set_title(GTK_WINDOW(m_window), o.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(m_window), o.size.width, o.size.height);
  set_min_size(o.min_size);
  gtk_window_set_resizable(GTK_WINDOW(m_window), o.resizable);
  gtk_window_set_decorated(GTK_WINDOW(m_window), o.decorated);
  gtk_window_set_focus_on_map(GTK_WINDOW(m_window), o.focus_on_create);
  if (o.position) gtk_window_move(GTK_WINDOW(m_window), o.position->x, o.position->y);
  set_always_on_top(o.always_on_top);
  set_visible_on_all_workspaces(o.visible_on_all_workspaces);
  set_skip_taskbar(o.skip_taskbar);

  m_content = take_ref(webkit_user_content_manager_new());
  const std::string script = replace_all(replace_all(k_bridge_script, "@TOKEN@", js_string_literal(m_token)), "@LABEL@",
                                         js_string_literal(m_label));
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(m_content.get(), user_script);
  webkit_user_script_unref(user_script);
  webkit_user_content_manager_register_script_message_handler_with_reply(m_content.get(), "tavro", nullptr);
  m_signals.push_back(
      connect(m_content.get(), "script-message-with-reply-received::tavro", &GtkAppWindow::on_script_message, this));
  if (std::getenv("TAVRO_STARTUP_PROBE")) add_startup_probe();
  if (std::getenv("TAVRO_READY_PROBE")) add_ready_probe();

  m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", platform.context(), "user-content-manager",
                                        m_content.get(), "settings", platform.settings(), "is-controlled-by-automation",
                                        controlled_by_automation, nullptr));
  if (o.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(m_view, &clear);
  }
  gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
  gtk_widget_add_events(GTK_WIDGET(m_view), GDK_BUTTON_PRESS_MASK);

  m_signals.push_back(connect(m_window, "delete-event", &GtkAppWindow::on_delete, this));
  m_signals.push_back(connect(m_window, "destroy", &GtkAppWindow::on_destroy, this));
  m_signals.push_back(connect(m_window, "configure-event", &GtkAppWindow::on_configure, this));
  m_signals.push_back(connect(m_window, "focus-in-event", &GtkAppWindow::on_focus_in, this));
  m_signals.push_back(connect(m_window, "focus-out-event", &GtkAppWindow::on_focus_out, this));
  m_signals.push_back(connect(m_window, "window-state-event", &GtkAppWindow::on_window_state, this));
  m_signals.push_back(connect(m_view, "button-press-event", &GtkAppWindow::on_button_press, this));
  m_signals.push_back(connect(m_view, "decide-policy", &GtkAppWindow::on_decide_policy, this));
  m_signals.push_back(connect(m_view, "load-changed", &GtkAppWindow::on_load_changed, this));
  m_signals.push_back(connect(m_view, "create", &GtkAppWindow::on_create, this));
  m_signals.push_back(connect(m_view, "web-process-terminated", &GtkAppWindow::on_web_process_terminated, this));

  gtk_widget_show(GTK_WIDGET(m_view));
  if (o.visible) gtk_widget_show(m_window);
}

GtkAppWindow::~GtkAppWindow() {
  // No callback may reach this object once it is gone.
  m_signals.clear();
  if (m_content) webkit_user_content_manager_unregister_script_message_handler(m_content.get(), "tavro");
  if (!m_destroyed) gtk_widget_destroy(m_window);
  g_object_unref(m_window);
}

// For the start-up benchmark: one line on stdout when the first page script
// of the process runs, measured the same way for a bare web view.
void GtkAppWindow::add_startup_probe() {
  WebKitUserScript* probe = webkit_user_script_new("window.webkit.messageHandlers.tavroProbe.postMessage(1);",
                                                   WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(m_content.get(), probe);
  webkit_user_script_unref(probe);
  webkit_user_content_manager_register_script_message_handler(m_content.get(), "tavroProbe");
  const auto on_probe = +[](WebKitUserContentManager*, JSCValue*, gpointer) {
    static bool printed = false;
    if (std::exchange(printed, true)) return;
    std::fputs("[tavro] first page script\n", stdout);
    std::fflush(stdout);
  };
  m_signals.push_back(connect(m_content.get(), "script-message-received::tavroProbe", on_probe, nullptr));
}

// For `scripts/run` and benchmarks: one line on stdout once the page shows the
// host as ready (the status element the end-to-end tests wait for too), after
// the page has painted that state. Development aid only: any frame could post
// to this handler, which at worst prints the line early.
void GtkAppWindow::add_ready_probe() {
  static const char* const k_ready_probe = R"JS((function () {
  if (location.protocol !== 'tavro:') return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tavroReady;
  if (!handler) return;
  var ready = function () {
    var status = document.querySelector('[data-testid="host-status"]');
    return !!status && status.dataset.ready === 'true';
  };
  var report = function () {
    requestAnimationFrame(function () { requestAnimationFrame(function () { handler.postMessage(1); }); });
  };
  if (ready()) { report(); return; }
  var watch = new MutationObserver(function () { if (ready()) { watch.disconnect(); report(); } });
  watch.observe(document.documentElement, { subtree: true, childList: true, attributes: true, attributeFilter: ['data-ready'] });
})();)JS";
  WebKitUserScript* probe = webkit_user_script_new(k_ready_probe, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
  webkit_user_content_manager_add_script(m_content.get(), probe);
  webkit_user_script_unref(probe);
  webkit_user_content_manager_register_script_message_handler(m_content.get(), "tavroReady");
  const auto on_ready = +[](WebKitUserContentManager*, JSCValue*, gpointer) {
    static bool printed = false;
    if (std::exchange(printed, true)) return;
    std::fputs("[tavro] host ready\n", stdout);
    std::fflush(stdout);
  };
  m_signals.push_back(connect(m_content.get(), "script-message-received::tavroReady", on_ready, nullptr));
}

void GtkAppWindow::load_initial(const std::string& page) {
  webkit_web_view_load_uri(m_view, m_platform.app_page_uri(page).c_str());
}

bool GtkAppWindow::bridge_call_trusted(const std::string& token) const {
  return equal_constant_time(token, m_token) && m_platform.is_app_scheme_uri(current_uri());
}

void GtkAppWindow::show() {
  gtk_widget_show(m_window);
}
void GtkAppWindow::hide() { gtk_widget_hide(m_window); }
void GtkAppWindow::focus() { gtk_window_present(GTK_WINDOW(m_window)); }
void GtkAppWindow::minimize() { gtk_window_iconify(GTK_WINDOW(m_window)); }
void GtkAppWindow::unminimize() { gtk_window_deiconify(GTK_WINDOW(m_window)); }
void GtkAppWindow::maximize() { gtk_window_maximize(GTK_WINDOW(m_window)); }
void GtkAppWindow::unmaximize() { gtk_window_unmaximize(GTK_WINDOW(m_window)); }
void GtkAppWindow::toggle_maximize() { is_maximized() ? unmaximize() : maximize(); }
void GtkAppWindow::request_close() {
  // The same path as the window manager's close button, so the hook decides.
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  GdkWindow* gdk = gtk_widget_get_window(m_window);
  event->any.window = gdk ? GDK_WINDOW(g_object_ref(gdk)) : nullptr;
  event->any.send_event = TRUE;
  if (!gtk_widget_event(m_window, event)) gtk_widget_destroy(m_window);
  gdk_event_free(event);
}
void GtkAppWindow::destroy() {
  if (!m_destroyed) gtk_widget_destroy(m_window);
}
bool GtkAppWindow::is_visible() const { return gtk_widget_get_visible(m_window); }
bool GtkAppWindow::is_focused() const { return gtk_window_is_active(GTK_WINDOW(m_window)); }
bool GtkAppWindow::is_minimized() const { return (m_state & GDK_WINDOW_STATE_ICONIFIED) != 0; }
bool GtkAppWindow::is_maximized() const { return gtk_window_is_maximized(GTK_WINDOW(m_window)); }
bool GtkAppWindow::is_fullscreen() const { return (m_state & GDK_WINDOW_STATE_FULLSCREEN) != 0; }
bool GtkAppWindow::is_decorated() const { return gtk_window_get_decorated(GTK_WINDOW(m_window)); }
bool GtkAppWindow::is_resizable() const { return gtk_window_get_resizable(GTK_WINDOW(m_window)); }
bool GtkAppWindow::is_always_on_top() const { return m_always_on_top; }
std::string GtkAppWindow::title() const {
  const char* t = gtk_window_get_title(GTK_WINDOW(m_window));
  return t ? t : "";
}
void GtkAppWindow::set_title(const std::string& title) { gtk_window_set_title(GTK_WINDOW(m_window), title.c_str()); }
double GtkAppWindow::scale_factor() const { return gtk_widget_get_scale_factor(m_window); }

Point GtkAppWindow::outer_position() const {
  const int s = gtk_widget_get_scale_factor(m_window);
  if (GdkWindow* gdk = gtk_widget_get_window(m_window)) {
    GdkRectangle r;
    gdk_window_get_frame_extents(gdk, &r);
    return {r.x * s, r.y * s};
  }
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(m_window), &x, &y);
  return {x * s, y * s};
}
Point GtkAppWindow::inner_position() const {
  const int s = gtk_widget_get_scale_factor(m_window);
  int x = 0, y = 0;
  if (GdkWindow* gdk = gtk_widget_get_window(m_window)) {
    gdk_window_get_origin(gdk, &x, &y);
  } else {
    gtk_window_get_position(GTK_WINDOW(m_window), &x, &y);
  }
  return {x * s, y * s};
}
Size GtkAppWindow::outer_size() const {
  const int s = gtk_widget_get_scale_factor(m_window);
  if (GdkWindow* gdk = gtk_widget_get_window(m_window)) {
    GdkRectangle r;
    gdk_window_get_frame_extents(gdk, &r);
    return {r.width * s, r.height * s};
  }
  return inner_size();
}
Size GtkAppWindow::inner_size() const {
  const int s = gtk_widget_get_scale_factor(m_window);
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(m_window), &w, &h);
  return {w * s, h * s};
}
void GtkAppWindow::set_size(Size logical) {
  gtk_window_resize(GTK_WINDOW(m_window), std::max(1, logical.width), std::max(1, logical.height));
}
void GtkAppWindow::set_min_size(std::optional<Size> logical) {
  GdkGeometry g{};
  g.min_width = logical ? logical->width : -1;
  g.min_height = logical ? logical->height : -1;
  gtk_window_set_geometry_hints(GTK_WINDOW(m_window), nullptr, &g, logical ? GDK_HINT_MIN_SIZE : GdkWindowHints(0));
}
void GtkAppWindow::set_position(Point logical) { gtk_window_move(GTK_WINDOW(m_window), logical.x, logical.y); }
void GtkAppWindow::set_decorated(bool decorated) { gtk_window_set_decorated(GTK_WINDOW(m_window), decorated); }
void GtkAppWindow::set_always_on_top(bool on_top) {
  m_always_on_top = on_top;
  gtk_window_set_keep_above(GTK_WINDOW(m_window), on_top);
}
void GtkAppWindow::set_visible_on_all_workspaces(bool all) {
  all ? gtk_window_stick(GTK_WINDOW(m_window)) : gtk_window_unstick(GTK_WINDOW(m_window));
}
void GtkAppWindow::set_skip_taskbar(bool skip) {
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(m_window), skip);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(m_window), skip);
}
Result<Unit> GtkAppWindow::start_drag() {
  // The window manager needs the real press: its button, time and root position.
  if (!m_last_press) return Error{"no pointer press to start dragging from"};
  gtk_window_begin_move_drag(GTK_WINDOW(m_window), static_cast<int>(m_last_press->button), m_last_press->root_x,
                             m_last_press->root_y, m_last_press->time);
  return Unit{};
}
void GtkAppWindow::request_user_attention(bool /*critical*/) {
  // X11 has one urgency level; it clears when the window is focused.
  gtk_window_set_urgency_hint(GTK_WINDOW(m_window), TRUE);
}
void GtkAppWindow::navigate(const std::string& page_or_uri) {
  const std::string uri =
      page_or_uri.find("://") == std::string::npos ? m_platform.app_page_uri(page_or_uri) : page_or_uri;
  // Deferred, so a page-load hook can redirect without re-entering the engine.
  auto view = make_ref(m_view);
  idle_invoke([view, uri] { webkit_web_view_load_uri(view.get(), uri.c_str()); });
}
std::string GtkAppWindow::current_uri() const {
  const char* uri = webkit_web_view_get_uri(m_view);
  return uri ? uri : "";
}
void GtkAppWindow::eval(const std::string& script) {
  webkit_web_view_evaluate_javascript(m_view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}
void GtkAppWindow::eval_then(const std::string& script, std::function<void()> done) {
  auto* heap = new std::function<void()>(std::move(done));
  webkit_web_view_evaluate_javascript(
      m_view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(data));
        GError* error = nullptr;
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error)) {
          g_object_unref(value);
        }
        if (error) g_error_free(error);
        try {
          (*fn)();
        } catch (...) {
          g_warning("[tavro] event delivery callback failed");
        }
      },
      heap);
}

gboolean GtkAppWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<GtkAppWindow*>(self);
  return w->m_platform.window_event({WindowEventKind::close_requested, w->m_label}) ? TRUE : FALSE;
}

void GtkAppWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<GtkAppWindow*>(self);
  w->m_destroyed = true;
  w->m_platform.window_destroyed(*w);
}

gboolean GtkAppWindow::on_configure(GtkWidget*, GdkEventConfigure* e, gpointer self) {
  auto* w = static_cast<GtkAppWindow*>(self);
  const int s = gtk_widget_get_scale_factor(w->m_window);
  const Point pos = w->outer_position();
  const Size size{e->width * s, e->height * s};
  if (pos.x != w->m_last_position.x || pos.y != w->m_last_position.y) {
    w->m_last_position = pos;
    w->m_platform.window_event({WindowEventKind::moved, w->m_label});
    w->m_platform.emit_to(w->m_label, "window-moved", {{"x", pos.x}, {"y", pos.y}});
  }
  if (size.width != w->m_last_size.width || size.height != w->m_last_size.height) {
    w->m_last_size = size;
    w->m_platform.window_event({WindowEventKind::resized, w->m_label});
    w->m_platform.emit_to(w->m_label, "window-resized", {{"width", size.width}, {"height", size.height}});
  }
  return FALSE;
}

gboolean GtkAppWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<GtkAppWindow*>(self);
  gtk_window_set_urgency_hint(GTK_WINDOW(w->m_window), FALSE);
  w->m_platform.window_event({WindowEventKind::focused, w->m_label});
  return FALSE;
}

gboolean GtkAppWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<GtkAppWindow*>(self);
  w->m_platform.window_event({WindowEventKind::unfocused, w->m_label});
  return FALSE;
}

gboolean GtkAppWindow::on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer self) {
  static_cast<GtkAppWindow*>(self)->m_state = e->new_window_state;
  return FALSE;
}

gboolean GtkAppWindow::on_button_press(GtkWidget*, GdkEventButton* e, gpointer self) {
  if (e->type == GDK_BUTTON_PRESS) {
    static_cast<GtkAppWindow*>(self)->m_last_press =
        Press{e->button, e->time, static_cast<int>(e->x_root), static_cast<int>(e->y_root)};
  }
  return FALSE;
}

gboolean GtkAppWindow::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                         gpointer self) {
  auto* w = static_cast<GtkAppWindow*>(self);
  // The reply may be answered later from any thread; it goes back through the
  // main loop, once.
  struct Holder {
    WebKitScriptMessageReply* reply;
    std::atomic<bool> answered{false};
    ~Holder() { webkit_script_message_reply_unref(reply); }
  };
  auto holder = std::make_shared<Holder>();
  holder->reply = webkit_script_message_reply_ref(reply);
  auto js_context = make_ref(jsc_value_get_context(value));
  // [main thread] Answers with a text the page reads as it is.
  RawReply raw = [holder, js_context](const std::string& text) {
    if (holder->answered.exchange(true)) return;
    JSCValue* v = jsc_value_new_string(js_context.get(), text.c_str());
    webkit_script_message_reply_return_value(holder->reply, v);
    g_object_unref(v);
  };
  Reply answer = [holder, raw](Result<json> result) {
    if (holder->answered.load()) return;
    auto deliver = [holder, raw, result = std::move(result)]() {
      if (result.ok()) {
        raw(dump_json(result.value()));
      } else if (!holder->answered.exchange(true)) {
        webkit_script_message_reply_return_error_message(holder->reply, result.error().c_str());
      }
    };
    if (g_main_context_is_owner(g_main_context_default())) {
      deliver();
    } else {
      idle_invoke(std::move(deliver));
    }
  };
  if (!jsc_value_is_string(value)) {
    answer(Error{"bridge call refused"});
    return TRUE;
  }
  GCharPtr text(jsc_value_to_string(value));
  w->m_platform.handle_bridge_call(*w, text.get(), std::move(answer), std::move(raw));
  return TRUE;
}

gboolean GtkAppWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer self) {
  auto* w = static_cast<GtkAppWindow*>(self);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const std::string uri = webkit_uri_request_get_uri(request);
  // The top frame stays on our own schemes; links elsewhere open in the
  // user's browser when the user followed them in the main window.
  if (w->m_platform.is_app_scheme_uri(uri) || w->m_platform.is_registered_scheme_uri(uri) || uri == "about:blank") {
    return FALSE;
  }
  webkit_policy_decision_ignore(decision);
  const bool web_link = uri.rfind("http://", 0) == 0 || uri.rfind("https://", 0) == 0;
  if (web_link && w->m_label == "main" && webkit_navigation_action_is_user_gesture(action)) {
    GErrorPtr err;
    if (!gtk_show_uri_on_window(GTK_WINDOW(w->m_window), uri.c_str(), GDK_CURRENT_TIME, err.out())) {
      g_warning("[tavro] cannot open %s: %s", uri.c_str(), err.message().c_str());
    }
  }
  return TRUE;
}

void GtkAppWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* w = static_cast<GtkAppWindow*>(self);
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
  // Held answers belong to the document being left.
  if (event == WEBKIT_LOAD_STARTED) w->m_platform.release_carriers(w->m_label);
  const char* uri = webkit_web_view_get_uri(view);
  w->m_platform.page_load({w->m_label, uri ? uri : "",
                           event == WEBKIT_LOAD_STARTED ? PageLoadStage::started : PageLoadStage::finished});
}

GtkWidget* GtkAppWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  // No page opens windows of its own; a web link from the main window goes to
  // the user's browser.
  auto* w = static_cast<GtkAppWindow*>(self);
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool web_link = uri.rfind("http://", 0) == 0 || uri.rfind("https://", 0) == 0;
  if (web_link && w->m_label == "main" && webkit_navigation_action_is_user_gesture(action)) {
    GErrorPtr err;
    gtk_show_uri_on_window(GTK_WINDOW(w->m_window), uri.c_str(), GDK_CURRENT_TIME, err.out());
  }
  return nullptr;
}

gboolean GtkAppWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                                 gpointer self) {
  auto* w = static_cast<GtkAppWindow*>(self);
  g_warning("[tavro] web process of window %s ended (%s); reloading", w->m_label.c_str(),
            reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "terminated");
  webkit_web_view_reload(w->m_view);
  return FALSE;
}

// ---------------------------------------------------------------------------
// Platform

GtkPlatform::GtkPlatform(PlatformOptions options, AppPaths paths)
    : m_options(std::move(options)),
      m_paths(std::move(paths)),
      m_asset_scope(m_paths.home, m_paths.resource_dir),
      m_lease(std::make_shared<Lease>(Lease{this})),
      m_websockets(std::make_unique<WebSocketClients>(*this)) {}

GtkPlatform::~GtkPlatform() {
  m_lease->platform = nullptr;
  m_websockets.reset();
  m_signals.clear();
  m_windows.clear();
  m_graveyard.clear();
}

Result<Unit> GtkPlatform::init() {
  std::error_code ec;
  const std::string data_dir = m_paths.data_root + "/webview/data";
  const std::string cache_dir = m_paths.data_root + "/webview/cache";
  std::filesystem::create_directories(data_dir, ec);
  if (ec) return Error{"cannot create data folder " + data_dir + ": " + ec.message()};
  std::filesystem::create_directories(cache_dir, ec);
  if (ec) return Error{"cannot create cache folder " + cache_dir + ": " + ec.message()};

  auto* manager = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(), "base-cache-directory",
                                                  cache_dir.c_str(), nullptr);
  m_context = take_ref(webkit_web_context_new_with_website_data_manager(manager));
  g_object_unref(manager);
  webkit_web_context_set_cache_model(m_context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  m_settings = take_ref(webkit_settings_new());
  webkit_settings_set_javascript_can_open_windows_automatically(m_settings.get(), FALSE);
  webkit_settings_set_enable_developer_extras(m_settings.get(), std::getenv("TAVRO_DEVTOOLS") != nullptr);
  webkit_settings_set_enable_write_console_messages_to_stdout(m_settings.get(),
                                                              std::getenv("TAVRO_WEB_CONSOLE") != nullptr);
  webkit_settings_set_enable_back_forward_navigation_gestures(m_settings.get(), FALSE);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, k_app_scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, k_app_scheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, k_asset_scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, k_asset_scheme);

  struct SchemeData {
    std::weak_ptr<Lease> lease;
    int which;  // 0 app, 1 asset
  };
  const auto callback = [](WebKitURISchemeRequest* request, gpointer data) {
    auto* d = static_cast<SchemeData*>(data);
    auto lease = d->lease.lock();
    if (!lease || !lease->platform) {
      finish_text(request, 503, "shutting down");
      return;
    }
    d->which == 0 ? lease->platform->serve_app_page(request) : lease->platform->serve_asset(request);
  };
  const auto destroy = [](gpointer data) { delete static_cast<SchemeData*>(data); };
  webkit_web_context_register_uri_scheme(m_context.get(), k_app_scheme, callback, new SchemeData{m_lease, 0}, destroy);
  webkit_web_context_register_uri_scheme(m_context.get(), k_asset_scheme, callback, new SchemeData{m_lease, 1},
                                         destroy);

  if (m_options.automation) {
    webkit_web_context_set_automation_allowed(m_context.get(), TRUE);
    const auto on_started = +[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
      auto* p = static_cast<GtkPlatform*>(self);
      WebKitApplicationInfo* info = webkit_application_info_new();
      webkit_application_info_set_name(info, p->m_options.product_name.c_str());
      webkit_application_info_set_version(info, 0, 0, 0);
      webkit_automation_session_set_application_info(session, info);
      webkit_application_info_unref(info);
      const auto on_create_view = +[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
        return static_cast<GtkPlatform*>(self)->automation_create_view();
      };
      g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_view), p);
    };
    m_signals.push_back(connect(m_context.get(), "automation-started", on_started, this));
  }
  return Unit{};
}

WebKitWebView* GtkPlatform::automation_create_view() {
  if (!m_automation_window) return nullptr;
  WindowOptions o = *m_automation_window;
  if (m_automation_views++ > 0 || m_windows.count(o.label)) o.label += "-automation-" + std::to_string(m_automation_views);
  auto window = std::make_unique<GtkAppWindow>(*this, o, true);
  auto* raw = window.get();
  m_windows.emplace(o.label, std::move(window));
  window_event({WindowEventKind::created, o.label});
  raw->load_initial(o.page);
  return raw->web_view();
}

Result<Unit> GtkPlatform::register_scheme(const std::string& scheme, SchemeHandler handler) {
  if (scheme.empty() || scheme == k_app_scheme || scheme == k_asset_scheme || m_schemes.count(scheme)) {
    return Error{"scheme already registered: " + scheme};
  }
  if (!m_windows.empty()) return Error{"schemes must be registered before the first window"};
  m_schemes.emplace(scheme, std::move(handler));
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  struct SchemeData {
    std::weak_ptr<Lease> lease;
    std::string scheme;
  };
  webkit_web_context_register_uri_scheme(
      m_context.get(), scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer data) {
        auto* d = static_cast<SchemeData*>(data);
        auto lease = d->lease.lock();
        if (!lease || !lease->platform) {
          finish_text(request, 503, "shutting down");
          return;
        }
        lease->platform->serve_registered(d->scheme, request);
      },
      new SchemeData{m_lease, scheme}, [](gpointer data) { delete static_cast<SchemeData*>(data); });
  return Unit{};
}

std::string GtkPlatform::app_page_uri(const std::string& page) const {
  if (page.find("://") != std::string::npos) return page;
  std::string p = page;
  while (!p.empty() && p.front() == '/') p.erase(p.begin());
  return std::string(k_app_origin) + "/" + p;
}

bool GtkPlatform::is_app_scheme_uri(const std::string& uri) const {
  const std::string prefix = std::string(k_app_origin) + "/";
  return uri.rfind(prefix, 0) == 0;
}

bool GtkPlatform::is_registered_scheme_uri(const std::string& uri) const {
  const auto colon = uri.find(':');
  return colon != std::string::npos && m_schemes.count(uri.substr(0, colon)) > 0;
}

void GtkPlatform::serve_app_page(WebKitURISchemeRequest* request) {
  const std::string method = webkit_uri_scheme_request_get_http_method(request);
  if (method != "GET" && method != "HEAD") return finish_text(request, 405, "method not allowed");
  const UriParts parts = split_uri(webkit_uri_scheme_request_get_uri(request));
  auto path = percent_decode(parts.raw_path);
  if (parts.host != "localhost" || !path || path->find("/..") != std::string::npos) {
    return finish_text(request, 400, "bad request");
  }
  if (path->empty() || path->back() == '/') *path += "index.html";
  const std::string resource = m_options.page_resource_root + *path;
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
  std::map<std::string, std::string> headers{{"X-Content-Type-Options", "nosniff"}, {"Cache-Control", "no-cache"}};
  // Only the app's own pages may read local files with fetch.
  if (auto origin = request_header(request, "Origin"); origin && *origin == k_app_origin) {
    headers["Access-Control-Allow-Origin"] = *origin;
  }
  if (method != "GET" && method != "HEAD") return finish_text(request, 405, "method not allowed", headers);
  const UriParts parts = split_uri(webkit_uri_scheme_request_get_uri(request));
  auto path = percent_decode(parts.raw_path);
  if (parts.host != "localhost" || !path) return finish_text(request, 400, "bad request", headers);
  auto resolved = m_asset_scope.resolve(*path);
  if (!resolved) {
    const int status = resolved.error() == "asset not found" ? 404 : 403;
    return finish_text(request, status, resolved.error(), headers);
  }
  GFile* file = g_file_new_for_path(resolved.value().c_str());
  GErrorPtr err;
  GFileInputStream* stream = g_file_read(file, nullptr, err.out());
  g_object_unref(file);
  if (!stream) return finish_text(request, 404, "asset not found", headers);
  GFileInfo* info = g_file_input_stream_query_info(stream, G_FILE_ATTRIBUTE_STANDARD_SIZE, nullptr, nullptr);
  const gint64 size = info ? g_file_info_get_size(info) : -1;
  if (info) g_object_unref(info);
  headers["Content-Type"] = mime_type_for(resolved.value());
  auto* response = webkit_uri_scheme_response_new(G_INPUT_STREAM(stream), size);
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, headers["Content-Type"].c_str());
  webkit_uri_scheme_response_set_http_headers(response, response_headers(headers));
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void GtkPlatform::serve_registered(const std::string& scheme, WebKitURISchemeRequest* request) {
  auto it = m_schemes.find(scheme);
  if (it == m_schemes.end()) return finish_text(request, 404, "not found");
  SchemeRequest r;
  r.method = webkit_uri_scheme_request_get_http_method(request);
  r.uri = webkit_uri_scheme_request_get_uri(request);
  const UriParts parts = split_uri(r.uri);
  r.path = percent_decode(parts.raw_path).value_or(parts.raw_path);
  r.query = parts.query;
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, h);
    const char *name, *value;
    while (soup_message_headers_iter_next(&iter, &name, &value)) r.headers[name] = value;
  }
  if (auto* w = window_for_view(webkit_uri_scheme_request_get_web_view(request))) r.window_label = w->label();

  struct Pending {
    Ref<WebKitURISchemeRequest> request;
    std::atomic<bool> answered{false};
  };
  auto pending = std::make_shared<Pending>();
  pending->request = make_ref(request);
  std::weak_ptr<Lease> lease = m_lease;
  SchemeResponder respond = [pending, lease](SchemeResponse response) {
    if (pending->answered.exchange(true)) return;
    auto finish = [pending, lease, response = std::move(response)]() mutable {
      auto l = lease.lock();
      if (!l || !l->platform) return;
      GBytes* body = g_bytes_new(response.body.data(), response.body.size());
      finish_request(pending->request.get(), response.status, std::move(response.headers), body);
      g_bytes_unref(body);
      pending->request = Ref<WebKitURISchemeRequest>();
    };
    if (g_main_context_is_owner(g_main_context_default())) {
      finish();
    } else {
      idle_invoke(std::move(finish));
    }
  };
  try {
    it->second(std::move(r), respond);
  } catch (const std::exception& e) {
    respond(SchemeResponse{500, {}, std::string("scheme handler failed: ") + e.what()});
  }
}

Result<Window*> GtkPlatform::create_window(const WindowOptions& options) {
  if (options.label.empty()) return Error{"window label is empty"};
  if (m_windows.count(options.label)) return Error{"a window labelled " + options.label + " already exists"};
  auto window = std::make_unique<GtkAppWindow>(*this, options, false);
  auto* raw = window.get();
  m_windows.emplace(options.label, std::move(window));
  window_event({WindowEventKind::created, options.label});
  raw->load_initial(options.page);
  return static_cast<Window*>(raw);
}

Window* GtkPlatform::find_window(const std::string& label) { return find_gtk_window(label); }

GtkAppWindow* GtkPlatform::find_gtk_window(const std::string& label) {
  auto it = m_windows.find(label);
  return it == m_windows.end() ? nullptr : it->second.get();
}

GtkAppWindow* GtkPlatform::window_for_view(WebKitWebView* view) {
  for (auto& [label, w] : m_windows) {
    if (w->web_view() == view) return w.get();
  }
  return nullptr;
}

std::vector<std::string> GtkPlatform::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, w] : m_windows) labels.push_back(label);
  return labels;
}

void GtkPlatform::dispatch(std::function<void()> fn) { idle_invoke(std::move(fn)); }

void GtkPlatform::run() {
  // With automation on, the first window comes when the driver asks for it.
  if (m_windows.empty() && !m_options.automation) return;
  m_running = true;
  gtk_main();
  m_running = false;
}

void GtkPlatform::quit() {
  if (m_running) gtk_main_quit();
}

bool GtkPlatform::window_event(const WindowEvent& event) {
  if (!m_window_hook) return false;
  try {
    return m_window_hook(event);
  } catch (const std::exception& e) {
    g_warning("[tavro] window-event hook failed: %s", e.what());
    return false;
  }
}

void GtkPlatform::page_load(const PageLoadEvent& event) {
  if (!m_page_load_hook) return;
  try {
    m_page_load_hook(event);
  } catch (const std::exception& e) {
    g_warning("[tavro] page-load hook failed: %s", e.what());
  }
}

void GtkPlatform::window_destroyed(GtkAppWindow& window) {
  const std::string label = window.label();
  release_carriers(label);
  window_event({WindowEventKind::destroyed, label});
  m_websockets->close_owned_by(label);
  auto it = m_windows.find(label);
  if (it != m_windows.end() && it->second.get() == &window) {
    // Deleted from the main loop, not inside its own signal handler.
    m_graveyard.push_back(std::move(it->second));
    m_windows.erase(it);
    std::weak_ptr<Lease> lease = m_lease;
    idle_invoke([lease] {
      if (auto l = lease.lock(); l && l->platform) l->platform->m_graveyard.clear();
    });
  }
  if (m_windows.empty()) quit();
}

void GtkPlatform::handle_bridge_call(GtkAppWindow& window, const std::string& message, Reply reply, RawReply raw) {
  json msg = json::parse(message, nullptr, false);
  if (!msg.is_object()) return reply(Error{"bridge call refused"});
  const auto token = msg.find("token");
  if (token == msg.end() || !token->is_string() || !window.bridge_call_trusted(token->get_ref<const std::string&>())) {
    return reply(Error{"bridge call refused"});
  }
  const std::string kind = msg.value("kind", "");
  if (kind == "calls") {
    // [id, command, args] each; answers go back in batches by id.
    const auto calls = msg.find("calls");
    if (calls == msg.end() || !calls->is_array()) return reply(Error{"bridge call refused"});
    const std::string label = window.label();
    bool answerable = false;
    for (json& entry : *calls) {
      if (!entry.is_array() || entry.size() != 3 || !entry[0].is_number_unsigned()) continue;  // no id to answer
      answerable = true;
      Reply answer = batched_reply(label, entry[0].get<std::uint64_t>());
      if (!entry[1].is_string()) {
        answer(Error{"command name missing"});
        continue;
      }
      dispatch_call(window, std::move(entry[1].get_ref<std::string&>()), std::move(entry[2]), std::move(answer));
    }
    // The message's own answer is kept to carry the next batch of replies to
    // this page: it costs one message where an evaluation costs more. Every
    // answerable call replies, so a flush always comes to release it.
    if (!answerable) return raw("[]");
    m_carriers[label].push_back(std::move(raw));
    return;
  }
  if (kind == "invoke") {
    if (!msg.contains("command") || !msg["command"].is_string()) return reply(Error{"command name missing"});
    json args = msg.contains("args") ? std::move(msg["args"]) : json(nullptr);
    return dispatch_call(window, msg["command"].get<std::string>(), std::move(args), std::move(reply));
  }
  if (kind == "emit" || kind == "emitTo") {
    if (!msg.contains("event") || !msg["event"].is_string()) return reply(Error{"event name missing"});
    const std::string event = msg["event"].get<std::string>();
    const json payload = msg.contains("payload") ? msg["payload"] : json(nullptr);
    if (kind == "emit") {
      emit_all(event, payload);
    } else {
      if (!msg.contains("target") || !msg["target"].is_string()) return reply(Error{"event target missing"});
      emit_to(msg["target"].get<std::string>(), event, payload);
    }
    return reply(json(nullptr));
  }
  reply(Error{"bridge call refused"});
}

void GtkPlatform::dispatch_call(GtkAppWindow& window, std::string name, json args, Reply reply) {
  CommandCall call;
  call.name = std::move(name);
  call.args = args.is_null() ? json::object() : std::move(args);
  call.window_label = window.label();
  if (!call.args.is_object()) return reply(Error{"command " + call.name + " arguments must be an object"});
  if (is_service_command(call.name)) {
    if (!service_allowed(call.window_label, call.name)) {
      return reply(Error{call.name + " is not allowed for window " + call.window_label});
    }
    return run_service(*this, call, std::move(reply));
  }
  if (!m_dispatcher) return reply(Error{"unknown command: " + call.name});
  try {
    m_dispatcher(std::move(call), std::move(reply));
  } catch (const std::exception& e) {
    // The registry answers its own failures; this only guards the C boundary.
    g_warning("[tavro] command dispatch failed: %s", e.what());
  }
}

Reply GtkPlatform::batched_reply(const std::string& label, std::uint64_t id) {
  // Answered once, from any thread; the answer is encoded there and joins the
  // window's queue behind the events emitted before it.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  std::weak_ptr<Lease> lease = m_lease;
  return [lease, label, id, answered](Result<json> result) {
    if (answered->exchange(true)) return;
    std::string record = reply_record(id, result);
    if (auto l = lease.lock(); l && l->platform) l->platform->queue_item(label, QueuedItem::reply, std::move(record));
  };
}

void GtkPlatform::emit_all(const std::string& event, const nlohmann::json& payload) {
  queue_event(std::nullopt, event, payload);
}

void GtkPlatform::emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload) {
  queue_event(label, event, payload);
}

void GtkPlatform::queue_event(std::optional<std::string> label, const std::string& event, const json& payload) {
  // Encoding happens on the caller's thread; the main loop only concatenates.
  queue_item(std::move(label), QueuedItem::event, event_script(event, dump_json(payload)));
}

void GtkPlatform::queue_item(std::optional<std::string> label, QueuedItem::Kind kind, std::string text) {
  bool schedule = false;
  {
    std::lock_guard<std::mutex> lock(m_events_mutex);
    m_events.push_back({std::move(label), kind, std::move(text)});
    schedule = !std::exchange(m_flush_scheduled, true);
  }
  if (schedule) {
    std::weak_ptr<Lease> lease = m_lease;
    idle_invoke([lease] {
      if (auto l = lease.lock(); l && l->platform) l->platform->flush_events();
    });
  }
}

void GtkPlatform::flush_events() {
  std::vector<QueuedItem> items;
  {
    std::lock_guard<std::mutex> lock(m_events_mutex);
    items.swap(m_events);
    m_flush_scheduled = false;
  }
  // Per window, in queue order: everything of this turn travels together.
  struct Outgoing {
    std::vector<const QueuedItem*> items;
    bool has_event = false;
  };
  std::map<std::string, Outgoing> per_window;
  for (const auto& item : items) {
    const auto add = [&](const std::string& label) {
      auto& out = per_window[label];
      out.items.push_back(&item);
      out.has_event = out.has_event || item.kind == QueuedItem::event;
    };
    if (item.label) {
      if (m_windows.count(*item.label)) add(*item.label);
    } else {
      for (const auto& [label, w] : m_windows) add(label);
    }
  }
  for (auto& [label, out] : per_window) {
    auto* w = find_gtk_window(label);
    if (!w || !is_app_scheme_uri(w->current_uri())) continue;
    auto carriers = m_carriers.find(label);
    const bool carried = !out.has_event && carriers != m_carriers.end() && !carriers->second.empty();
    if (carried) {
      // Replies only: the oldest held batch message carries them all, and the
      // others held are released empty (their calls are answered here or later).
      std::string records = "[";
      for (const auto* item : out.items) {
        if (records.size() > 1) records += ',';
        records += item->text;
      }
      records += ']';
      auto held = std::exchange(carriers->second, {});
      held.front()(records);
      for (std::size_t i = 1; i < held.size(); ++i) held[i]("[]");
      continue;
    }
    // Events are evaluated, so that after_events_delivered can tell when the
    // page has run them; replies among them keep their place in the order.
    std::string script;
    std::string records;
    const auto flush_records = [&] {
      if (records.empty()) return;
      script += "window.__TAVRO_REPLY__&&window.__TAVRO_REPLY__(" + js_string_literal("[" + records + "]") + ");";
      records.clear();
    };
    for (const auto* item : out.items) {
      if (item->kind == QueuedItem::reply) {
        if (!records.empty()) records += ',';
        records += item->text;
      } else {
        flush_records();
        script += item->text;
      }
    }
    flush_records();
    ++m_undelivered_events;
    std::weak_ptr<Lease> lease = m_lease;
    w->eval_then(script, [lease] {
      if (auto l = lease.lock(); l && l->platform) l->platform->event_delivered();
    });
  }
}

void GtkPlatform::release_carriers(const std::string& label) { m_carriers.erase(label); }

void GtkPlatform::event_delivered() {
  if (m_undelivered_events > 0 && --m_undelivered_events > 0) return;
  auto waiting = std::exchange(m_after_delivery, {});
  for (auto& fn : waiting) fn();
}

void GtkPlatform::after_events_delivered(std::function<void()> fn) {
  flush_events();
  if (m_undelivered_events == 0) {
    idle_invoke(std::move(fn));
    return;
  }
  // Whichever comes first runs fn: the pages running the scripts, or the grace.
  auto once = std::make_shared<std::function<void()>>(std::move(fn));
  auto run_once = [once] {
    if (*once) std::exchange(*once, nullptr)();
  };
  m_after_delivery.push_back(run_once);
  std::weak_ptr<Lease> lease = m_lease;
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 1000,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>([lease, run_once] {
        if (auto l = lease.lock(); l && l->platform) run_once();
      }),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

Result<std::unique_ptr<Platform>> create_gtk_platform(PlatformOptions options, int& argc, char**& argv) {
  if (!gtk_init_check(&argc, &argv)) return Error{"cannot open the display"};
  AppPaths paths = options.paths ? *options.paths : default_paths(options.app_id);
  auto platform = std::make_unique<GtkPlatform>(std::move(options), std::move(paths));
  if (auto r = platform->init(); !r) return Error{r.error()};
  return std::unique_ptr<Platform>(std::move(platform));
}

}  // namespace tavro::platform::gtk

namespace tavro::platform {
Result<std::unique_ptr<Platform>> make_platform(PlatformOptions options, int& argc, char**& argv) {
  return gtk::create_gtk_platform(std::move(options), argc, argv);
}
}  // namespace tavro::platform
