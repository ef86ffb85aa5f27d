/*
 * Stands in for the desktop's notification server: plain flags decide its answers, and vectors
 * keep each request for later checks. The handlers given to set_handlers stay public, so a test
 * calls them itself to imitate a click or a close.
 */
#pragma once
// A notification server held in memory: records what the notifier asks for.
#include <map>
#include <vector>

#include "platform/notification_service.hpp"

namespace tavro::test {

struct FakeNotificationService : NotificationService {
  bool available = true;
  bool body_markup = true;
  bool fail_notify = false;
  std::vector<DesktopNotification> notified;
  std::vector<std::uint32_t> closed;
  int settings_opened = 0;
  std::uint32_t next_id = 1;
  ActionHandler on_action;
  ClosedHandler on_closed;

  std::optional<std::vector<std::string>> server_capabilities() override {
    if (!available) return std::nullopt;
    std::vector<std::string> caps{"actions", "body"};
    if (body_markup) caps.push_back("body-markup");
    return caps;
  }
  std::optional<std::uint32_t> notify(const DesktopNotification& n) override {
    if (fail_notify) return std::nullopt;
    notified.push_back(n);
    // A replacement keeps its id and leaves next_id alone: after ids 1 and 2, replacing 1 returns
    // 1 and the next new one gets 3.
    return n.replaces_id ? n.replaces_id : next_id++;
  }
  void close(std::uint32_t id) override { closed.push_back(id); }
  void set_handlers(ActionHandler a, ClosedHandler c) override {
    on_action = std::move(a);
    on_closed = std::move(c);
  }
  void open_notification_settings() override { ++settings_opened; }
};

}  // namespace tavro::test
