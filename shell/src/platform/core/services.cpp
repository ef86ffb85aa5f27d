/*
 * Decides which window label may call which service command. A fixed table gives each command name
 * a set of window bits, and both public checks go through one lookup in it, so a name missing
 * there is neither recognised nor allowed for any label.
 */
#include "platform/services.hpp"

#include <array>

namespace tavro::platform {
namespace {

enum Who : unsigned { none = 0, main_window = 1, pet = 2, both = 3 };

struct Service {
  std::string_view name;
  unsigned who;
};

// The size must match the rows: an extra row does not compile, and a slot left over is filled with
// none, which the lookup skips.
constexpr std::array<Service, 22> k_services{{
    {"window_state", both},
    {"window_is_maximized", both},
    {"window_outer_position", both},
    {"window_scale_factor", both},
    {"window_list", both},
    {"window_set_size", both},
    {"window_start_dragging", both},
    {"window_toggle_maximize_internal", both},
    {"window_minimize", main_window},
    {"window_toggle_maximize", main_window},
    {"window_close", main_window},
    {"window_request_user_attention", main_window},
    {"window_set_badge_count", main_window},
    {"window_set_badge_label", main_window},
    {"window_set_position", pet},
    {"dialog_open", main_window},
    {"dialog_save", main_window},
    {"dialog_message", main_window},
    {"shell_open", main_window},
    {"websocket_connect", main_window},
    {"websocket_send", main_window},
    {"websocket_disconnect", main_window},
}};

const Service* find(std::string_view command) {
  for (const auto& s : k_services) {
    if (s.name == command && s.who != none) return &s;
  }
  return nullptr;
}

}  // namespace

bool is_service_command(std::string_view command) { return find(command) != nullptr; }

bool service_allowed(std::string_view label, std::string_view command) {
  const Service* s = find(command);
  if (!s) return false;
  // window_set_position holds 2, so "main" gets 2 & 1 = 0 and is refused.
  if (label == "main") return (s->who & main_window) != 0;
  if (label == "pet-overlay") return (s->who & pet) != 0;
  return false;
}

}  // namespace tavro::platform
