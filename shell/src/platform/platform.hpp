#pragma once
// The web-view application framework as the rest of the shell sees it: native
// windows with one web view each, the page→shell command bridge, shell→page
// events, custom URI schemes and main-thread dispatch. No toolkit type appears
// here; the GTK + WebKitGTK implementation lives in platform/gtk/ and is the
// only code that includes toolkit headers.
//
// Threads: the Platform and every Window are driven from the main thread (the
// one that called make_platform and run), except where a member says
// [thread-safe]. Window pointers stay valid on the main thread until the window
// is destroyed; look windows up by label again after any await.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/command_registry.hpp"
#include "lib/result.hpp"
#include "platform/events.hpp"

namespace tavro::platform {

// Origin of the embedded page. The page's own files are served under it.
inline constexpr const char* k_app_scheme = "tavro";
inline constexpr const char* k_app_origin = "tavro://localhost";
inline constexpr const char* k_asset_scheme = "asset";

struct Point {
  int x = 0;
  int y = 0;
};
struct Size {
  int width = 0;
  int height = 0;
};

struct WindowOptions {
  std::string label;
  std::string page = "index.html";  // path under the app origin
  std::string title;
  Size size{800, 600};               // logical pixels (inner size)
  std::optional<Size> min_size;      // logical pixels
  std::optional<Point> position;     // logical pixels; none = window manager's choice
  bool resizable = true;
  bool decorated = true;
  bool transparent = false;  // window and web view background
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  bool focus_on_create = true;
  bool visible = true;
  bool shadow = true;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;

  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void focus() = 0;
  // Brings the window forward with the activation token another program
  // handed over for the user's action (a notification server after a click),
  // so the window manager's focus-stealing prevention lets the raise through.
  virtual void focus_with_activation_token(const std::string& token) = 0;
  virtual void minimize() = 0;
  virtual void unminimize() = 0;
  virtual void maximize() = 0;
  virtual void unmaximize() = 0;
  virtual void toggle_maximize() = 0;
  // Asks the window to close as if the user did: the window-event hook sees a
  // close request and may prevent it.
  virtual void request_close() = 0;
  // Closes without asking the hook.
  virtual void destroy() = 0;

  virtual bool is_visible() const = 0;
  virtual bool is_focused() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_fullscreen() const = 0;
  virtual bool is_decorated() const = 0;
  virtual bool is_resizable() const = 0;
  virtual bool is_always_on_top() const = 0;

  virtual std::string title() const = 0;
  virtual void set_title(const std::string& title) = 0;
  virtual double scale_factor() const = 0;
  // Positions and sizes read back are physical pixels; setters take logical ones.
  virtual Point outer_position() const = 0;
  virtual Point inner_position() const = 0;
  virtual Size outer_size() const = 0;
  virtual Size inner_size() const = 0;
  virtual void set_size(Size logical) = 0;
  virtual void set_min_size(std::optional<Size> logical) = 0;
  virtual void set_position(Point logical) = 0;

  virtual void set_decorated(bool decorated) = 0;
  virtual void set_always_on_top(bool on_top) = 0;
  virtual void set_visible_on_all_workspaces(bool all) = 0;
  virtual void set_skip_taskbar(bool skip) = 0;
  // Starts a native move with the pointer, using the last button press the view saw.
  virtual Result<Unit> start_drag() = 0;
  virtual void request_user_attention(bool critical) = 0;

  // Loads a page of the app origin ("index.html") or an absolute URI. Deferred
  // to an idle callback, so it is safe inside page-load hooks.
  virtual void navigate(const std::string& page_or_uri) = 0;
  virtual std::string current_uri() const = 0;
  virtual void eval(const std::string& script) = 0;
};

// A request to a scheme registered with register_scheme. The path is
// percent-decoded; the query is the raw text after "?" (none when absent).
struct SchemeRequest {
  std::string method;
  std::string uri;
  std::string path;
  std::optional<std::string> query;
  std::map<std::string, std::string> headers;
  std::string window_label;  // empty when the web view is unknown
};

struct SchemeResponse {
  int status = 200;
  // Give "Content-Type" here; it is also used as the response's MIME type.
  std::map<std::string, std::string> headers;
  std::string body;
};

// Completes one scheme request; call it exactly once, from any thread.
// Calls after the first and calls after the platform is gone do nothing.
using SchemeResponder = std::function<void(SchemeResponse)>;
// Runs on the main thread; hand slow work to a worker and answer from there.
using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

enum class WindowEventKind { created, moved, resized, focused, unfocused, close_requested, destroyed };
struct WindowEvent {
  WindowEventKind kind;
  std::string label;
};
// Called on the main thread for every event of every window. For
// close_requested, answer true to prevent the close; the answer is ignored for
// the other kinds.
using WindowEventHook = std::function<bool(const WindowEvent&)>;

enum class PageLoadStage { started, finished };
struct PageLoadEvent {
  std::string label;
  std::string uri;
  PageLoadStage stage;
};
using PageLoadHook = std::function<void(const PageLoadEvent&)>;

// Where the app keeps its files. The platform fills this in from the
// environment; tests may override it through PlatformOptions.
struct AppPaths {
  std::string home;          // canonical home folder
  std::string data_root;     // app's own data folder (created on start)
  std::string resource_dir;  // canonical folder of packaged resources
};

struct PlatformOptions {
  std::string app_id;        // "app.tavrowin.desktop"
  std::string product_name;  // "tavro"
  std::string version;       // "0.0.0"
  // Compiled-in resource tree the app origin serves (e.g. "/app/tavro/page").
  std::string page_resource_root;
  // Enables the engine's remote automation (WebDriver) under product_name;
  // every window is then a browsing context the driver can switch to.
  bool automation = false;
  std::optional<AppPaths> paths;  // none = derive from the environment
};

// The page → shell command channel after the bridge's checks: the calling
// window's label is filled in by the platform, never taken from the page.
using CommandDispatcher = std::function<void(CommandCall, Reply)>;

class Platform {
 public:
  virtual ~Platform() = default;

  virtual const AppPaths& paths() const = 0;

  // Registers a custom scheme. Call before the first window is created.
  virtual Result<Unit> register_scheme(const std::string& scheme, SchemeHandler handler) = 0;
  virtual void set_command_dispatcher(CommandDispatcher dispatcher) = 0;
  virtual void set_window_event_hook(WindowEventHook hook) = 0;
  virtual void set_page_load_hook(PageLoadHook hook) = 0;
  // With automation on, the driver asks for browsing contexts; each one is a
  // window made from these options (the first keeps the label, later ones get
  // a suffix).
  virtual void set_automation_window(WindowOptions options) = 0;

  virtual Result<Window*> create_window(const WindowOptions& options) = 0;
  virtual Window* find_window(const std::string& label) = 0;
  virtual std::vector<std::string> window_labels() const = 0;

  // [thread-safe] Runs fn on the main thread, after the calls queued before it.
  virtual void dispatch(std::function<void()> fn) = 0;
  // [thread-safe] Shell → page events.
  virtual EventSink& events() = 0;
  // [main thread] Hands every event emitted so far to the pages and runs fn on
  // the main thread once the pages have run them (or after a short grace, so a
  // hung page cannot hold fn back). Use it before destroying a window whose
  // page must still see an event, such as the shutdown report.
  virtual void after_events_delivered(std::function<void()> fn) = 0;

  // Runs the event loop until the last window is gone (or quit()).
  virtual void run() = 0;
  virtual void quit() = 0;
};

// Builds the toolkit implementation. Fails (with the reason) when no display
// can be opened or the web context cannot be set up.
Result<std::unique_ptr<Platform>> make_platform(PlatformOptions options, int& argc, char**& argv);

}  // namespace tavro::platform
