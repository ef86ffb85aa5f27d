#pragma once
#include "artifact_protocol/document_store.hpp"
#include "lib/command_registry.hpp"

namespace tavro {

// artifact_document_put {"id": string, "html": string} → null. Inline: it only
// copies the text and holds the store lock briefly.
void register_artifact_commands(CommandRegistry& registry, ArtifactDocumentStore& store);

// The command's body, callable without the registry.
Result<json> artifact_document_put_command(ArtifactDocumentStore& store, const CommandCall& call);

}  // namespace tavro
