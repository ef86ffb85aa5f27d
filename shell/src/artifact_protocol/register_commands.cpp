// Kept apart from the command bodies so they can be exercised without the
// dispatcher.
#include "artifact_protocol/commands.hpp"

namespace tavro {

void register_artifact_commands(CommandRegistry& registry, ArtifactDocumentStore& store) {
  registry.add("artifact_document_put", ExecClass::inline_run,
               [&store](const CommandCall& call) { return artifact_document_put_command(store, call); });
}

}  // namespace tavro
