// The file manager (org.freedesktop.FileManager1) over the session bus, and
// the desktop's default handlers, with GIO.
#include <gio/gio.h>

#include "platform/file_manager.hpp"
#include "platform/gtk/glib_glue.hpp"

namespace tavro {

namespace {

using platform::gtk::GErrorPtr;

constexpr const char* k_files_name = "org.freedesktop.FileManager1";
constexpr const char* k_files_path = "/org/freedesktop/FileManager1";
constexpr const char* k_files_iface = "org.freedesktop.FileManager1";
constexpr int k_call_timeout_ms = 5000;

// Opening with the default handler and asking the file manager both run
// asynchronously on the calling thread's main context: the command returns at once.
void launch_default_for_path(const std::string& path) {
  // Gives null for a path that is not absolute; nothing is opened then.
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) return;
  g_app_info_launch_default_for_uri_async(
      uri, nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        // Finishing collects the error and frees it unread, so a failed launch is silent.
        GErrorPtr err;
        g_app_info_launch_default_for_uri_finish(result, err.out());
      },
      nullptr);
  g_free(uri);
}

// Owned by the pending request: show_item makes it, on_bus hands it on, and it is deleted once, in
// on_shown on success or else in show_item_fallback.
struct ShowItemJob {
  std::string path;
  std::string parent;
};

void show_item_fallback(ShowItemJob* job) {
  launch_default_for_path(job->parent);
  delete job;
}

class DbusFileManagerService final : public FileManagerService {
 public:
  void show_item(const std::string& absolute_path) override {
    gchar* parent = g_path_get_dirname(absolute_path.c_str());
    auto* job = new ShowItemJob{absolute_path, parent};
    g_free(parent);
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, &on_bus, job);
  }

  void open_with_default_handler(const std::string& absolute_path) override { launch_default_for_path(absolute_path); }

 private:
  // Static and working from the job alone, so the service object may be destroyed while a request
  // is pending.
  static void on_bus(GObject*, GAsyncResult* result, gpointer data) {
    auto* job = static_cast<ShowItemJob*>(data);
    GErrorPtr err;
    GDBusConnection* bus = g_bus_get_finish(result, err.out());
    gchar* uri = bus ? g_filename_to_uri(job->path.c_str(), nullptr, nullptr) : nullptr;
    // No session bus and a path that has no URI end the same way. g_free accepts null but
    // g_object_unref does not, hence the test on bus.
    if (!bus || !uri) {
      g_free(uri);
      if (bus) g_object_unref(bus);
      show_item_fallback(job);
      return;
    }
    // The ^as format takes a null-terminated string array and g_variant_new copies it, so uri can
    // be freed once the call is started.
    const gchar* uris[] = {uri, nullptr};
    g_dbus_connection_call(bus, k_files_name, k_files_path, k_files_iface, "ShowItems",
                           g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, k_call_timeout_ms,
                           nullptr, &on_shown, job);
    g_free(uri);
    // The pending call holds its own reference to the connection.
    g_object_unref(bus);
  }

  // A failed call of whatever kind, such as no answer within 5000 ms, ends in the fallback, which
  // opens the parent folder: for /a/b.png that is /a.
  static void on_shown(GObject* source, GAsyncResult* result, gpointer data) {
    auto* job = static_cast<ShowItemJob*>(data);
    GErrorPtr err;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, err.out());
    if (reply) {
      g_variant_unref(reply);
      delete job;
      return;
    }
    // No file manager on the bus: open the folder instead.
    show_item_fallback(job);
  }
};

}  // namespace

std::unique_ptr<FileManagerService> make_desktop_file_manager_service() {
  return std::make_unique<DbusFileManagerService>();
}

}  // namespace tavro
