/*
 * Exposes the document store's put as a command. The id is required before the html, and the first
 * error, whether from an argument or from the store, is returned to the caller.
 */
#include "artifact_protocol/commands.hpp"

namespace tavro {

Result<json> artifact_document_put_command(ArtifactDocumentStore& store, const CommandCall& call) {
  const Args args(call.name, call.args);
  auto id = args.require_string("id");
  if (!id) return Error{id.error()};
  auto html = args.require_string("html");
  if (!html) return Error{html.error()};
  auto put = store.put(id.value(), html.value());
  if (!put) return Error{put.error()};
  return json(nullptr);
}

void register_artifact_commands(CommandRegistry& registry, ArtifactDocumentStore& store) {
  // The handler captures the store by reference, so the store must outlive the registry's use of
  // it.
  registry.add("artifact_document_put", ExecClass::inline_run,
               [&store](const CommandCall& call) { return artifact_document_put_command(store, call); });
}

}  // namespace tavro
