// The host's stdout line reader and line parser, on any bytes cut into reads
// of any sizes: every line handed on is valid UTF-8 without a line feed and
// within the limit, every over-long line is reported, and parsing any line
// answers a value or an error text that is valid UTF-8 once made so for logs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "lib/json_line.hpp"
#include "lib/utf8_text.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes pick the read size and the line limit.
  const std::size_t read_size = 1 + data[0] % 64;
  const std::size_t limit = 1 + data[1] % 128;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

  std::size_t offset = 0;
  tavro::json_line::LineReader reader(
      [&](char* buffer, std::size_t capacity) -> std::ptrdiff_t {
        const std::size_t n = std::min({read_size, capacity, bytes.size() - offset});
        std::memcpy(buffer, bytes.data() + offset, n);
        offset += n;
        return static_cast<std::ptrdiff_t>(n);
      },
      limit);
  std::size_t consumed = 0;  // line bytes accounted for, terminators included
  reader.on_dropped([&](std::string_view prefix, std::size_t length) {
    require(length > limit);
    require(prefix.size() <= tavro::json_line::k_dropped_prefix_bytes && prefix.size() <= length);
    consumed += length;
  });
  while (auto line = reader.next_line()) {
    require(line->size() <= limit);
    require(line->find('\n') == std::string::npos);
    require(tavro::json_line::is_valid_utf8(*line));
    consumed += line->size();
    auto parsed = tavro::json_line::parse(tavro::json_line::trim(*line));
    if (!parsed) {
      const std::string logged = tavro::utf8::bounded(parsed.error(), 256);
      require(tavro::json_line::is_valid_utf8(logged));
    } else {
      // What the shell writes back is always valid UTF-8.
      require(tavro::json_line::is_valid_utf8(tavro::json_line::dump(parsed.value())));
    }
  }
  require(consumed <= bytes.size());
  return 0;
}
