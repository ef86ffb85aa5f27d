#pragma once
// The page's terminal commands: `pty_open`, `pty_write`, `pty_resize`,
// `pty_close` and `pty_close_all`, each on a worker of its own.
#include "lib/command_registry.hpp"
#include "pty_host/pty_host.hpp"

namespace tavro {

// `state` and `events` must outlive the registry: the reader threads of the
// sessions it opens emit into `events`. `host` asks the host bridge.
void register_pty_commands(CommandRegistry& registry, PtyHostState& state, EventSink& events, HostRequester host);

}  // namespace tavro
