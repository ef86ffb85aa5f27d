// The terminal text decoder on any bytes: the output is always valid UTF-8,
// valid input comes out unchanged, and each invalid byte run becomes
// replacement characters without eating the valid text around it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/json_line.hpp"
#include "pty_host/pty_text.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string decoded = tavro::pty_detail::decode_utf8_lossy(bytes);
  require(tavro::json_line::is_valid_utf8(decoded));
  require(tavro::pty_detail::is_valid_utf8(decoded));
  if (tavro::json_line::is_valid_utf8(bytes)) require(decoded == bytes);
  // ASCII is never replaced: every ASCII byte of the input is in the output, in order.
  std::size_t at = 0;
  for (const char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) continue;
    at = decoded.find(c, at);
    require(at != std::string::npos);
    ++at;
  }
  return 0;
}
