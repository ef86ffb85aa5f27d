#pragma once
// Text the shell emits (events, log lines, error messages) must be valid
// UTF-8 whatever bytes it quotes: host output, parser messages that cut a
// character in half, file names. These helpers make it so and bound its size.
#include <cstddef>
#include <string>
#include <string_view>

namespace tavro::utf8 {

// The bytes with every invalid sequence replaced by U+FFFD (one per maximal
// invalid subpart, as the Unicode standard recommends); valid text is kept as is.
std::string make_valid(std::string_view bytes);

// The longest prefix of at most `max_bytes` that does not cut a character
// (of valid UTF-8; other bytes are cut at most three bytes early).
std::string_view prefix(std::string_view text, std::size_t max_bytes);

// Valid UTF-8 of at most about `max_bytes`: longer input is cut at a character
// boundary and marked "… (N bytes in all)".
std::string bounded(std::string_view bytes, std::size_t max_bytes);

}  // namespace tavro::utf8
