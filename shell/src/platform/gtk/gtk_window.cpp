// One application window of the GTK platform: a toplevel holding one web view.
#include <climits>
#include <cstdlib>
#include <string>

#include "platform/gtk/gtk_internal.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "platform/web_text.hpp"

namespace tavro::platform::gtk {

using json = nlohmann::json;

// Builds a GTK toplevel around one WebKit view and translates between the two and the platform
// object. Window properties come first, then the content manager with the bridge script, then the
// view that uses it, then the signal handlers, and showing comes last; nothing loads until
// load_initial() or navigate() is called. Page messages arrive in on_script_message(), which hands
// the platform two ways to answer, while the other static handlers report window and load changes
// under the window's label. Sizes and positions are accepted in logical pixels but reported
// multiplied by the scale factor.
GtkAppWindow::GtkAppWindow(GtkPlatform& platform, const WindowOptions& o, bool controlled_by_automation)
    : m_platform(platform), m_label(o.label), m_token(random_token()) {
  m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // GTK drops its own reference to a toplevel when it is destroyed. This extra one keeps the
  // m_window pointer valid after the user closes the window, until the destructor releases it.
  g_object_ref(m_window);
  if (o.transparent) {
    // The RGBA visual must be in place before the window is realized.
    GdkScreen* screen = gtk_widget_get_screen(m_window);
    // A screen without an alpha-capable visual returns null, and the window then keeps its default
    // visual.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(m_window, visual);
    // Stops GTK from painting the theme background, which would otherwise cover the transparency.
    gtk_widget_set_app_paintable(m_window, TRUE);
  }
  gtk_window_set_title(GTK_WINDOW(m_window), o.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(m_window), o.size.width, o.size.height);
  // m_resizable and m_fixed_size must be set before set_min_size(), because apply_size_hints()
  // reads both to choose between a pinned size and a plain minimum.
  m_resizable = o.resizable;
  m_fixed_size = o.size;
  set_min_size(o.min_size);
  // GTK sizes a window it knows as not resizable to its natural size (200×200
  // for a web view) and pins that with size hints, which the window manager
  // obeys. Such a window stays resizable for GTK and is held at its own size
  // by the hints of apply_size_hints() instead.
  gtk_window_set_decorated(GTK_WINDOW(m_window), o.decorated);
  gtk_window_set_focus_on_map(GTK_WINDOW(m_window), o.focus_on_create);
  if (o.position) gtk_window_move(GTK_WINDOW(m_window), o.position->x, o.position->y);
  set_always_on_top(o.always_on_top);
  set_visible_on_all_workspaces(o.visible_on_all_workspaces);
  set_skip_taskbar(o.skip_taskbar);

  // The content manager is handed to the view at construction, so it is prepared first. Scripts
  // and handlers registered here are in place before any page loads.
  m_content = take_ref(webkit_user_content_manager_new());
  const std::string script = bridge_script(m_token, m_label);
  // Injection at document start makes the bridge available before the page's own scripts run, and
  // the top-frame setting keeps the token out of subframes. The two null lists mean no address
  // filter, so every document of the top frame gets the script; bridge_call_trusted() therefore
  // looks at the current address as well as the token.
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(m_content.get(), user_script);
  webkit_user_script_unref(user_script);
  // The name must match the detail after "::" in the signal below. The "with reply" form gives the
  // page a promise, which on_script_message() settles.
  webkit_user_content_manager_register_script_message_handler_with_reply(m_content.get(), "tavro", nullptr);
  m_signals.push_back(
      connect(m_content.get(), "script-message-with-reply-received::tavro", &GtkAppWindow::on_script_message, this));
  // Only the presence of the variable counts here, so even an empty value turns the probe on.
  if (std::getenv("TAVRO_STARTUP_PROBE")) add_startup_probe();
  if (std::getenv("TAVRO_READY_PROBE")) add_ready_probe();

  // The context, content manager and automation flag are construct-only properties, so they cannot
  // be set on a view that already exists.
  m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", platform.context(), "user-content-manager",
                                        m_content.get(), "settings", platform.settings(o.transparent),
                                        "is-controlled-by-automation", controlled_by_automation, nullptr));
  if (o.transparent) {
    // The view paints its own opaque background by default, so it needs clearing in addition to
    // the window's.
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(m_view, &clear);
  }
  // The container takes over the new view's floating reference, so the view lives as a child of
  // the window.
  gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
  // on_button_press() depends on these events, since start_drag() needs a recorded press.
  gtk_widget_add_events(GTK_WIDGET(m_view), GDK_BUTTON_PRESS_MASK);

  // Handlers are connected before the window is shown, so the first configure, focus and state
  // events are seen too.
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

  // The view is shown even when the window starts hidden, so show() later has to deal with the
  // toplevel alone.
  gtk_widget_show(GTK_WIDGET(m_view));
  if (o.visible) gtk_widget_show(m_window);
}

// The order matters: with the signals cleared first, destroying the toplevel here does not run
// on_destroy() on a half-destroyed object, and the platform gets no window_destroyed() call from
// it. The m_destroyed test skips a toplevel that GTK has already destroyed, and the final unref
// pairs with the reference taken in the constructor.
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
  // The content manager holds its own reference to the script, so this one can go at once.
  webkit_user_script_unref(probe);
  webkit_user_content_manager_register_script_message_handler(m_content.get(), "tavroProbe");
  // The leading plus turns the capture-free lambda into a plain function pointer, the form a C
  // signal handler needs.
  const auto on_probe = +[](WebKitUserContentManager*, JSCValue*, gpointer) {
    // The flag is static, so it is shared by all windows of the process: a second window or a
    // reload posts again but prints nothing.
    static bool printed = false;
    if (std::exchange(printed, true)) return;
    std::fputs("[tavro] first page script\n", stdout);
    // Stdout is usually block-buffered when piped, so without the flush a waiting benchmark would
    // see the line late.
    std::fflush(stdout);
  };
  m_signals.push_back(connect(m_content.get(), "script-message-received::tavroProbe", on_probe, nullptr));
}

// For `scripts/run` and benchmarks: one line on stdout once the page shows the
// host as ready (the status element the end-to-end tests wait for too), after
// the page has painted that state. Development aid only: any frame could post
// to this handler, which at worst prints the line early. With
// TAVRO_READY_PROBE=local, a first start's question of which host to use is
// answered with this machine's own, as a person would, so unattended runs
// reach the workspace.
void GtkAppWindow::add_ready_probe() {
  // The script checks once and otherwise watches the whole document for added nodes and changes to
  // the two listed attributes. In local mode ready() also has a side effect: it clicks the
  // local-host button whenever that choice is on screen, then goes on to test the status element.
  // The observer disconnects before reporting, so each document posts once. Two nested animation
  // frames are used because the first callback runs before the next paint and the second after it.
  static const char* const k_ready_probe = R"JS((function () {
  if (location.protocol !== 'tavro:') return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tavroReady;
  if (!handler) return;
  var answerHostQuestion = window.__TAVRO_PROBE_ANSWERS_HOST__ === true;
  var ready = function () {
    if (answerHostQuestion) {
      var local = document.querySelector('[data-testid="host-gate"][data-gate-screen="choose"] [data-testid="host-gate-use-local"]');
      if (local) local.click();
    }
    var status = document.querySelector('[data-testid="host-status"]');
    return !!status && status.dataset.ready === 'true';
  };
  var report = function () {
    requestAnimationFrame(function () { requestAnimationFrame(function () { handler.postMessage(1); }); });
  };
  if (ready()) { report(); return; }
  var watch = new MutationObserver(function () { if (ready()) { watch.disconnect(); report(); } });
  watch.observe(document.documentElement, { subtree: true, childList: true, attributes: true, attributeFilter: ['data-ready', 'data-gate-screen'] });
})();)JS";
  const char* const mode = std::getenv("TAVRO_READY_PROBE");
  // The null test must come first, as a string_view cannot be built from null. The flag is
  // prepended to the same script, so it is set before the function reads it. With "local" the
  // button is clicked; with a value such as "1" the probe only watches.
  const std::string script = std::string(mode && std::string_view(mode) == "local"
                                             ? "window.__TAVRO_PROBE_ANSWERS_HOST__ = true;\n"
                                             : "") +
                             k_ready_probe;
  // Injected at document end, unlike the start-up probe, because it queries elements and so needs
  // a parsed document.
  WebKitUserScript* probe = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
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

// Both conditions are needed. The token ties the call to this window, and the address check makes
// sure that its top frame is showing one of the app's pages at the moment of the call. The
// comparison takes constant time, so its duration does not tell how much of a token matched.
bool GtkAppWindow::bridge_call_trusted(const std::string& token) const {
  return equal_constant_time(token, m_token) && m_platform.is_app_scheme_uri(current_uri());
}

void GtkAppWindow::show() {
  gtk_widget_show(m_window);
}
void GtkAppWindow::hide() { gtk_widget_hide(m_window); }
// Presenting also shows a hidden window and restores a minimized one, besides raising it.
void GtkAppWindow::focus() { gtk_window_present(GTK_WINDOW(m_window)); }
void GtkAppWindow::focus_with_activation_token(const std::string& token) {
  // The token lets the raise through focus-stealing prevention: its timestamp
  // on X11, the activation protocol on Wayland. Setting it only records it
  // (a token that is not a bare "_TIME" stamp raises nothing by itself), so
  // the window is presented afterwards in every case.
  if (!token.empty() && gtk_widget_get_mapped(m_window)) gtk_window_set_startup_id(GTK_WINDOW(m_window), token.c_str());
  focus();
}
void GtkAppWindow::minimize() { gtk_window_iconify(GTK_WINDOW(m_window)); }
void GtkAppWindow::unminimize() { gtk_window_deiconify(GTK_WINDOW(m_window)); }
void GtkAppWindow::maximize() { gtk_window_maximize(GTK_WINDOW(m_window)); }
void GtkAppWindow::unmaximize() { gtk_window_unmaximize(GTK_WINDOW(m_window)); }
void GtkAppWindow::toggle_maximize() { is_maximized() ? unmaximize() : maximize(); }
void GtkAppWindow::request_close() {
  // The same path as the window manager's close button, so the hook decides.
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  GdkWindow* gdk = gtk_widget_get_window(m_window);
  // gdk_event_free() releases the event's window, so the event must own a reference of its own.
  event->any.window = gdk ? GDK_WINDOW(g_object_ref(gdk)) : nullptr;
  event->any.send_event = TRUE;
  // A true result means that on_delete() had the close refused, and the window stays. Otherwise it
  // is destroyed here, as GTK does itself for a real delete event.
  if (!gtk_widget_event(m_window, event)) gtk_widget_destroy(m_window);
  gdk_event_free(event);
}
// Unlike request_close(), this sends no delete event, so the close hook cannot refuse it.
// on_destroy() still runs and tells the platform.
void GtkAppWindow::destroy() {
  if (!m_destroyed) gtk_widget_destroy(m_window);
}
bool GtkAppWindow::is_visible() const { return gtk_widget_get_visible(m_window); }
bool GtkAppWindow::is_focused() const { return gtk_window_is_active(GTK_WINDOW(m_window)); }
// GTK 3 has no getter for the minimized state, so this reads the mask that on_window_state() last
// stored. It changes when the window manager reports the change, not when minimize() is called.
bool GtkAppWindow::is_minimized() const { return (m_state & GDK_WINDOW_STATE_ICONIFIED) != 0; }
bool GtkAppWindow::is_maximized() const { return gtk_window_is_maximized(GTK_WINDOW(m_window)); }
bool GtkAppWindow::is_fullscreen() const { return (m_state & GDK_WINDOW_STATE_FULLSCREEN) != 0; }
bool GtkAppWindow::is_decorated() const { return gtk_window_get_decorated(GTK_WINDOW(m_window)); }
bool GtkAppWindow::is_resizable() const { return m_resizable; }
bool GtkAppWindow::is_always_on_top() const { return m_always_on_top; }
std::string GtkAppWindow::title() const {
  const char* t = gtk_window_get_title(GTK_WINDOW(m_window));
  return t ? t : "";
}
void GtkAppWindow::set_title(const std::string& title) { gtk_window_set_title(GTK_WINDOW(m_window), title.c_str()); }
double GtkAppWindow::scale_factor() const { return gtk_widget_get_scale_factor(m_window); }

// Gives the corner of the frame, including the window manager's decorations, in device pixels: a
// frame at (100, 50) with scale factor 2 yields (200, 100). Before the window is realized there is
// no GdkWindow to ask, so GTK's own idea of the position is used.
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
// Gives the corner of the window's own area, without the window manager's frame, so it can differ
// from outer_position() by the title bar and border.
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
// Includes the window manager's frame. An unrealized window has no frame yet, so the inner size
// stands in for it.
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
  // GTK rejects a resize to zero or less, so each side is raised to at least 1: a request for
  // 500×0 becomes 500×1.
  const Size size{std::max(1, logical.width), std::max(1, logical.height)};
  // A fixed window is pinned by hints whose minimum equals its maximum, so these must move to the
  // new size before the resize. Going from 400×300 to 500×350 with the old hints still in force
  // would be held at 400×300.
  if (!m_resizable) {
    m_fixed_size = size;
    apply_size_hints();
  }
  gtk_window_resize(GTK_WINDOW(m_window), size.width, size.height);
}
// An empty value removes the minimum. For a window that is not resizable the value is stored, but
// the fixed size still decides the hints.
void GtkAppWindow::set_min_size(std::optional<Size> logical) {
  m_min_size = logical;
  apply_size_hints();
}
void GtkAppWindow::apply_size_hints() {
  GdkGeometry g{};
  if (!m_resizable) {
    // Its own size as both bounds: the user cannot resize it, the page can.
    g.min_width = g.max_width = m_fixed_size.width;
    g.min_height = g.max_height = m_fixed_size.height;
    gtk_window_set_geometry_hints(GTK_WINDOW(m_window), nullptr, &g, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    return;
  }
  g.min_width = m_min_size ? m_min_size->width : -1;
  g.min_height = m_min_size ? m_min_size->height : -1;
  // With no minimum the mask is 0, so the -1 values are ignored and a minimum set earlier is
  // lifted.
  gtk_window_set_geometry_hints(GTK_WINDOW(m_window), nullptr, &g, m_min_size ? GDK_HINT_MIN_SIZE : GdkWindowHints(0));
}
void GtkAppWindow::set_position(Point logical) { gtk_window_move(GTK_WINDOW(m_window), logical.x, logical.y); }
void GtkAppWindow::set_decorated(bool decorated) { gtk_window_set_decorated(GTK_WINDOW(m_window), decorated); }
void GtkAppWindow::set_always_on_top(bool on_top) {
  // GTK 3 cannot be asked for this state, so the request is remembered. is_always_on_top() thus
  // reports what was asked for, not what the window manager did.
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
// Works from the press that on_button_press() recorded and fails if the view has not yet seen one.
// The coordinates are passed on unscaled, because GDK delivers and expects them in the same
// logical units.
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
// Text without "://" is taken as the name of an app page and resolved by the platform, so
// "index.html" becomes an app address; anything containing "://" is loaded as given.
void GtkAppWindow::navigate(const std::string& page_or_uri) {
  const std::string uri =
      page_or_uri.find("://") == std::string::npos ? m_platform.app_page_uri(page_or_uri) : page_or_uri;
  // Deferred, so a page-load hook can redirect without re-entering the engine.
  auto view = make_ref(m_view);
  // The callback holds its own reference to the view and a copy of the address, and does not touch
  // this object, which may be gone by the time the main loop runs it.
  idle_invoke([view, uri] { webkit_web_view_load_uri(view.get(), uri.c_str()); });
}
std::string GtkAppWindow::current_uri() const {
  const char* uri = webkit_web_view_get_uri(m_view);
  // WebKit returns null while no page has been loaded, and a std::string cannot be built from
  // null.
  return uri ? uri : "";
}
// Fire and forget: without a callback, the script's result and any error it throws are dropped.
void GtkAppWindow::eval(const std::string& script) {
  webkit_web_view_evaluate_javascript(m_view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}
// Runs done once the script has finished, whether it succeeded or threw. The C callback can carry
// just one pointer, so the function is moved to the heap and travels as user data. This object is
// not used in the callback.
void GtkAppWindow::eval_then(const std::string& script, std::function<void()> done) {
  auto* heap = new std::function<void()>(std::move(done));
  webkit_web_view_evaluate_javascript(
      m_view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes ownership back at once, so the function is freed on every way out of the callback.
        std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(data));
        GError* error = nullptr;
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error)) {
          g_object_unref(value);
        }
        if (error) g_error_free(error);
        // An exception must not leave this callback, since the frames above it are GLib and WebKit
        // C code.
        try {
          (*fn)();
        } catch (...) {
          g_warning("[tavro] event delivery callback failed");
        }
      },
      heap);
}

// TRUE stops GTK from destroying the window, so a true answer from window_event() means the close
// is refused.
gboolean GtkAppWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<GtkAppWindow*>(self);
  return w->m_platform.window_event({WindowEventKind::close_requested, w->m_label}) ? TRUE : FALSE;
}

void GtkAppWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<GtkAppWindow*>(self);
  // The flag is set before the platform is told: if it deletes this object in response, the
  // destructor sees the flag and does not destroy the toplevel again. For the same reason nothing
  // may use w after the call.
  w->m_destroyed = true;
  w->m_platform.window_destroyed(*w);
}

// GTK sends this event for moves and resizes alike, so both values are compared with the last ones
// reported and only a real change is passed on. At scale factor 2, an event of 400×300 at an
// unchanged position reports one resize to 800×600 and no move. Returning FALSE lets GTK's own
// handling continue, which lays out the window's content.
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
  // Ends the request made by request_user_attention(), now that the user has come to the window.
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
  // The event carries the complete new mask rather than the changed bits, so it replaces the old
  // one.
  static_cast<GtkAppWindow*>(self)->m_state = e->new_window_state;
  return FALSE;
}

gboolean GtkAppWindow::on_button_press(GtkWidget*, GdkEventButton* e, gpointer self) {
  // GDK sends extra double-click and triple-click events on top of the plain presses; those are
  // skipped. Returning FALSE below leaves the press to the web view as well.
  if (e->type == GDK_BUTTON_PRESS) {
    static_cast<GtkAppWindow*>(self)->m_last_press =
        Press{e->button, e->time, static_cast<int>(e->x_root), static_cast<int>(e->y_root)};
  }
  return FALSE;
}

// Turns one page message into a platform call with two reply functions: raw sends text unchanged
// and answer sends a JSON result or an error. Both share one Holder, so whichever answers first
// wins and later answers are dropped. Returning TRUE tells WebKit that the message is handled,
// even if the reply comes later.
gboolean GtkAppWindow::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                         gpointer self) {
  auto* w = static_cast<GtkAppWindow*>(self);
  // The reply may be answered later from any thread; it goes back through the
  // main loop, once.
  struct Holder {
    WebKitScriptMessageReply* reply;
    // Atomic because answer may be called on another thread while the main thread is replying.
    std::atomic<bool> answered{false};
    ~Holder() { webkit_script_message_reply_unref(reply); }
  };
  auto holder = std::make_shared<Holder>();
  holder->reply = webkit_script_message_reply_ref(reply);
  // The reply text has to be created as a value in the page's script context, so the context is
  // kept alive until then.
  auto js_context = make_ref(jsc_value_get_context(value));
  // [main thread] Answers with a text the page reads as it is.
  RawReply raw = [holder, js_context](const std::string& text) {
    if (holder->answered.exchange(true)) return;
    JSCValue* v = jsc_value_new_string(js_context.get(), text.c_str());
    webkit_script_message_reply_return_value(holder->reply, v);
    g_object_unref(v);
  };
  Reply answer = [holder, raw](Result<json> result) {
    // This merely looks at the flag to save work. Claiming it here would make raw drop the text,
    // so the claim is left to raw for a result and to the exchange below for an error.
    if (holder->answered.load()) return;
    auto deliver = [holder, raw, result = std::move(result)]() {
      if (result.ok()) {
        raw(dump_json(result.value()));
      } else if (!holder->answered.exchange(true)) {
        webkit_script_message_reply_return_error_message(holder->reply, result.error().c_str());
      }
    };
    // On the thread that runs the main loop the reply goes out at once; from any other thread it
    // is queued, because WebKit objects may be used on the main thread only.
    if (g_main_context_is_owner(g_main_context_default())) {
      deliver();
    } else {
      idle_invoke(std::move(deliver));
    }
  };
  // The bridge takes its calls as text, so any other type is refused before it reaches the
  // platform.
  if (!jsc_value_is_string(value)) {
    answer(Error{"bridge call refused"});
    return TRUE;
  }
  GCharPtr text(jsc_value_to_string(value));
  w->m_platform.handle_bridge_call(*w, text.get(), std::move(answer), std::move(raw));
  return TRUE;
}

// Returning FALSE leaves a decision to WebKit's default, which is what happens to everything but
// navigations. For a web link in the main window, a click cancels the navigation and opens the
// browser, while a script-driven jump without a user gesture is just cancelled.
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
  // The redirected and committed stages in between are not reported, so the platform sees just
  // starts and finishes.
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
  // Held answers belong to the document being left.
  if (event == WEBKIT_LOAD_STARTED) w->m_platform.release_carriers(w->m_label);
  const char* uri = webkit_web_view_get_uri(view);
  w->m_platform.page_load({w->m_label, uri ? uri : "",
                           event == WEBKIT_LOAD_STARTED ? PageLoadStage::started : PageLoadStage::finished});
}

// Called when a page asks for a new window. Returning null tells WebKit that no view was made for
// it, whether or not the link went to the browser.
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
  // Reloading starts a new web process. The content manager still holds the bridge script, so the
  // new document gets the same token and label, and the load passes through on_load_changed() like
  // any other.
  webkit_web_view_reload(w->m_view);
  return FALSE;
}

}  // namespace tavro::platform::gtk
