// Kept apart from the command bodies so they can be exercised without the
// dispatcher.
#include "attention_notifications/commands.hpp"

namespace tavro {

// Each registered command holds the notifier by reference, so the notifier must outlive the
// entries made here.
void register_attention_commands(CommandRegistry& registry, AttentionNotifier& notifier) {
  namespace c = attention_commands;
  using Body = Result<json> (*)(AttentionNotifier&, const CommandCall&);
  // One shared signature lets a single loop register them all, so a new command needs a body of
  // exactly this type and a row here.
  const std::pair<const char*, Body> table[] = {
      {"attention_capabilities", &c::capabilities},
      {"attention_authorization_status", &c::authorization_status},
      {"attention_request_authorization", &c::request_authorization},
      {"attention_deliver", &c::deliver},
      {"attention_remove_delivered", &c::remove_delivered},
      {"attention_take_pending_activation", &c::take_pending_activation},
      {"attention_open_system_settings", &c::open_system_settings},
  };
  for (const auto& [name, body] : table) {
    // The body pointer is captured by value because the table is gone once this function returns.
    registry.add(name, ExecClass::inline_run,
                 [&notifier, body](const CommandCall& call) { return body(notifier, call); });
  }
}

}  // namespace tavro
