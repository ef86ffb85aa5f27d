#pragma once
// The table of commands the pages call, and the dispatcher that decodes
// arguments and runs each body by its execution class.
//
// A command is registered with a decoder and a body. The decoder turns the
// page's argument object into a typed value on the receiving thread, before
// anything runs; a failing decoder answers the call and the body never runs.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/result.hpp"
#include "lib/worker_pool.hpp"

namespace tavro {

using json = nlohmann::json;

enum class ExecClass {
  inline_run,  // on the thread that received the call (the main loop); must be quick
  async_task,  // completes later through the reply callback; must not block the main loop
  worker,      // blocking body on a thread of the registry's worker pool
};

struct CommandCall {
  std::string name;
  json args;                 // the page's argument object
  std::string window_label;  // the calling window
};

// Called exactly once, from any thread.
using Reply = std::function<void(Result<json>)>;

// Reads a command's arguments by key. Every accessor answers the value or the
// command layer's fixed error text; a member that is absent or null counts as
// not given for the optional ones.
class Args {
 public:
  Args(std::string command, const json& args);

  Result<json> require_value(std::string_view key) const;  // any JSON value, null included
  Result<bool> require_bool(std::string_view key) const;
  Result<std::optional<bool>> optional_bool(std::string_view key) const;
  Result<std::string> require_string(std::string_view key) const;
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  Result<std::uint64_t> require_u64(std::string_view key) const;
  Result<std::optional<std::uint64_t>> optional_u64(std::string_view key) const;
  Result<std::uint16_t> require_u16(std::string_view key) const;
  Result<std::optional<std::uint16_t>> optional_u16(std::string_view key) const;
  Result<double> require_number(std::string_view key) const;
  Result<std::optional<double>> optional_number(std::string_view key) const;
  Result<std::vector<std::uint8_t>> require_bytes(std::string_view key) const;  // array of byte values
  Result<std::vector<std::string>> require_string_array(std::string_view key) const;
  Result<json> require_object(std::string_view key) const;

  // "command {name} missing required key {key}"
  Error missing(std::string_view key) const;
  // "invalid args `{key}` for command `{name}`: {reason}"
  Error invalid(std::string_view key, std::string_view reason) const;

 private:
  const json* find(std::string_view key) const;  // null when absent
  const json* find_given(std::string_view key) const;  // null when absent or null

  std::string m_command;
  const json& m_args;
};

// The worker lane of a command: its family, the name up to the first underscore.
std::string_view command_family(std::string_view name);

// How a value the decoder did not expect is named in error reasons, e.g.
// "integer `-5`", "floating point `1.5`", "string \"x\"", "null".
std::string describe_unexpected(const json& value);

// Page arguments nest at most as deep as a host line (json_line::k_max_depth,
// the argument object itself being the first level): anything deeper would
// exhaust the stack of whoever copies it. Checked without copying. The error
// names the first offending key: "invalid args `{key}` for command `{name}`:
// recursion limit exceeded: nesting deeper than 128 levels".
Result<Unit> check_argument_nesting(const std::string& command, const json& args);

class CommandRegistry {
 public:
  CommandRegistry() : CommandRegistry(WorkerPool::Options{}) {}
  // Worker bodies run in lanes, one pool of threads per command family (the
  // name up to its first underscore: "host_request" → "host"), each with
  // these limits (see WorkerPool). A family whose calls block (a stuck host)
  // fills only its own lane; terminal and file commands keep theirs.
  explicit CommandRegistry(WorkerPool::Options workers) : m_lane_options(workers) {}
  // Destruction (and assignment over a registry) runs the worker calls still
  // queued and joins their threads, so no body outlives the state it was
  // registered with.

  using SyncBody = std::function<Result<json>(const CommandCall&)>;
  using AsyncBody = std::function<void(const CommandCall&, Reply)>;
  template <class T>
  using Decoder = std::function<Result<T>(const Args&)>;

  // A command without arguments (or that reads none).
  void add(const std::string& name, ExecClass exec, SyncBody body);
  void add_async(const std::string& name, AsyncBody body);

  // A command whose arguments are decoded into a T before its body runs.
  template <class T>
  void add(const std::string& name, ExecClass exec, Decoder<T> decode,
           std::function<Result<json>(T, const CommandCall&)> body);
  template <class T>
  void add_async(const std::string& name, Decoder<T> decode,
                 std::function<void(T, const CommandCall&, Reply)> body);

  bool contains(const std::string& name) const;
  std::vector<std::string> names() const;

  // Unknown names are refused and nothing runs, and so are arguments nested
  // deeper than json_line::k_max_depth (check_argument_nesting). Arguments are
  // decoded on the calling thread; then the body runs by its execution class.
  // `reply` is called exactly once, from the calling thread or any other.
  void dispatch(CommandCall call, Reply reply) const;

 private:
  // A decoded call, ready to run: given the reply, it runs the body.
  using Prepared = std::function<void(const CommandCall&, Reply)>;
  using Prepare = std::function<Result<Prepared>(const CommandCall&)>;
  struct Entry {
    ExecClass exec;
    Prepare prepare;
    WorkerPool* lane = nullptr;  // for worker bodies
  };
  void add_entry(const std::string& name, ExecClass exec, Prepare prepare);

  WorkerPool::Options m_lane_options;
  // One pool per family; on destruction each runs what is still queued and
  // joins its threads.
  std::map<std::string, std::unique_ptr<WorkerPool>> m_lanes;
  std::map<std::string, Entry> m_entries;
};

template <class T>
void CommandRegistry::add(const std::string& name, ExecClass exec, Decoder<T> decode,
                          std::function<Result<json>(T, const CommandCall&)> body) {
  add_entry(name, exec, [decode = std::move(decode), body = std::move(body)](const CommandCall& call) -> Result<Prepared> {
    Result<T> decoded = decode(Args(call.name, call.args));
    if (!decoded) return Error{decoded.error()};
    auto shared = std::make_shared<T>(std::move(decoded).value());
    return Prepared([body, shared](const CommandCall& c, Reply reply) { reply(body(std::move(*shared), c)); });
  });
}

template <class T>
void CommandRegistry::add_async(const std::string& name, Decoder<T> decode,
                                std::function<void(T, const CommandCall&, Reply)> body) {
  add_entry(name, ExecClass::async_task,
            [decode = std::move(decode), body = std::move(body)](const CommandCall& call) -> Result<Prepared> {
              Result<T> decoded = decode(Args(call.name, call.args));
              if (!decoded) return Error{decoded.error()};
              auto shared = std::make_shared<T>(std::move(decoded).value());
              return Prepared(
                  [body, shared](const CommandCall& c, Reply reply) { body(std::move(*shared), c, std::move(reply)); });
            });
}

}  // namespace tavro
