#pragma once
// The native WebSocket client offered to the main window's page (libsoup 3).
// Each connection belongs to the window that opened it and is closed when
// that window goes away; its traffic reaches that window only.
#include <libsoup/soup.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "lib/command_registry.hpp"
#include "platform/gtk/glib_glue.hpp"

namespace tavro::platform::gtk {

class GtkPlatform;

class WebSocketClients {
 public:
  // Large enough for the remote host's biggest frames (image previews).
  static constexpr guint64 k_max_incoming_payload = 64ull * 1024 * 1024;

  explicit WebSocketClients(GtkPlatform& platform);
  ~WebSocketClients();

  // All on the main thread; replies may come later.
  void connect(const std::string& owner, const std::string& url, unsigned timeout_ms,
               const std::map<std::string, std::string>& headers, Reply reply);
  void send(const std::string& owner, uint64_t id, const json& message, Reply reply);
  void disconnect(const std::string& owner, uint64_t id, Reply reply);
  void close_owned_by(const std::string& owner);

 private:
  struct Connection;
  void emit(const Connection& c, json payload);
  static void on_message(SoupWebsocketConnection*, gint type, GBytes* message, gpointer data);
  static void on_closed(SoupWebsocketConnection*, gpointer data);
  static void on_error(SoupWebsocketConnection*, GError* error, gpointer data);

  GtkPlatform& m_platform;
  Ref<SoupSession> m_session;
  uint64_t m_next_id = 1;
  std::map<uint64_t, std::unique_ptr<Connection>> m_connections;
};

}  // namespace tavro::platform::gtk
