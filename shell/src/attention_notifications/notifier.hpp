#pragma once
// Desktop notifications for sessions that need the user: registration of the
// notification identity, authorization answers, delivery, removal, and turning
// a click into an activation the page can pick up.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "attention_notifications/identity.hpp"
#include "attention_notifications/text.hpp"
#include "platform/notification_service.hpp"

namespace tavro {

inline constexpr std::string_view k_attention_activate_event = "attention://activate";
inline constexpr std::string_view k_attention_group = "tavro";

struct AttentionDeliverInput {
  std::string identifier;
  std::string thread_id;  // accepted; the desktop has no threads of notifications
  std::string title;
  std::string body;
  std::string session_id;
  std::string attention_key;
  bool sound = false;
};

nlohmann::json activation_to_json(const ActivationRecord& record);

// The pending activation: the last valid click not yet taken by the page.
// Covers a click that arrives before the page listens for the event.
class AttentionNotificationState {
 public:
  void set_pending(ActivationRecord record);
  std::optional<ActivationRecord> take_pending();

 private:
  std::mutex m_mutex;
  std::optional<ActivationRecord> m_pending;
};

class AttentionNotifier {
 public:
  // Runs on the thread that delivers notification-server signals (the main
  // loop for the GIO service); must un-minimise, show and focus the main
  // window on the main thread, ignoring every failure. The token is the one
  // the server handed over with the click (may be empty): presenting the
  // window with it lets the window manager's focus-stealing prevention
  // accept the raise.
  using BringMainForward = std::function<void(const std::string& activation_token)>;
  // Emits an event to the targets with this label (EventSink::emit_to).
  using EmitTo = std::function<void(const std::string& label, const std::string& event, const nlohmann::json& payload)>;

  AttentionNotifier(AttentionNotificationState& state, NotificationService& service, NotificationIdentityConfig config,
                    BringMainForward bring_main_forward, EmitTo emit_to);
  ~AttentionNotifier();
  AttentionNotifier(const AttentionNotifier&) = delete;
  AttentionNotifier& operator=(const AttentionNotifier&) = delete;

  // Computes the identity and writes its desktop entry; the ready flag takes
  // the outcome. Done once at start and retried by the commands below.
  // The commands below may run on several worker threads at once; they wait
  // for the notification server, so never call them on the main thread.
  bool register_identity();
  bool ready() const { return m_ready.load(); }

  nlohmann::json capabilities() const;
  std::string authorization_status();
  std::string request_authorization();
  std::string deliver(const AttentionDeliverInput& input);
  void remove_delivered(const std::vector<std::string>& identifiers);
  std::optional<ActivationRecord> take_pending_activation();
  void open_system_settings();

  // A notification's action was invoked; "default" is a click on it.
  void on_action(std::uint32_t notification_id, const std::string& action, const std::string& activation_token = {});
  void on_closed(std::uint32_t notification_id);
  // The click itself: a valid launch argument becomes the pending activation
  // and the "attention://activate" event; any click brings the window forward.
  void activate(std::string_view launch_argument, const std::string& activation_token = {});

 private:
  struct Shown {
    std::string tag;
    std::string launch_argument;
  };

  std::string authorization_check(bool* body_markup = nullptr);
  void forget_locked(std::uint32_t id);

  AttentionNotificationState& m_state;
  NotificationService& m_service;
  NotificationIdentityConfig m_config;
  BringMainForward m_bring_main_forward;
  EmitTo m_emit_to;
  std::atomic<bool> m_ready{false};
  std::mutex m_register_mutex;  // one desktop-entry write at a time

  // Which server notification shows which tag, so a tag can replace or close
  // it, and what its click carries. Bounded: the oldest entries are forgotten.
  std::mutex m_shown_mutex;
  std::map<std::string, std::uint32_t> m_id_by_tag;
  std::map<std::uint32_t, Shown> m_shown;
  std::deque<std::uint32_t> m_shown_order;
};

}  // namespace tavro
