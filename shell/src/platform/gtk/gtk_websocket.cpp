/*
 * Opens websocket connections for pages through one libsoup session and reports their traffic to
 * the owning window as "websocket-message" events. connect stores a Connection under a new id
 * before the handshake starts, and the finish callback answers the held reply with that id or an
 * error. From then on the signal handlers turn frames, errors and the close into events through
 * emit. send and disconnect find a connection by id and compare its owner, a window label, so one
 * window cannot use another's. Callbacks that may come late reach the set through registry_token,
 * which is emptied when the set is destroyed.
 */
#include "platform/gtk/gtk_websocket.hpp"

#include <vector>

#include "platform/gtk/gtk_platform.hpp"

namespace tavro::platform::gtk {

// State of one connection, from the start of the handshake on. socket is null until the handshake
// succeeds. The timer and the signal handlers hold a raw pointer to this object, so it lives on
// the heap, where its address stays the same when the unique_ptr moves into the map.
struct WebSocketClients::Connection {
  WebSocketClients* owner_set = nullptr;
  uint64_t id = 0;
  std::string owner;
  unsigned timeout_ms = 0;
  bool timed_out = false;
  Ref<GCancellable> cancellable;
  Ref<SoupWebsocketConnection> socket;
  SourceId timer;
  std::vector<SignalConnection> signals;
  Reply pending;  // the connect call, until it settles
};

namespace {
// Lets a late libsoup callback find out that the client set is gone.
struct CallbackData {
  std::weak_ptr<WebSocketClients*> self;
  uint64_t id;
};
// Holds the only lasting strong reference, so resetting it expires the weak pointers held by
// running handshakes. It serves one client set at a time: a second set would replace the token and
// cut off the callbacks of the first.
std::shared_ptr<WebSocketClients*>& registry_token() {
  static std::shared_ptr<WebSocketClients*> token;
  return token;
}
}  // namespace

WebSocketClients::WebSocketClients(GtkPlatform& platform)
    : m_platform(platform), m_session(take_ref(soup_session_new())) {
  registry_token() = std::make_shared<WebSocketClients*>(this);
}

WebSocketClients::~WebSocketClients() {
  // Comes before the cancelling below, because a cancelled handshake still calls back later and
  // must then find its token expired.
  registry_token().reset();
  for (auto& [id, c] : m_connections) {
    // Disconnected before the socket is closed, so no handler runs on a Connection that is about
    // to be freed.
    c->signals.clear();
    g_cancellable_cancel(c->cancellable.get());
    if (c->socket && soup_websocket_connection_get_state(c->socket.get()) == SOUP_WEBSOCKET_STATE_OPEN) {
      soup_websocket_connection_close(c->socket.get(), SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
    }
  }
}

// The payload is taken by value so the id can be added; the page needs it to tell several
// connections of one window apart.
void WebSocketClients::emit(const Connection& c, json payload) {
  payload["id"] = c.id;
  m_platform.emit_to(c.owner, "websocket-message", payload);
}

void WebSocketClients::connect(const std::string& owner, const std::string& url, unsigned timeout_ms,
                               const std::map<std::string, std::string>& headers, Reply reply) {
  std::string http_url;
  if (url.rfind("ws://", 0) == 0) {
    http_url = "http://" + url.substr(5);
  } else if (url.rfind("wss://", 0) == 0) {
    http_url = "https://" + url.substr(6);
  } else {
    return reply(Error{"websocket URL must start with ws:// or wss://: " + url});
  }
  SoupMessage* message = soup_message_new("GET", http_url.c_str());
  if (!message) return reply(Error{"invalid websocket URL: " + url});
  SoupMessageHeaders* request_headers = soup_message_get_request_headers(message);
  // Replaces instead of appending, so names that differ only in case end up as one header. The map
  // sorts capitals first, so "origin" wins over "Origin".
  for (const auto& [name, value] : headers) soup_message_headers_replace(request_headers, name.c_str(), value.c_str());

  auto c = std::make_unique<Connection>();
  c->owner_set = this;
  c->id = m_next_id++;
  c->owner = owner;
  c->timeout_ms = timeout_ms;
  c->cancellable = take_ref(g_cancellable_new());
  c->pending = std::move(reply);
  const uint64_t id = c->id;
  // A timeout of 0 sets no timer. The timer does not answer the page itself: it cancels the
  // handshake, and the finish callback reads timed_out to choose the error text.
  if (timeout_ms > 0) {
    c->timer = SourceId(g_timeout_add_full(
        G_PRIORITY_DEFAULT, timeout_ms,
        [](gpointer data) -> gboolean {
          auto* conn = static_cast<Connection*>(data);
          // Returning G_SOURCE_REMOVE destroys the source, so the handle lets go of it first.
          conn->timer.done();
          conn->timed_out = true;
          g_cancellable_cancel(conn->cancellable.get());
          return G_SOURCE_REMOVE;
        },
        c.get(), nullptr));
  }
  GCancellable* cancellable = c->cancellable.get();
  // Stored before the handshake starts, so the callback finds the entry. c is empty after the
  // move, which is why the id and the cancellable were copied out above.
  m_connections.emplace(id, std::move(c));
  soup_session_websocket_connect_async(
      m_session.get(), message, nullptr, nullptr, G_PRIORITY_DEFAULT, cancellable,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes the callback data back, so it is freed on each return path below.
        std::unique_ptr<CallbackData> cb(static_cast<CallbackData*>(data));
        GErrorPtr err;
        SoupWebsocketConnection* socket =
            soup_session_websocket_connect_finish(SOUP_SESSION(source), result, err.out());
        auto self_token = cb->self.lock();
        if (!self_token || !*self_token) {
          // The finish call hands over a reference to the socket. With the client set gone nobody
          // else will take it, so it is released here.
          if (socket) g_object_unref(socket);
          return;
        }
        WebSocketClients* self = *self_token;
        auto it = self->m_connections.find(cb->id);
        if (it == self->m_connections.end()) {
          // Disconnected while connecting.
          if (socket) {
            soup_websocket_connection_close(socket, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
            g_object_unref(socket);
          }
          return;
        }
        Connection& c = *it->second;
        // Past this point the timeout no longer applies; left running, the timer would fire on a
        // working connection.
        c.timer.reset();
        // Moved out first because erasing the entry destroys c, and the reply is called after
        // that. The error text is built before the erase for the same reason.
        Reply pending = std::move(c.pending);
        if (!socket) {
          const std::string text = c.timed_out
                                       ? "websocket connect timed out after " + std::to_string(c.timeout_ms) + "ms"
                                       : "websocket connect failed: " + err.message();
          self->m_connections.erase(it);
          pending(Error{text});
          return;
        }
        c.socket = take_ref(socket);
        // libsoup limits incoming messages to 128 KiB by default and fails the connection on a
        // larger one.
        soup_websocket_connection_set_max_incoming_payload_size(socket, k_max_incoming_payload);
        // The handlers are in place before the page learns the id, all within one callback, so no
        // frame can slip through in between.
        c.signals.push_back(gtk::connect(socket, "message", &WebSocketClients::on_message, &c));
        c.signals.push_back(gtk::connect(socket, "closed", &WebSocketClients::on_closed, &c));
        c.signals.push_back(gtk::connect(socket, "error", &WebSocketClients::on_error, &c));
        pending(json{{"id", c.id}});
      },
      new CallbackData{registry_token(), id});
  // The session holds its own reference to the message while it connects.
  g_object_unref(message);
}

void WebSocketClients::on_message(SoupWebsocketConnection*, gint type, GBytes* message, gpointer data) {
  auto* c = static_cast<Connection*>(data);
  gsize size = 0;
  const auto* bytes = static_cast<const unsigned char*>(g_bytes_get_data(message, &size));
  if (type == SOUP_WEBSOCKET_DATA_TEXT) {
    // Built from the byte count and not up to a terminator, so zero characters inside the text
    // survive.
    c->owner_set->emit(*c, {{"type", "text"}, {"data", std::string(reinterpret_cast<const char*>(bytes), size)}});
  } else {
    // Base64 text: a 12 MiB frame becomes 16 MiB of script instead of ~45 MB of number literals.
    gchar* encoded = g_base64_encode(bytes, size);
    std::string data(encoded ? encoded : "");
    g_free(encoded);
    c->owner_set->emit(*c, {{"type", "binary"}, {"encoding", "base64"}, {"data", std::move(data)}});
  }
}

void WebSocketClients::on_closed(SoupWebsocketConnection* socket, gpointer data) {
  auto* c = static_cast<Connection*>(data);
  WebSocketClients* self = c->owner_set;
  const char* reason = soup_websocket_connection_get_close_data(socket);
  // A peer that went away without a close frame (killed, connection lost) leaves no code:
  // that is an abnormal closure, and the page is told 1006 as a browser would tell it.
  gushort code = soup_websocket_connection_get_close_code(socket);
  if (code == 0) code = SOUP_WEBSOCKET_CLOSE_ABNORMAL;
  self->emit(*c, {{"type", "close"}, {"code", code}, {"reason", reason ? reason : ""}});
  const uint64_t id = c->id;
  // Not inside the connection's own signal emission.
  idle_invoke([id] {
    if (auto token = registry_token(); token && *token) (*token)->m_connections.erase(id);
  });
}

// Only reports the error. The entry stays in the map until on_closed or disconnect removes it.
void WebSocketClients::on_error(SoupWebsocketConnection*, GError* error, gpointer data) {
  auto* c = static_cast<Connection*>(data);
  c->owner_set->emit(*c, {{"type", "error"}, {"error", error ? error->message : "websocket error"}});
}

// Sends one message, or starts the close. A null reply means libsoup has taken the message, not
// that the peer has received it.
void WebSocketClients::send(const std::string& owner, uint64_t id, const json& message, Reply reply) {
  auto it = m_connections.find(id);
  // An unknown id, another window's id and a connection still in its handshake all get the same
  // error.
  if (it == m_connections.end() || it->second->owner != owner || !it->second->socket) {
    return reply(Error{"websocket connection not found: " + std::to_string(id)});
  }
  SoupWebsocketConnection* socket = it->second->socket.get();
  // An entry outlives its open socket while a close is under way and until the idle erase has run,
  // so being in the map is not enough.
  if (soup_websocket_connection_get_state(socket) != SOUP_WEBSOCKET_STATE_OPEN) {
    return reply(Error{"websocket connection is not open: " + std::to_string(id)});
  }
  const std::string type = message.value("type", "");
  if (type == "text") {
    if (!message.contains("data") || !message["data"].is_string()) return reply(Error{"text message needs string data"});
    const std::string& text = message["data"].get_ref<const std::string&>();
    soup_websocket_connection_send_text(socket, text.c_str());
  } else if (type == "binary" && message.contains("data") && message["data"].is_string()) {
    // Base64 text, the compact form.
    gsize size = 0;
    guchar* decoded = g_base64_decode(message["data"].get_ref<const std::string&>().c_str(), &size);
    soup_websocket_connection_send_binary(socket, decoded, size);
    g_free(decoded);
  } else if (type == "binary") {
    if (!message.contains("data") || !message["data"].is_array()) {
      return reply(Error{"binary message needs base64 text or an array of bytes"});
    }
    std::vector<unsigned char> bytes;
    bytes.reserve(message["data"].size());
    for (const auto& b : message["data"]) {
      // The whole array is checked before anything is sent: [0, 255] goes out as two bytes, while
      // a 256, -1 or 1.5 anywhere in it refuses the message.
      if (!b.is_number_unsigned() || b.get<unsigned>() > 255) return reply(Error{"binary message needs an array of bytes"});
      bytes.push_back(static_cast<unsigned char>(b.get<unsigned>()));
    }
    soup_websocket_connection_send_binary(socket, bytes.data(), bytes.size());
  } else if (type == "close") {
    // A missing or non-integer code falls back to the normal closure, 1000.
    const int code = message.contains("code") && message["code"].is_number_integer() ? message["code"].get<int>()
                                                                                      : SOUP_WEBSOCKET_CLOSE_NORMAL;
    const std::string reason = message.contains("reason") && message["reason"].is_string()
                                   ? message["reason"].get<std::string>()
                                   : std::string();
    // Unlike disconnect, this keeps the handlers and the map entry, so the page still gets its
    // "close" event and on_closed does the removal.
    soup_websocket_connection_close(socket, static_cast<gushort>(code), reason.empty() ? nullptr : reason.c_str());
  } else {
    return reply(Error{"unsupported websocket message type: " + type});
  }
  reply(json(nullptr));
}

// Can be repeated: an unknown id, or one owned by another window, is answered like a success,
// where send would report an error.
void WebSocketClients::disconnect(const std::string& owner, uint64_t id, Reply reply) {
  auto it = m_connections.find(id);
  if (it == m_connections.end() || it->second->owner != owner) return reply(json(nullptr));
  // Leaves the map before anything else happens, so a late handshake callback finds no entry and
  // stays silent.
  auto c = std::move(it->second);
  m_connections.erase(it);
  // With the handlers gone, the page gets no "close" event for a connection it drops this way.
  c->signals.clear();
  g_cancellable_cancel(c->cancellable.get());
  // The connect call has to be answered here, because the handshake callback will no longer do it.
  if (c->pending) c->pending(Error{"websocket disconnected while connecting"});
  if (c->socket && soup_websocket_connection_get_state(c->socket.get()) == SOUP_WEBSOCKET_STATE_OPEN) {
    soup_websocket_connection_close(c->socket.get(), SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
  }
  reply(json(nullptr));
}

void WebSocketClients::close_owned_by(const std::string& owner) {
  // The ids are collected first because disconnect erases from m_connections, which would
  // invalidate the iterator of a loop over it.
  std::vector<uint64_t> ids;
  for (const auto& [id, c] : m_connections) {
    if (c->owner == owner) ids.push_back(id);
  }
  for (uint64_t id : ids) disconnect(owner, id, [](Result<json>) {});
}

}  // namespace tavro::platform::gtk
