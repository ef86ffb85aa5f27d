#pragma once
// attention_capabilities, attention_authorization_status,
// attention_request_authorization, attention_deliver,
// attention_remove_delivered, attention_take_pending_activation,
// attention_open_system_settings; all on workers. None fails with an error once
// its arguments decode: problems become status words or null.
#include "attention_notifications/notifier.hpp"
#include "lib/command_registry.hpp"

namespace tavro {

void register_attention_commands(CommandRegistry& registry, AttentionNotifier& notifier);

// "input" of attention_deliver; every field is required.
Result<AttentionDeliverInput> decode_attention_deliver_input(const CommandCall& call);

// The command bodies, callable without the registry.
namespace attention_commands {
Result<json> capabilities(AttentionNotifier& n, const CommandCall& call);
Result<json> authorization_status(AttentionNotifier& n, const CommandCall& call);
Result<json> request_authorization(AttentionNotifier& n, const CommandCall& call);
Result<json> deliver(AttentionNotifier& n, const CommandCall& call);
Result<json> remove_delivered(AttentionNotifier& n, const CommandCall& call);
Result<json> take_pending_activation(AttentionNotifier& n, const CommandCall& call);
Result<json> open_system_settings(AttentionNotifier& n, const CommandCall& call);
}  // namespace attention_commands

}  // namespace tavro
