/*
 * Binds the page's terminal command names to the functions that run the sessions. Each command
 * with arguments pairs a decoder, which turns them into a plain struct or the first argument
 * error, with a handler that passes the struct on and answers JSON. The handlers share one
 * PtyHostState by reference, so a terminal opened by one command is found by its id in the next.
 */
#include "pty_host/commands.hpp"

#include <utility>

namespace tavro {
namespace {

struct IdArgs {
  std::string pty_id;
};
struct WriteArgs {
  std::string pty_id;
  std::string data;
};
struct AckArgs {
  std::string pty_id;
  // A running total of bytes since the terminal opened, not a chunk size: after chunks of 100 and
  // 50 bytes, having drawn both is acknowledged as 150.
  std::uint64_t up_to = 0;
};
struct ResizeArgs {
  std::string pty_id;
  std::uint16_t cols = 0, rows = 0;
};

// Arguments are read in the order the page's table lists them, so the first
// missing or malformed one is the one reported.
Result<PtyOpenRequest> decode_open(const Args& args) {
  auto cwd = args.require_string("cwd");
  if (!cwd) return Error{cwd.error()};
  auto project_path = args.optional_string("projectPath");
  if (!project_path) return Error{project_path.error()};
  // An absent size stays empty instead of becoming zero, because pty_open treats the two
  // differently: no cols gives 80, while cols 10 is raised to the minimum of 20.
  auto cols = args.optional_u16("cols");
  if (!cols) return Error{cols.error()};
  auto rows = args.optional_u16("rows");
  if (!rows) return Error{rows.error()};
  // Defaults to false below, so a page that never sends pty_ack gets a window that never pauses.
  auto ack_output = args.optional_bool("ackOutput");
  if (!ack_output) return Error{ack_output.error()};
  return PtyOpenRequest{std::move(cwd).value(), std::move(project_path).value(), cols.value(), rows.value(),
                        ack_output.value().value_or(false)};
}

Result<IdArgs> decode_id(const Args& args) {
  auto id = args.require_string("ptyId");
  if (!id) return Error{id.error()};
  return IdArgs{std::move(id).value()};
}

Result<WriteArgs> decode_write(const Args& args) {
  auto id = args.require_string("ptyId");
  if (!id) return Error{id.error()};
  auto data = args.require_string("data");
  if (!data) return Error{data.error()};
  return WriteArgs{std::move(id).value(), std::move(data).value()};
}

Result<AckArgs> decode_ack(const Args& args) {
  auto id = args.require_string("ptyId");
  if (!id) return Error{id.error()};
  auto up_to = args.require_u64("upTo");
  if (!up_to) return Error{up_to.error()};
  return AckArgs{std::move(id).value(), up_to.value()};
}

Result<ResizeArgs> decode_resize(const Args& args) {
  auto id = args.require_string("ptyId");
  if (!id) return Error{id.error()};
  auto cols = args.require_u16("cols");
  if (!cols) return Error{cols.error()};
  auto rows = args.require_u16("rows");
  if (!rows) return Error{rows.error()};
  return ResizeArgs{std::move(id).value(), cols.value(), rows.value()};
}

// Gives commands without a result a JSON null; an error passes through unchanged.
Result<json> as_null(const Result<Unit>& done) {
  if (!done) return Error{done.error()};
  return json(nullptr);
}

}  // namespace

void register_pty_commands(CommandRegistry& registry, PtyHostState& state, EventSink& events, HostRequester host) {
  registry.add<PtyOpenRequest>(
      "pty_open", ExecClass::worker, decode_open,
      [&state, &events, host = std::move(host)](PtyOpenRequest request, const CommandCall&) -> Result<json> {
        auto opened = pty_open(state, events, host, request);
        if (!opened) return Error{opened.error()};
        return json{{"pty_id", std::move(opened).value()}};
      });
  // Can block while the shell reads no input, hence the worker.
  registry.add<WriteArgs>("pty_write", ExecClass::worker, decode_write,
                          [&state](WriteArgs args, const CommandCall&) {
                            return as_null(pty_write(state, args.pty_id, args.data));
                          });
  registry.add<AckArgs>("pty_ack", ExecClass::worker, decode_ack, [&state](AckArgs args, const CommandCall&) {
    return as_null(pty_ack(state, args.pty_id, args.up_to));
  });
  registry.add<ResizeArgs>("pty_resize", ExecClass::worker, decode_resize,
                           [&state](ResizeArgs args, const CommandCall&) {
                             return as_null(pty_resize(state, args.pty_id, args.cols, args.rows));
                           });
  // Closing an unknown or already closed id also answers null, whereas write, ack and resize
  // report it as an error.
  registry.add<IdArgs>("pty_close", ExecClass::worker, decode_id,
                       [&state](IdArgs args, const CommandCall&) { return as_null(pty_close(state, args.pty_id)); });
  // Tries every session even when one fails to close, then reports the failures as one error.
  registry.add("pty_close_all", ExecClass::worker,
               [&state](const CommandCall&) { return as_null(pty_close_all(state)); });
}

}  // namespace tavro
