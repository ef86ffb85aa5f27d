// Desktop notifications (org.freedesktop.Notifications) over the session bus, with GIO.
#include <gio/gio.h>

#include <mutex>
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
// Inline commands wait on these calls; a server that does not answer within
// this is treated as absent.
constexpr int k_call_timeout_ms = 2000;

class DbusNotificationService final : public NotificationService {
 public:
  DbusNotificationService() {
    GErrorPtr err;
    m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, err.out());
    if (!m_bus) return;
    m_action_sub = g_dbus_connection_signal_subscribe(m_bus, nullptr, k_notify_iface, "ActionInvoked", k_notify_path,
                                                      nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &on_signal, this, nullptr);
    m_closed_sub = g_dbus_connection_signal_subscribe(m_bus, nullptr, k_notify_iface, "NotificationClosed",
                                                      k_notify_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &on_signal,
                                                      this, nullptr);
  }

  ~DbusNotificationService() override {
    // Unsubscribe first so no signal reaches a destroyed service.
    if (m_bus) {
      g_dbus_connection_signal_unsubscribe(m_bus, m_action_sub);
      g_dbus_connection_signal_unsubscribe(m_bus, m_closed_sub);
      g_object_unref(m_bus);
    }
  }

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
    g_variant_get(reply.get(), "(as)", &iter);
    while (g_variant_iter_loop(iter, "&s", &cap)) caps.emplace_back(cap);
    g_variant_iter_free(iter);
    return caps;
  }

  std::optional<std::uint32_t> notify(const DesktopNotification& n) override {
    if (!m_bus) return std::nullopt;
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // "default" is the click on the notification itself.
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", "Open");
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    if (!n.desktop_entry.empty()) {
      g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(n.desktop_entry.c_str()));
    }
    if (n.sound) {
      g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string("message-new-instant"));
    } else {
      g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
    }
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
  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                        GVariant* params, gpointer self_ptr) {
    auto* self = static_cast<DbusNotificationService*>(self_ptr);
    // No exception may unwind into GLib.
    try {
      if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) {
        guint32 id = 0;
        const gchar* action = nullptr;
        g_variant_get(params, "(u&s)", &id, &action);
        ActionHandler handler;
        {
          std::lock_guard lock(self->m_handlers_mutex);
          handler = self->m_on_action;
        }
        if (handler) handler(id, action ? action : "");
      } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
                 g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)"))) {
        guint32 id = 0, reason = 0;
        g_variant_get(params, "(uu)", &id, &reason);
        ClosedHandler handler;
        {
          std::lock_guard lock(self->m_handlers_mutex);
          handler = self->m_on_closed;
        }
        if (handler) handler(id);
      }
    } catch (...) {
    }
  }

  GDBusConnection* m_bus = nullptr;
  guint m_action_sub = 0;
  guint m_closed_sub = 0;
  std::mutex m_handlers_mutex;
  ActionHandler m_on_action;
  ClosedHandler m_on_closed;
};

}  // namespace

std::unique_ptr<NotificationService> make_desktop_notification_service() {
  return std::make_unique<DbusNotificationService>();
}

}  // namespace tavro
