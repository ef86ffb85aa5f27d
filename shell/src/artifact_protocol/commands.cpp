#include "artifact_protocol/commands.hpp"

namespace tavro {

namespace {

Result<std::string> string_arg(const CommandCall& call, const char* key) {
  auto it = call.args.is_object() ? call.args.find(key) : call.args.end();
  if (!call.args.is_object() || it == call.args.end() || it->is_null()) {
    return Error{"command " + call.name + " missing required key " + key};
  }
  if (!it->is_string()) {
    return Error{"invalid args `" + std::string(key) + "` for command `" + call.name +
                 "`: invalid type: " + it->type_name() + ", expected a string"};
  }
  return it->get<std::string>();
}

}  // namespace

Result<json> artifact_document_put_command(ArtifactDocumentStore& store, const CommandCall& call) {
  auto id = string_arg(call, "id");
  if (!id) return Error{id.error()};
  auto html = string_arg(call, "html");
  if (!html) return Error{html.error()};
  auto put = store.put(id.value(), html.value());
  if (!put) return Error{put.error()};
  return json(nullptr);
}

}  // namespace tavro
