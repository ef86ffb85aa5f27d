#include "attention_notifications/commands.hpp"

namespace tavro {

namespace {

Error missing_key(const CommandCall& call, const char* key) {
  return Error{"command " + call.name + " missing required key " + key};
}

Error invalid_args(const CommandCall& call, const char* key, const std::string& reason) {
  return Error{"invalid args `" + std::string(key) + "` for command `" + call.name + "`: " + reason};
}

const json* member(const CommandCall& call, const char* key) {
  if (!call.args.is_object()) return nullptr;
  auto it = call.args.find(key);
  if (it == call.args.end() || it->is_null()) return nullptr;
  return &*it;
}

}  // namespace

Result<AttentionDeliverInput> decode_attention_deliver_input(const CommandCall& call) {
  const json* input = member(call, "input");
  if (!input) return missing_key(call, "input");
  if (!input->is_object()) {
    return invalid_args(call, "input", std::string("invalid type: ") + input->type_name() + ", expected struct AttentionDeliverInput");
  }
  AttentionDeliverInput out;
  struct Field {
    const char* name;
    std::string* target;
  };
  const Field text_fields[] = {{"identifier", &out.identifier}, {"threadId", &out.thread_id},
                               {"title", &out.title},           {"body", &out.body},
                               {"sessionId", &out.session_id},  {"attentionKey", &out.attention_key}};
  for (const auto& f : text_fields) {
    auto it = input->find(f.name);
    if (it == input->end()) return invalid_args(call, "input", std::string("missing field `") + f.name + "`");
    if (!it->is_string()) {
      return invalid_args(call, "input", std::string("invalid type: ") + it->type_name() + ", expected a string");
    }
    *f.target = it->get<std::string>();
  }
  auto sound = input->find("sound");
  if (sound == input->end()) return invalid_args(call, "input", "missing field `sound`");
  if (!sound->is_boolean()) {
    return invalid_args(call, "input", std::string("invalid type: ") + sound->type_name() + ", expected a boolean");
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

Result<json> remove_delivered(AttentionNotifier& n, const CommandCall& call) {
  const json* ids = member(call, "identifiers");
  if (!ids) return missing_key(call, "identifiers");
  if (!ids->is_array()) {
    return invalid_args(call, "identifiers", std::string("invalid type: ") + ids->type_name() + ", expected a sequence");
  }
  std::vector<std::string> identifiers;
  for (const auto& id : *ids) {
    if (!id.is_string()) {
      return invalid_args(call, "identifiers", std::string("invalid type: ") + id.type_name() + ", expected a string");
    }
    identifiers.push_back(id.get<std::string>());
  }
  n.remove_delivered(identifiers);
  return json(nullptr);
}

Result<json> take_pending_activation(AttentionNotifier& n, const CommandCall&) {
  auto record = n.take_pending_activation();
  return record ? activation_to_json(*record) : json(nullptr);
}

Result<json> open_system_settings(AttentionNotifier& n, const CommandCall&) {
  n.open_system_settings();
  return json(nullptr);
}

}  // namespace attention_commands

}  // namespace tavro
