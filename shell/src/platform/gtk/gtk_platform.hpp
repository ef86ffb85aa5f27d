#pragma once
// GTK 3 + WebKitGTK (4.1 API) implementation of the platform interface.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/asset_scope.hpp"
#include "platform/gtk/glib_glue.hpp"
#include "platform/platform.hpp"

namespace tavro::platform::gtk {

class GtkPlatform;
class WebSocketClients;

// [main thread] Answers a page's bridge message with a text the page reads as it is.
using RawReply = std::function<void(const std::string& text)>;

class GtkAppWindow final : public Window {
 public:
  GtkAppWindow(GtkPlatform& platform, const WindowOptions& options, bool controlled_by_automation);
  ~GtkAppWindow() override;
  GtkAppWindow(const GtkAppWindow&) = delete;
  GtkAppWindow& operator=(const GtkAppWindow&) = delete;

  const std::string& label() const override { return m_label; }
  void show() override;
  void hide() override;
  void focus() override;
  void focus_with_activation_token(const std::string& token) override;
  void minimize() override;
  void unminimize() override;
  void maximize() override;
  void unmaximize() override;
  void toggle_maximize() override;
  void request_close() override;
  void destroy() override;
  bool is_visible() const override;
  bool is_focused() const override;
  bool is_minimized() const override;
  bool is_maximized() const override;
  bool is_fullscreen() const override;
  bool is_decorated() const override;
  bool is_resizable() const override;
  bool is_always_on_top() const override;
  std::string title() const override;
  void set_title(const std::string& title) override;
  double scale_factor() const override;
  Point outer_position() const override;
  Point inner_position() const override;
  Size outer_size() const override;
  Size inner_size() const override;
  void set_size(Size logical) override;
  void set_min_size(std::optional<Size> logical) override;
  void set_position(Point logical) override;
  void set_decorated(bool decorated) override;
  void set_always_on_top(bool on_top) override;
  void set_visible_on_all_workspaces(bool all) override;
  void set_skip_taskbar(bool skip) override;
  Result<Unit> start_drag() override;
  void request_user_attention(bool critical) override;
  void navigate(const std::string& page_or_uri) override;
  std::string current_uri() const override;
  void eval(const std::string& script) override;
  // Evaluates and calls done on the main thread when the page has run the script (or failed to).
  void eval_then(const std::string& script, std::function<void()> done);

  GtkWindow* gtk_window() const { return GTK_WINDOW(m_window); }
  WebKitWebView* web_view() const { return m_view; }
  // The bridge answers only the top frame of a page of the app origin that
  // knows this view's token.
  bool bridge_call_trusted(const std::string& token) const;
  void load_initial(const std::string& page);
  void add_startup_probe();
  void add_ready_probe();

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton*, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static gboolean on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);

  GtkPlatform& m_platform;
  std::string m_label;
  std::string m_token;
  GtkWidget* m_window = nullptr;  // owned by GTK's toplevel list; we hold one ref
  WebKitWebView* m_view = nullptr;
  Ref<WebKitUserContentManager> m_content;
  std::vector<SignalConnection> m_signals;
  GdkWindowState m_state = GdkWindowState(0);
  bool m_always_on_top = false;
  // A window the user may not resize keeps the size its page gives it: GTK
  // would otherwise pin it to the web view's own size request.
  bool m_resizable = true;
  std::optional<Size> m_min_size;
  Size m_fixed_size{};
  void apply_size_hints();
  bool m_destroyed = false;
  Point m_last_position{INT32_MIN, INT32_MIN};
  Size m_last_size{-1, -1};
  struct Press {
    guint button = 0;
    guint32 time = 0;
    int root_x = 0;
    int root_y = 0;
  };
  std::optional<Press> m_last_press;
};

class GtkPlatform final : public Platform, private EventSink {
 public:
  GtkPlatform(PlatformOptions options, AppPaths paths);
  ~GtkPlatform() override;
  Result<Unit> init();

  const AppPaths& paths() const override { return m_paths; }
  Result<Unit> register_scheme(const std::string& scheme, SchemeHandler handler) override;
  void set_command_dispatcher(CommandDispatcher dispatcher) override { m_dispatcher = std::move(dispatcher); }
  void set_window_event_hook(WindowEventHook hook) override { m_window_hook = std::move(hook); }
  void set_page_load_hook(PageLoadHook hook) override { m_page_load_hook = std::move(hook); }
  void set_automation_window(WindowOptions options) override { m_automation_window = std::move(options); }
  Result<Window*> create_window(const WindowOptions& options) override;
  Window* find_window(const std::string& label) override;
  std::vector<std::string> window_labels() const override;
  void dispatch(std::function<void()> fn) override;
  EventSink& events() override { return *this; }
  void after_events_delivered(std::function<void()> fn) override;
  void run() override;
  void quit() override;

  // Used by windows and services.
  GtkAppWindow* find_gtk_window(const std::string& label);
  GtkAppWindow* window_for_view(WebKitWebView* view);
  WebKitWebContext* context() const { return m_context.get(); }
  // The settings of a window's web view; see-through windows have their own.
  WebKitSettings* settings(bool transparent = false) const {
    return transparent ? m_transparent_settings.get() : m_settings.get();
  }
  const PlatformOptions& options() const { return m_options; }
  bool is_app_scheme_uri(const std::string& uri) const;
  bool is_registered_scheme_uri(const std::string& uri) const;
  void handle_bridge_call(GtkAppWindow& window, const std::string& message, Reply reply, RawReply raw);
  // Runs one command of the page: a framework service or the dispatcher's.
  void dispatch_call(GtkAppWindow& window, std::string name, nlohmann::json args, Reply reply);
  bool window_event(const WindowEvent& event);
  void page_load(const PageLoadEvent& event);
  void window_destroyed(GtkAppWindow& window);
  // Drops the batch messages held for a window's page (it is going away).
  void release_carriers(const std::string& label);
  std::string app_page_uri(const std::string& page) const;
  WebSocketClients& websockets() { return *m_websockets; }

  // EventSink, thread-safe.
  void emit_all(const std::string& event, const nlohmann::json& payload) override;
  void emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload) override;
  void wait_for_room() override;

 private:
  struct Lease {
    GtkPlatform* platform;  // reset on the main thread when the platform goes away
  };
  struct QueuedItem {
    enum Kind { event, reply };
    std::optional<std::string> label;  // none = every window
    Kind kind;
    std::string text;  // event: a script; reply: an [id, ok, value] record
  };
  void queue_event(std::optional<std::string> label, const std::string& event, const nlohmann::json& payload);
  // Queues an event or a reply for the pages; everything queued within one
  // turn of the main loop reaches each page together, in queue order. [thread-safe]
  void queue_item(std::optional<std::string> label, QueuedItem::Kind kind, std::string text);
  // The reply of one call of a "calls" batch: settles it in the page by id.
  Reply batched_reply(const std::string& label, std::uint64_t id);
  void flush_events();
  // Sends what waits for one window, a few scripts at a time: more go only
  // as the page runs those, so a flood of events cannot bury the page's own
  // input handling. [main thread]
  void send_outbox(const std::string& label);
  void script_done(const std::string& label);
  void release_queued_bytes(std::size_t bytes);
  void event_delivered();
  void serve_app_page(WebKitURISchemeRequest* request);
  void serve_asset(WebKitURISchemeRequest* request);
  void serve_registered(const std::string& scheme, WebKitURISchemeRequest* request);
  WebKitWebView* automation_create_view();

  PlatformOptions m_options;
  AppPaths m_paths;
  AssetScope m_asset_scope;
  std::shared_ptr<Lease> m_lease;
  // Event scripts handed to pages and not yet run there, and what waits for them.
  int m_undelivered_events = 0;
  std::vector<std::function<void()>> m_after_delivery;
  Ref<WebKitWebContext> m_context;
  Ref<WebKitSettings> m_settings;
  Ref<WebKitSettings> m_transparent_settings;
  std::map<std::string, SchemeHandler> m_schemes;
  std::map<std::string, std::unique_ptr<GtkAppWindow>> m_windows;
  std::vector<std::unique_ptr<GtkAppWindow>> m_graveyard;
  CommandDispatcher m_dispatcher;
  WindowEventHook m_window_hook;
  PageLoadHook m_page_load_hook;
  std::optional<WindowOptions> m_automation_window;
  int m_automation_views = 0;
  std::vector<SignalConnection> m_signals;
  std::unique_ptr<WebSocketClients> m_websockets;
  bool m_running = false;

  std::thread::id m_main_thread = std::this_thread::get_id();
  // Per window, items taken off the queue and waiting for the page to run
  // the scripts it was handed, and when each of those went. [main thread]
  std::map<std::string, std::deque<QueuedItem>> m_outbox;
  std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> m_script_in_flight;

  std::mutex m_events_mutex;
  std::condition_variable m_events_space;
  std::size_t m_queued_bytes = 0;  // queued and outbox text, under m_events_mutex
  std::vector<QueuedItem> m_events;
  // Per window, the batch messages whose answers are kept to carry replies.
  std::map<std::string, std::vector<RawReply>> m_carriers;
  bool m_flush_scheduled = false;
};

// Runs one framework service for the calling window (already checked
// against the service table).
void run_service(GtkPlatform& platform, const CommandCall& call, Reply reply);

}  // namespace tavro::platform::gtk
