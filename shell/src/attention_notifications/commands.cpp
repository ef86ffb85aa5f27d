/*
 * Binds the attention command names to functions that decode the call's arguments, ask the
 * notifier and wrap its answer as JSON. Bad arguments end the call with an error before the
 * notifier is touched. Commands with nothing to report answer null.
 */
#include "attention_notifications/commands.hpp"

namespace tavro {

// Stops at the first problem: the text fields are checked in table order, then the sound flag.
// Keys not looked up here are ignored, and an empty string passes, so the notifier has to deal
// with empty values itself.
Result<AttentionDeliverInput> decode_attention_deliver_input(const CommandCall& call) {
  const Args args(call.name, call.args);
  auto input = args.require_object("input");
  if (!input) return Error{input.error()};
  const json& fields = input.value();
  AttentionDeliverInput out;
  struct Field {
    const char* name;
    std::string* target;
  };
  // Each row pairs a JSON key with the member of the local result it fills, so a new text field
  // needs just one more row.
  const Field text_fields[] = {{"identifier", &out.identifier}, {"threadId", &out.thread_id},
                               {"title", &out.title},           {"body", &out.body},
                               {"sessionId", &out.session_id},  {"attentionKey", &out.attention_key}};
  for (const auto& f : text_fields) {
    auto it = fields.find(f.name);
    if (it == fields.end()) return args.invalid("input", std::string("missing field `") + f.name + "`");
    if (!it->is_string()) {
      return args.invalid("input", "invalid type: " + describe_unexpected(*it) + ", expected a string");
    }
    *f.target = it->get<std::string>();
  }
  // Checked apart from the table because it must be a real boolean: 1 or "true" is refused.
  auto sound = fields.find("sound");
  if (sound == fields.end()) return args.invalid("input", "missing field `sound`");
  if (!sound->is_boolean()) {
    return args.invalid("input", "invalid type: " + describe_unexpected(*sound) + ", expected a boolean");
  }
  out.sound = sound->get<bool>();
  return out;
}

namespace attention_commands {

Result<json> capabilities(AttentionNotifier& n, const CommandCall&) { return n.capabilities(); }

Result<json> authorization_status(AttentionNotifier& n, const CommandCall&) { return json(n.authorization_status()); }

Result<json> request_authorization(AttentionNotifier& n, const CommandCall&) {
  return json(n.request_authorization());
}

Result<json> deliver(AttentionNotifier& n, const CommandCall& call) {
  auto input = decode_attention_deliver_input(call);
  if (!input) return Error{input.error()};
  return json(n.deliver(input.value()));
}

// Answers null whether or not the identifiers matched a shown notification; just a malformed list
// is an error.
Result<json> remove_delivered(AttentionNotifier& n, const CommandCall& call) {
  auto identifiers = Args(call.name, call.args).require_string_array("identifiers");
  if (!identifiers) return Error{identifiers.error()};
  n.remove_delivered(identifiers.value());
  return json(nullptr);
}

// Taking clears the record, so a second call answers null until another click is stored.
Result<json> take_pending_activation(AttentionNotifier& n, const CommandCall&) {
  auto record = n.take_pending_activation();
  return record ? activation_to_json(*record) : json(nullptr);
}

Result<json> open_system_settings(AttentionNotifier& n, const CommandCall&) {
  n.open_system_settings();
  return json(nullptr);
}

}  // namespace attention_commands

void register_attention_commands(CommandRegistry& registry, AttentionNotifier& notifier) {
  namespace c = attention_commands;
  using Body = Result<json> (*)(AttentionNotifier&, const CommandCall&);
  const std::pair<const char*, Body> table[] = {
      {"attention_capabilities", &c::capabilities},
      {"attention_authorization_status", &c::authorization_status},
      {"attention_request_authorization", &c::request_authorization},
      {"attention_deliver", &c::deliver},
      {"attention_remove_delivered", &c::remove_delivered},
      {"attention_take_pending_activation", &c::take_pending_activation},
      {"attention_open_system_settings", &c::open_system_settings},
  };
  // Each may wait for the notification server (up to its time limit), so
  // none runs on the main loop: a stuck server must not freeze the windows.
  for (const auto& [name, body] : table) {
    // The function pointer is copied, so it outlives this local table. The notifier is captured by
    // reference and must outlive the registered commands.
    registry.add(name, ExecClass::worker,
                 [&notifier, body](const CommandCall& call) { return body(notifier, call); });
  }
}

}  // namespace tavro
