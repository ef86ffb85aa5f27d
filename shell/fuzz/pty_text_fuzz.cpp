// The terminal text decoder on any bytes: the output is always valid UTF-8,
// valid input comes out unchanged, each invalid byte run becomes replacement
// characters without eating the valid text around it, and the stream decoder
// gives the same text however the bytes are split into reads.
#include <cstddef>
#include <cstdint>
#include <algorithm>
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
  // Split into reads at points the input picks: any stream decodes as a whole does.
  tavro::pty_detail::Utf8StreamDecoder stream;
  std::string streamed;
  std::size_t offset = 0;
  std::size_t step = size > 0 ? 1 + data[0] % 7 : 1;
  while (offset < size) {
    const std::size_t n = std::min(step, size - offset);
    streamed += stream.decode(bytes.substr(offset, n));
    require(stream.pending() <= 3);
    offset += n;
    step = 1 + (data[offset - 1] % 11);
  }
  streamed += stream.finish();
  require(streamed == decoded);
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
