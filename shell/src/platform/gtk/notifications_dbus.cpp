// Desktop notifications (org.freedesktop.Notifications) over the session bus, with GIO.
#include <gio/gio.h>

#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "platform/notification_service.hpp"
#include "platform/gtk/glib_glue.hpp"

namespace tavro {

namespace {

using platform::gtk::GErrorPtr;
using platform::gtk::VariantPtr;

constexpr const char* k_notify_name = "org.freedesktop.Notifications";
constexpr const char* k_notify_path = "/org/freedesktop/Notifications";
constexpr const char* k_notify_iface = "org.freedesktop.Notifications";
// The commands wait on these calls on worker threads; a server that does not
// answer within this is treated as absent.
constexpr int k_call_timeout_ms = 2000;
// Tokens of clicks whose action has not arrived yet; a server sends the token
// right before the action, so a few are plenty.
constexpr std::size_t k_max_pending_tokens = 16;

// Calls go out from worker threads while bus callbacks run on the main loop, so the handlers, the
// owner and the tokens share one mutex. m_bus is set in the constructor and kept until
// destruction, so the calls read it without the lock.
class DbusNotificationService final : public NotificationService {
 public:
  DbusNotificationService() {
    GErrorPtr err;
    // Gives a reference to the process's shared session connection. On failure m_bus stays null,
    // nothing is subscribed, and the bus calls below return early.
    m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, err.out());
    if (!m_bus) return;
    // Any client on the bus can send a signal that looks like the server's;
    // only the unique name that owns the server's well-known name is heard.
    m_owner_watch = g_bus_watch_name_on_connection(m_bus, k_notify_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                   &on_owner_appeared, &on_owner_vanished, this, nullptr);
    for (const char* signal : {"ActionInvoked", "ActivationToken", "NotificationClosed"}) {
      m_subscriptions.push_back(g_dbus_connection_signal_subscribe(m_bus, k_notify_name, k_notify_iface, signal,
                                                                   k_notify_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                                   &on_signal, this, nullptr));
    }
  }

  ~DbusNotificationService() override {
    // Unsubscribe first so no signal reaches a destroyed service.
    if (m_bus) {
      for (const guint sub : m_subscriptions) g_dbus_connection_signal_unsubscribe(m_bus, sub);
      g_bus_unwatch_name(m_owner_watch);
      g_object_unref(m_bus);
    }
  }

  // An empty list and no list are different answers: the first means the server replied but named
  // no capabilities, the second that there is no bus or that the call failed or timed out.
  std::optional<std::vector<std::string>> server_capabilities() override {
    if (!m_bus) return std::nullopt;
    GErrorPtr err;
    VariantPtr reply(g_dbus_connection_call_sync(m_bus, k_notify_name, k_notify_path, k_notify_iface,
                                                 "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                                                 G_DBUS_CALL_FLAGS_NONE, k_call_timeout_ms, nullptr, err.out()));
    if (!reply) return std::nullopt;
    std::vector<std::string> caps;
    GVariantIter* iter = nullptr;
    const gchar* cap = nullptr;
    // "as" allocates an iterator, which has to be freed below; "&s" lends each string out of the
    // reply, so it is copied into caps before the reply goes away.
    g_variant_get(reply.get(), "(as)", &iter);
    while (g_variant_iter_loop(iter, "&s", &cap)) caps.emplace_back(cap);
    g_variant_iter_free(iter);
    return caps;
  }

  std::optional<std::uint32_t> notify(const DesktopNotification& n) override {
    if (!m_bus) return std::nullopt;
    GVariantBuilder actions;
    // The list is flat pairs of key and label: "default" followed by "Open" is one action, not
    // two.
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // "default" is the click on the notification itself.
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", "Open");
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    if (!n.desktop_entry.empty()) {
      g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(n.desktop_entry.c_str()));
    }
    // One of the two sound hints goes out in either case, so silence is asked for explicitly
    // instead of being left to the server's default.
    if (n.sound) {
      g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string("message-new-instant"));
    } else {
      g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
    }
    // g_variant_new uses up both builders and the call takes over its floating result, so nothing
    // is freed here. A replaces_id of 0 asks for a new notification; -1 leaves the expiry to the
    // server.
    GVariant* params = g_variant_new("(susssasa{sv}i)", n.app_name.c_str(), n.replaces_id, "", n.summary.c_str(),
                                     n.body.c_str(), &actions, &hints, -1);
    GErrorPtr err;
    VariantPtr reply(g_dbus_connection_call_sync(m_bus, k_notify_name, k_notify_path, k_notify_iface, "Notify", params,
                                                 G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, k_call_timeout_ms,
                                                 nullptr, err.out()));
    if (!reply) return std::nullopt;
    guint32 id = 0;
    g_variant_get(reply.get(), "(u)", &id);
    return id;
  }

  void close(std::uint32_t id) override {
    if (!m_bus) return;
    // Fire and forget: nobody waits for the server to confirm.
    g_dbus_connection_call(m_bus, k_notify_name, k_notify_path, k_notify_iface, "CloseNotification",
                           g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, k_call_timeout_ms, nullptr,
                           nullptr, nullptr);
  }

  // on_signal copies a handler under this lock and calls the copy after releasing it, so an old
  // handler can still be running, or about to run, when this returns.
  void set_handlers(ActionHandler on_action, ClosedHandler on_closed) override {
    std::lock_guard lock(m_handlers_mutex);
    m_on_action = std::move(on_action);
    m_on_closed = std::move(on_closed);
  }

  void open_notification_settings() override {
    gchar* program = g_find_program_in_path("gnome-control-center");
    if (!program) return;
    gchar* argv[] = {program, const_cast<gchar*>("notifications"), nullptr};
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib double-forks, so no zombie is left.
    g_spawn_async(nullptr, argv, nullptr, GSpawnFlags(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr,
                  nullptr, nullptr);
    g_free(program);
  }

 private:
  // The owner is a unique name such as ":1.42". Waiting tokens are dropped because a new server
  // numbers its notifications afresh, and an old token could be paired with a new id.
  static void on_owner_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer self_ptr) {
    auto* self = static_cast<DbusNotificationService*>(self_ptr);
    std::lock_guard lock(self->m_handlers_mutex);
    self->m_owner = owner ? owner : "";
    self->m_tokens.clear();
  }
  // With the owner empty, on_signal ignores signals until a server appears again.
  static void on_owner_vanished(GDBusConnection*, const gchar*, gpointer self_ptr) {
    auto* self = static_cast<DbusNotificationService*>(self_ptr);
    std::lock_guard lock(self->m_handlers_mutex);
    self->m_owner.clear();
    self->m_tokens.clear();
  }

  static void on_signal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* signal,
                        GVariant* params, gpointer self_ptr) {
    auto* self = static_cast<DbusNotificationService*>(self_ptr);
    // No exception may unwind into GLib.
    try {
      std::unique_lock lock(self->m_handlers_mutex);
      if (self->m_owner.empty() || g_strcmp0(sender, self->m_owner.c_str()) != 0) return;
      // The type is checked before unpacking because g_variant_get needs a format that matches the
      // value; a signal with other arguments is ignored.
      if (g_strcmp0(signal, "ActivationToken") == 0 && g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) {
        guint32 id = 0;
        const gchar* token = nullptr;
        g_variant_get(params, "(u&s)", &id, &token);
        // The token text belongs to params, so it is copied here. With 16 waiting, a 17th pushes
        // out the oldest.
        self->m_tokens.emplace_back(id, token ? token : "");
        while (self->m_tokens.size() > k_max_pending_tokens) self->m_tokens.pop_front();
      } else if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) {
        guint32 id = 0;
        const gchar* action = nullptr;
        g_variant_get(params, "(u&s)", &id, &action);
        std::string token;
        // Takes the oldest token with this id and leaves the rest: with (7, "a") and (9, "b")
        // waiting, an action on 9 passes "b" and keeps (7, "a"). Without a match the token stays
        // empty and the handler still runs.
        for (auto it = self->m_tokens.begin(); it != self->m_tokens.end(); ++it) {
          if (it->first != id) continue;
          token = std::move(it->second);
          self->m_tokens.erase(it);
          break;
        }
        // The copy runs after the unlock so that a handler may call set_handlers; the mutex is not
        // recursive, and holding it here would deadlock.
        ActionHandler handler = self->m_on_action;
        lock.unlock();
        if (handler) handler(id, action ? action : "", token);
      } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
                 g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)"))) {
        guint32 id = 0, reason = 0;
        g_variant_get(params, "(uu)", &id, &reason);
        ClosedHandler handler = self->m_on_closed;
        lock.unlock();
        if (handler) handler(id);
      }
    } catch (...) {
    }
  }

  GDBusConnection* m_bus = nullptr;
  guint m_owner_watch = 0;
  std::vector<guint> m_subscriptions;
  std::mutex m_handlers_mutex;  // guards the handlers, the owner and the tokens
  std::string m_owner;          // unique bus name of the server, empty while none runs
  std::deque<std::pair<std::uint32_t, std::string>> m_tokens;
  ActionHandler m_on_action;
  ClosedHandler m_on_closed;
};

}  // namespace

// An object comes back even when the session bus cannot be reached; its bus calls then give no
// result.
std::unique_ptr<NotificationService> make_desktop_notification_service() {
  return std::make_unique<DbusNotificationService>();
}

}  // namespace tavro
