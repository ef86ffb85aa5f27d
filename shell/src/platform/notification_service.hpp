#pragma once
// The desktop's notification server, as the core sees it. On Linux it is
// reached over the session bus (platform/gtk); the core keeps all policy
// (tags, cuts, escaping, activation) and stays display-free.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavro {

struct DesktopNotification {
  std::string app_name;
  std::string desktop_entry;   // the desktop entry's id, without ".desktop"
  std::string summary;         // plain text
  std::string body;            // escaped already when the server takes body markup
  std::uint32_t replaces_id = 0;
  bool sound = false;          // the default notification sound, or silence
};

class NotificationService {
 public:
  // Called with the notification id, the action key ("default" for a click
  // on the notification itself) and the activation token the server handed
  // over for it (empty when it gave none), on the thread that runs the
  // service's events. Only the notification server itself is listened to.
  using ActionHandler =
      std::function<void(std::uint32_t id, const std::string& action, const std::string& activation_token)>;
  // Called when the server reports a notification gone (expired, dismissed, closed).
  using ClosedHandler = std::function<void(std::uint32_t id)>;

  virtual ~NotificationService() = default;

  // The calls below wait for the server (up to a time limit): never make
  // them on the thread that runs the windows.

  // The server's capabilities ("actions", "body-markup", …), or nothing when
  // no notification server answers on this session.
  virtual std::optional<std::vector<std::string>> server_capabilities() = 0;
  // The server's id for the shown notification, or nothing when it failed.
  virtual std::optional<std::uint32_t> notify(const DesktopNotification& notification) = 0;
  // Failures are ignored.
  virtual void close(std::uint32_t id) = 0;
  virtual void set_handlers(ActionHandler on_action, ClosedHandler on_closed) = 0;
  // Opens the desktop's notification settings without waiting; failures are ignored.
  virtual void open_notification_settings() = 0;
};

// Implemented by the platform layer (the session bus through GIO on Linux).
// Create it on the thread whose main loop runs: the bus delivers its signals there.
std::unique_ptr<NotificationService> make_desktop_notification_service();

}  // namespace tavro
