// The command registry's argument decoding on any argument object the page
// could send: every accessor answers a value or the fixed error text, and a
// decoded value has the type and range it promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "lib/command_registry.hpp"
#include "lib/json_line.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto parsed = tavro::json_line::parse(text);
  if (!parsed) return 0;
  const tavro::json args = parsed.value();
  const tavro::Args a("fuzz_command", args);
  for (const char* key : {"k", "id", "data", "mock", ""}) {
    (void)a.require_value(key);
    (void)a.require_bool(key);
    (void)a.optional_bool(key);
    if (auto s = a.require_string(key)) require(tavro::json_line::is_valid_utf8(s.value()));
    (void)a.optional_string(key);
    if (auto n = a.require_u16(key)) require(n.value() <= 0xFFFF);
    (void)a.optional_u16(key);
    (void)a.require_u64(key);
    (void)a.optional_u64(key);
    (void)a.require_number(key);
    (void)a.optional_number(key);
    if (auto bytes = a.require_bytes(key)) require(bytes.value().size() == args.at(key).size());
    if (auto strings = a.require_string_array(key)) require(strings.value().size() == args.at(key).size());
    if (auto object = a.require_object(key)) require(object.value().is_object());
    // Every refusal names the command.
    if (auto missing = a.require_value(key); !missing) {
      require(missing.error().find("fuzz_command") != std::string::npos);
    }
  }
  (void)tavro::describe_unexpected(args);
  return 0;
}
