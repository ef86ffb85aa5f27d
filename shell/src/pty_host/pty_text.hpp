#pragma once
// Text helpers of the terminal sessions: terminal output arrives as raw bytes
// cut at arbitrary places, and folder arguments come from the page with
// whatever white space the user typed around them.
#include <string>
#include <string_view>

namespace tavro::pty_detail {

// Copies `bytes` as UTF-8, replacing each maximal invalid subsequence by one
// U+FFFD. A character cut at either end of `bytes` becomes replacement
// characters: every chunk is decoded on its own.
std::string decode_utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// Strips Unicode white space (the White_Space property) at both ends.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace tavro::pty_detail
