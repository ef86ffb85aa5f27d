#include "host_bridge/commands.hpp"

namespace tavro {

namespace {

struct HostRequestArgs {
  json command;
  std::optional<std::uint64_t> timeout_ms;
};

}  // namespace

void register_host_bridge_commands(CommandRegistry& registry, HostBridgeState& state) {
  // Workers hold the shared parts, not the state object.
  const std::shared_ptr<HostBridgeShared> bridge = state.shared_ptr();

  registry.add<bool>(
      "host_start", ExecClass::worker, [](const Args& args) { return args.require_bool("mock"); },
      [bridge](bool mock, const CommandCall&) { return spawn_host(*bridge, mock); });

  // A request's line usually goes straight into the pipe from the calling
  // thread and its reply straight from the reader to the page, with no thread
  // parked on it; only a line that must wait for its turn or for room in the
  // pipe takes one of these threads.
  auto writers = std::make_shared<WorkerPool>();
  registry.add_async<HostRequestArgs>(
      "host_request",
      [](const Args& args) -> Result<HostRequestArgs> {
        auto command = args.require_value("command");
        if (!command) return Error{command.error()};
        auto timeout = args.optional_u64("timeoutMs");
        if (!timeout) return Error{timeout.error()};
        return HostRequestArgs{std::move(command).value(), timeout.value()};
      },
      [bridge, writers](HostRequestArgs args, const CommandCall&, Reply reply) {
        send_request_async(bridge, std::move(args.command), args.timeout_ms, std::move(reply),
                           [&writers](std::function<void()> task) { return writers->submit(std::move(task)); });
      });

  registry.add("host_is_running", ExecClass::worker, [bridge](const CommandCall&) -> Result<json> {
    auto running = host_is_running(*bridge);
    if (!running) return Error{running.error()};
    return json(running.value());
  });

  registry.add("host_stop", ExecClass::worker, [bridge](const CommandCall&) { return host_stop(*bridge); });
}

}  // namespace tavro
