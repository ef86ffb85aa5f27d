/*
 * Starts the GTK platform, sets up the WebKit context and settings for its web views, and keeps
 * the windows by label until their deferred deletion. create_gtk_platform builds the object and
 * calls init, which has to succeed before a window is made because it fills the context and
 * settings. A new window enters m_windows, is announced through the window hook and then loads its
 * page. When it goes, window_destroyed drops what was queued for it, parks the object in
 * m_graveyard and ends the main loop if no window is left. Scheme callbacks and the deferred
 * deletion reach the platform through a weak reference to m_lease.
 */
#include "platform/gtk/gtk_platform.hpp"

#include <gio/gio.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/gpu_rendering.hpp"
#include "platform/gtk/display_backend.hpp"
#include "platform/gtk/gtk_internal.hpp"
#include "platform/gtk/gtk_websocket.hpp"
#include "platform/services.hpp"
#include "platform/web_text.hpp"

namespace tavro::platform::gtk {
namespace {

using json = nlohmann::json;

// Resolves symlinks in the part of the path that exists and accepts a tail that does not exist
// yet. If resolving fails, as on a symlink loop, the path comes back unchanged.
std::string canonical_or(const std::string& path) {
  std::error_code ec;
  auto c = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : c.string();
}

AppPaths default_paths(const std::string& app_id) {
  AppPaths p;
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset, and the password database is asked next. If that has no entry
  // either, p.home stays empty.
  if (home && *home) {
    p.home = home;
  } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
    p.home = pw->pw_dir;
  }
  p.home = canonical_or(p.home);
  p.data_root = std::string(g_get_user_data_dir()) + "/" + app_id;
  std::error_code ec;
  // /proc/self/exe links to the running binary, so resources are looked for beside it whatever
  // folder the program was started from. The working directory serves only if the link cannot be
  // resolved.
  const auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  p.resource_dir = ec ? std::filesystem::current_path().string() : exe.parent_path().string();
  return p;
}

Ref<WebKitSettings> make_settings(bool composited) {
  auto settings = take_ref(webkit_settings_new());
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  // Only the presence of the variable counts: TAVRO_DEVTOOLS=0 turns the tools on as well. The
  // console switch below works the same way.
  webkit_settings_set_enable_developer_extras(settings.get(), std::getenv("TAVRO_DEVTOOLS") != nullptr);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings.get(),
                                                              std::getenv("TAVRO_WEB_CONSOLE") != nullptr);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
  webkit_settings_set_hardware_acceleration_policy(settings.get(), composited
                                                                       ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                                       : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return settings;
}

}  // namespace

// Members are built in the order the class declares them, so m_asset_scope reads the already
// filled m_paths and not the moved-from parameter. WebSocketClients only stores the reference to
// this object here, so it can be made before init has run.
GtkPlatform::GtkPlatform(PlatformOptions options, AppPaths paths)
    : m_options(std::move(options)),
      m_paths(std::move(paths)),
      m_asset_scope(m_paths.home, m_paths.resource_dir),
      m_lease(std::make_shared<Lease>(Lease{this})),
      m_websockets(std::make_unique<WebSocketClients>(*this)) {}

GtkPlatform::~GtkPlatform() {
  // This has to come first. m_lease itself lives until the members are destroyed, so a weak
  // reference can still be locked while this body runs; the null pointer is what tells callbacks
  // that the platform is going away.
  m_lease->platform = nullptr;
  m_websockets.reset();
  m_signals.clear();
  m_windows.clear();
  m_graveyard.clear();
}

// Creates the folders before any WebKit object, so a disk error returns early with nothing to
// undo. Folders that already exist are no error.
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
  // The context holds its own reference to the manager, so the one from the constructor is given
  // back here.
  g_object_unref(manager);
  webkit_web_context_set_cache_model(m_context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  // Without a GPU, compositing only costs memory and start-up time (see gpu_rendering.hpp). A view
  // with a see-through background composites all the same: painted without, it draws what changed
  // over what it showed before, so the moving pet would leave its old outline behind.
  const bool gpu = prefer_gpu_compositing();
  m_settings = make_settings(gpu);
  // With a GPU both members point to one settings object, and a change made through either shows
  // in both. Without one they are two objects that differ only in the acceleration policy.
  m_transparent_settings = gpu ? m_settings : make_settings(true);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, k_app_scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, k_app_scheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, k_asset_scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, k_asset_scheme);

  // One per scheme, owned by the context and freed through the destroy callback below. The lease
  // is weak so that a registration does not keep it alive after the platform.
  struct SchemeData {
    std::weak_ptr<Lease> lease;
    int which;  // 0 app, 1 asset
  };
  const auto callback = [](WebKitURISchemeRequest* request, gpointer data) {
    auto* d = static_cast<SchemeData*>(data);
    auto lease = d->lease.lock();
    if (!lease || !lease->platform) {
      // The request still needs an answer, or the page would go on waiting for it.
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
    // The unary plus turns the lambda into a plain function pointer, which the cast in G_CALLBACK
    // needs for the inner one.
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

// Runs when the driver asks for a view, and returns null as long as set_automation_window has not
// supplied the options to copy.
WebKitWebView* GtkPlatform::automation_create_view() {
  if (!m_automation_window) return nullptr;
  WindowOptions o = *m_automation_window;
  // The counter goes up on each call, whichever side of the test decides. With the label "main",
  // the first view keeps it if it is free and becomes "main-automation-1" if it is taken; the
  // second becomes "main-automation-2".
  if (m_automation_views++ > 0 || m_windows.count(o.label)) o.label += "-automation-" + std::to_string(m_automation_views);
  auto window = std::make_unique<GtkAppWindow>(*this, o, true);
  auto* raw = window.get();
  m_windows.emplace(o.label, std::move(window));
  window_event({WindowEventKind::created, o.label});
  raw->load_initial(o.page);
  return raw->web_view();
}

Result<Window*> GtkPlatform::create_window(const WindowOptions& options) {
  if (options.label.empty()) return Error{"window label is empty"};
  // The label is the key in m_windows, so a duplicate has to be refused before the window is
  // built: emplace would not insert it, and raw would point to a deleted object.
  if (m_windows.count(options.label)) return Error{"a window labelled " + options.label + " already exists"};
  // Under automation every window the app opens is one the driver can switch to (the pet overlay
  // included), so a test reads what each window shows rather than only the main one.
  auto window = std::make_unique<GtkAppWindow>(*this, options, m_options.automation);
  auto* raw = window.get();
  // Stored before the hook and the page load run, so both can already find the window by its
  // label. The map owns the window; the returned pointer is only borrowed.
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

// Searches m_windows only, so the view of a window already moved to the graveyard gives null.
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
  // gtk_main_quit is valid only inside a running loop. If the last window goes before run is
  // called, this does nothing and run returns by its own check.
  if (m_running) gtk_main_quit();
}

// Passes the hook's answer on; no hook or a failing one counts as false. Exceptions stop here
// because events can be raised from GTK signal handlers, and C frames must not be unwound.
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
  // A copy, because the label is needed after the window has been handed over.
  const std::string label = window.label();
  release_carriers(label);
  if (auto box = m_outbox.find(label); box != m_outbox.end()) {
    // Outbox text counts towards m_queued_bytes, so dropping it must give the bytes back: two
    // waiting texts of 300 and 200 bytes release 500. Otherwise the total would stay too high for
    // good.
    std::size_t bytes = 0;
    for (const auto& item : box->second) bytes += item.text.size();
    m_outbox.erase(box);
    release_queued_bytes(bytes);
  }
  // The window is still in m_windows here, so the hook can look it up one last time.
  window_event({WindowEventKind::destroyed, label});
  m_websockets->close_owned_by(label);
  auto it = m_windows.find(label);
  // The pointer is compared as well as the label, so a repeated call for a window already moved
  // out cannot remove another one that has taken its label.
  if (it != m_windows.end() && it->second.get() == &window) {
    // Deleted from the main loop, not inside its own signal handler.
    m_graveyard.push_back(std::move(it->second));
    m_windows.erase(it);
    // The platform may be gone before the idle call runs, hence the weak lease instead of this.
    std::weak_ptr<Lease> lease = m_lease;
    idle_invoke([lease] {
      if (auto l = lease.lock(); l && l->platform) l->platform->m_graveyard.clear();
    });
  }
  if (m_windows.empty()) quit();
}

Result<std::unique_ptr<Platform>> create_gtk_platform(PlatformOptions options, int& argc, char**& argv) {
  // The window class (X11) and app id (Wayland) then name the desktop entry,
  // so docks and task switchers show the installed entry's name and icon.
  if (!options.app_id.empty()) g_set_prgname(options.app_id.c_str());
  // This and the program name above come before gtk_init_check, which opens the display; a backend
  // preference set later would have no effect.
  prefer_x11_backend();
  if (!gtk_init_check(&argc, &argv)) return Error{"cannot open the display"};
  // Taken out before options is moved in the next statement. Paths given by the caller replace the
  // defaults as a whole and are not merged with them.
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
