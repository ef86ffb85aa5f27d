/*
 * Routes a page's named call to a registered body and sees that the call gets one answer. The name
 * picks a table entry, the entry's prepare step decodes the arguments through Args, and the
 * closure it returns runs on the calling thread or in the worker lane of the command's family.
 * Failures found before the body starts are answered directly. From then on the reply is wrapped
 * so that a second answer is ignored and a lost one is replaced by an error. The tables have no
 * lock, so registration must be finished before another thread dispatches.
 */
#include "lib/command_registry.hpp"

#include <atomic>
#include <cmath>
#include <exception>
#include <limits>

#include "lib/json_line.hpp"

namespace tavro {

namespace {

// Copies the key into a std::string so that it can be joined with + to the text around it; no
// quote marks are added.
std::string quoted(std::string_view key) { return std::string(key); }

// Rethrowing is the way to get at the type behind an exception_ptr. Anything not derived from
// std::exception gets the fixed text.
std::string exception_text(std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

// Guarantees the page's reply is called exactly once: later calls are
// ignored, and a reply dropped without being called answers `fallback`.
class OnceReply {
 public:
  OnceReply(Reply inner, std::string fallback) : m_inner(std::move(inner)), m_fallback(std::move(fallback)) {}
  OnceReply(const OnceReply&) = delete;
  OnceReply& operator=(const OnceReply&) = delete;
  ~OnceReply() {
    // Runs when the last holder lets go. If no answer was given by then, the page gets the
    // fallback error instead of waiting forever.
    if (!m_done.exchange(true)) deliver(Error{m_fallback});
  }

  void operator()(Result<json> result) {
    // The atomic exchange lets exactly one caller see false, so two threads answering at the same
    // moment cannot both reach the page.
    if (!m_done.exchange(true)) deliver(std::move(result));
  }

 private:
  // Must not throw: it also runs from the destructor, where an escaping exception would end the
  // process.
  void deliver(Result<json> result) noexcept {
    try {
      m_inner(std::move(result));
    } catch (...) {
      // The channel to the page failed; nobody is left to tell.
    }
  }

  Reply m_inner;
  std::string m_fallback;
  std::atomic<bool> m_done{false};
};

// std::function needs a copyable target and OnceReply is not copyable, so all copies of the
// returned function share one object. The fallback fires only after the last of those copies is
// gone.
Reply make_once(Reply inner, std::string fallback) {
  auto once = std::make_shared<OnceReply>(std::move(inner), std::move(fallback));
  return [once](Result<json> result) { (*once)(std::move(result)); };
}

}  // namespace

// ---- Args -------------------------------------------------------------------

std::string describe_unexpected(const json& value) {
  // The text depends on the stored type, not the value: 1.0 is reported as floating point although
  // it is whole. Strings go through dump, which adds the quotes and escapes.
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case json::value_t::string:
      return "string " + value.dump();
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

// The arguments are held by reference, so the json passed in must outlive this object. Decoders
// therefore have to return copies, not the Args itself.
Args::Args(std::string command, const json& args) : m_command(std::move(command)), m_args(args) {}

Error Args::missing(std::string_view key) const {
  return Error{"command " + m_command + " missing required key " + quoted(key)};
}

Error Args::invalid(std::string_view key, std::string_view reason) const {
  return Error{"invalid args `" + std::string(key) + "` for command `" + m_command + "`: " + std::string(reason)};
}

const json* Args::find(std::string_view key) const {
  // When the arguments are not an object, every key counts as absent: required accessors answer
  // "missing" and optional ones answer empty.
  if (!m_args.is_object()) return nullptr;
  const auto it = m_args.find(key);
  return it == m_args.end() ? nullptr : &*it;
}

const json* Args::find_given(std::string_view key) const {
  const json* v = find(key);
  // Only the optional accessors come through here. The required ones use find, so an explicit null
  // reaches their decoder and fails as "invalid type: null" instead of as a missing key.
  return (v && !v->is_null()) ? v : nullptr;
}

namespace {

// Decoders of one JSON value; the reason text on failure.
Result<bool> as_bool(const json& v) {
  if (v.is_boolean()) return v.get<bool>();
  return Error{"invalid type: " + describe_unexpected(v) + ", expected a boolean"};
}

Result<std::string> as_string(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  return Error{"invalid type: " + describe_unexpected(v) + ", expected a string"};
}

// Accepts whole numbers from 0 to max, whether stored as signed or unsigned. For u16, 70000 gives
// "invalid value: integer `70000`, expected u16", while 1.5 or a string gives "invalid type".
Result<std::uint64_t> as_unsigned(const json& v, std::uint64_t max, const char* expected) {
  if (v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0)) {
    const auto n = v.get<std::uint64_t>();
    if (n > max) return Error{"invalid value: " + describe_unexpected(v) + ", expected " + expected};
    return n;
  }
  // Only negative integers get this far: the type is right but the value is out of range, hence
  // "invalid value".
  if (v.is_number_integer()) return Error{"invalid value: " + describe_unexpected(v) + ", expected " + expected};
  return Error{"invalid type: " + describe_unexpected(v) + ", expected " + expected};
}

Result<double> as_number(const json& v) {
  // Integers are accepted too and converted, so 3 becomes 3.0; beyond 2^53 a double may not hold
  // the integer exactly.
  if (v.is_number()) return v.get<double>();
  return Error{"invalid type: " + describe_unexpected(v) + ", expected f64"};
}

}  // namespace

Result<json> Args::require_value(std::string_view key) const {
  const json* v = find(key);
  if (!v) return missing(key);
  return *v;
}

Result<bool> Args::require_bool(std::string_view key) const {
  const json* v = find(key);
  if (!v) return missing(key);
  auto r = as_bool(*v);
  if (!r) return invalid(key, r.error());
  return r;
}

Result<std::optional<bool>> Args::optional_bool(std::string_view key) const {
  const json* v = find_given(key);
  if (!v) return std::optional<bool>();
  auto r = as_bool(*v);
  if (!r) return invalid(key, r.error());
  return std::optional<bool>(r.value());
}

Result<std::string> Args::require_string(std::string_view key) const {
  const json* v = find(key);
  if (!v) return missing(key);
  auto r = as_string(*v);
  if (!r) return invalid(key, r.error());
  return r;
}

Result<std::optional<std::string>> Args::optional_string(std::string_view key) const {
  const json* v = find_given(key);
  if (!v) return std::optional<std::string>();
  auto r = as_string(*v);
  if (!r) return invalid(key, r.error());
  return std::optional<std::string>(std::move(r).value());
}

Result<std::uint64_t> Args::require_u64(std::string_view key) const {
  const json* v = find(key);
  if (!v) return missing(key);
  auto r = as_unsigned(*v, std::numeric_limits<std::uint64_t>::max(), "u64");
  if (!r) return invalid(key, r.error());
  return r;
}

Result<std::optional<std::uint64_t>> Args::optional_u64(std::string_view key) const {
  const json* v = find_given(key);
  if (!v) return std::optional<std::uint64_t>();
  auto r = as_unsigned(*v, std::numeric_limits<std::uint64_t>::max(), "u64");
  if (!r) return invalid(key, r.error());
  return std::optional<std::uint64_t>(r.value());
}

Result<std::uint16_t> Args::require_u16(std::string_view key) const {
  const json* v = find(key);
  if (!v) return missing(key);
  auto r = as_unsigned(*v, std::numeric_limits<std::uint16_t>::max(), "u16");
  if (!r) return invalid(key, r.error());
  // The narrowing loses nothing, because as_unsigned has already refused anything above the u16
  // maximum.
  return static_cast<std::uint16_t>(r.value());
}

Result<std::optional<std::uint16_t>> Args::optional_u16(std::string_view key) const {
  const json* v = find_given(key);
  if (!v) return std::optional<std::uint16_t>();
  auto r = as_unsigned(*v, std::numeric_limits<std::uint16_t>::max(), "u16");
  if (!r) return invalid(key, r.error());
  return std::optional<std::uint16_t>(static_cast<std::uint16_t>(r.value()));
}

Result<double> Args::require_number(std::string_view key) const {
  const json* v = find(key);
  if (!v) return missing(key);
  auto r = as_number(*v);
  if (!r) return invalid(key, r.error());
  return r;
}

Result<std::optional<double>> Args::optional_number(std::string_view key) const {
  const json* v = find_given(key);
  if (!v) return std::optional<double>();
  auto r = as_number(*v);
  if (!r) return invalid(key, r.error());
  return std::optional<double>(r.value());
}

Result<std::vector<std::uint8_t>> Args::require_bytes(std::string_view key) const {
  const json* v = find(key);
  if (!v) return missing(key);
  if (!v->is_array()) return invalid(key, "invalid type: " + describe_unexpected(*v) + ", expected a sequence");
  std::vector<std::uint8_t> bytes;
  bytes.reserve(v->size());
  for (const json& item : *v) {
    // One bad item fails the whole array, and the error names the array's key, not the position:
    // [0, 256] is refused because of 256.
    auto r = as_unsigned(item, 255, "u8");
    if (!r) return invalid(key, r.error());
    bytes.push_back(static_cast<std::uint8_t>(r.value()));
  }
  return bytes;
}

Result<std::vector<std::string>> Args::require_string_array(std::string_view key) const {
  const json* v = find(key);
  if (!v) return missing(key);
  if (!v->is_array()) return invalid(key, "invalid type: " + describe_unexpected(*v) + ", expected a sequence");
  std::vector<std::string> items;
  items.reserve(v->size());
  for (const json& item : *v) {
    auto r = as_string(item);
    if (!r) return invalid(key, r.error());
    items.push_back(std::move(r).value());
  }
  return items;
}

Result<json> Args::require_object(std::string_view key) const {
  const json* v = find(key);
  if (!v) return missing(key);
  if (!v->is_object()) return invalid(key, "invalid type: " + describe_unexpected(*v) + ", expected a map");
  return *v;
}

// ---- CommandRegistry ----------------------------------------------------------

std::string_view command_family(std::string_view name) { return name.substr(0, name.find('_')); }

void CommandRegistry::add_entry(const std::string& name, ExecClass exec, Prepare prepare) {
  WorkerPool* lane = nullptr;
  if (exec == ExecClass::worker) {
    // A name without an underscore is its own family, since find then answers npos and substr
    // keeps the whole name. The pool is made at the family's first worker command and shared by
    // the later ones.
    auto& pool = m_lanes[std::string(command_family(name))];
    if (!pool) pool = std::make_unique<WorkerPool>(m_lane_options);
    // The raw pointer stays good because the map owns the pool on the heap and no lane is removed
    // while the registry lives.
    lane = pool.get();
  }
  // Registering a name again replaces the earlier entry without any notice.
  m_entries.insert_or_assign(name, Entry{exec, std::move(prepare), lane});
}

void CommandRegistry::add(const std::string& name, ExecClass exec, SyncBody body) {
  add_entry(name, exec, [body = std::move(body)](const CommandCall&) -> Result<Prepared> {
    // The body is copied, not moved, into each prepared call, since the entry must serve later
    // calls as well. If the body throws, reply has not been called yet and dispatch answers with
    // the error.
    return Prepared([body](const CommandCall& call, Reply reply) { reply(body(call)); });
  });
}

void CommandRegistry::add_async(const std::string& name, AsyncBody body) {
  add_entry(name, ExecClass::async_task, [body = std::move(body)](const CommandCall&) -> Result<Prepared> {
    return Prepared([body](const CommandCall& call, Reply reply) { body(call, std::move(reply)); });
  });
}

bool CommandRegistry::contains(const std::string& name) const { return m_entries.count(name) != 0; }

std::vector<std::string> CommandRegistry::names() const {
  std::vector<std::string> out;
  out.reserve(m_entries.size());
  // The map is ordered, so the names come out sorted.
  for (const auto& [name, entry] : m_entries) out.push_back(name);
  return out;
}

Result<Unit> check_argument_nesting(const std::string& command, const json& args) {
  if (!json_line::nested_deeper_than(args, json_line::k_max_depth)) return Unit{};
  if (args.is_object()) {
    for (const auto& [key, value] : args.items()) {
      // A member's value sits one level below the argument object, so it gets one level less: with
      // a limit of 128, the value itself may nest 127 deep.
      if (json_line::nested_deeper_than(value, json_line::k_max_depth - 1))
        return Args(command, args).invalid(key, json_line::too_deep_text());
    }
  }
  // Reached when the arguments are an array, which has no key to name. In an object that is too
  // deep, some member must have exceeded its own limit above.
  return Error{"invalid args for command `" + command + "`: " + json_line::too_deep_text()};
}

void CommandRegistry::dispatch(CommandCall call, Reply reply) const {
  const auto it = m_entries.find(call.name);
  if (it == m_entries.end()) {
    reply(Error{"command " + call.name + " not found"});
    return;
  }
  // Has to come before prepare, because decoders may copy argument values and those copies recurse
  // with the nesting.
  if (auto nesting = check_argument_nesting(call.name, call.args); !nesting) {
    reply(Error{nesting.error()});
    return;
  }
  const Entry& entry = it->second;

  // A placeholder that lets the result outlive the try block; prepare overwrites it or the catch
  // returns.
  Result<Prepared> prepared = Error{""};
  try {
    prepared = entry.prepare(call);
  } catch (...) {
    reply(Error{call.name + " failed: " + exception_text(std::current_exception())});
    return;
  }
  if (!prepared) {
    reply(Error{prepared.error()});
    return;
  }
  Prepared run = std::move(prepared).value();

  if (entry.exec == ExecClass::worker) {
    // Built before the lambda below takes call by move; afterwards the name could no longer be
    // read from it.
    const std::string failed = call.name + " worker failed: ";
    Reply once = make_once(std::move(reply), failed + "the task ended without an answer");
    // The task owns the call, so the reference its body receives is valid only until the task is
    // destroyed.
    const bool queued = entry.lane->submit([run = std::move(run), call = std::move(call), once, failed]() mutable {
      try {
        run(call, once);
      } catch (...) {
        once(Error{failed + exception_text(std::current_exception())});
      }
    });
    // The copy of once held here keeps the fallback from firing when a refused task is discarded,
    // so the page gets this reason.
    if (!queued) once(Error{failed + "no worker thread available"});
    return;
  }

  // inline and async bodies start on this thread; an async one answers later.
  const std::string failed = call.name + " failed: ";
  Reply once = make_once(std::move(reply), failed + "the task ended without an answer");
  try {
    // The call is a local of dispatch: an async body must copy what it needs from it before
    // returning. Its reply may live on, and dropping the last copy unanswered sends the fallback.
    // Exceptions thrown later on another thread do not reach this catch.
    run(call, once);
  } catch (...) {
    once(Error{failed + exception_text(std::current_exception())});
  }
}

}  // namespace tavro
