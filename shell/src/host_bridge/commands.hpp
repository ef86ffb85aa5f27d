#pragma once
// The shell commands of the host bridge: host_start, host_request,
// host_is_running and host_stop. host_request answers without holding a
// thread while it waits for the host; the others run on worker threads.
#include "host_bridge/host_bridge.hpp"
#include "lib/command_registry.hpp"

namespace tavro {

void register_host_bridge_commands(CommandRegistry& registry, HostBridgeState& state);

}  // namespace tavro
