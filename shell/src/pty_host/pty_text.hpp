#pragma once
// Text helpers of the terminal sessions: terminal output arrives as raw bytes
// cut at arbitrary places, and folder arguments come from the page with
// whatever white space the user typed around them.
#include <cstddef>
#include <string>
#include <string_view>

namespace tavro::pty_detail {

// Copies `bytes` as UTF-8, replacing each maximal invalid subsequence by one
// U+FFFD. A character cut at either end of `bytes` becomes replacement
// characters; terminal output goes through Utf8StreamDecoder instead.
std::string decode_utf8_lossy(std::string_view bytes);

// Decodes a byte stream that arrives in chunks cut at arbitrary places. An
// incomplete sequence at the end of a chunk is held back and completed by the
// next one, so the concatenated output equals decode_utf8_lossy of the whole
// stream: a valid stream comes out unchanged however it is split, and only
// truly invalid bytes become U+FFFD.
class Utf8StreamDecoder {
 public:
  // The text of everything complete so far; may be empty when `chunk` only
  // starts a character.
  std::string decode(std::string_view chunk);
  // The end of the stream: a held-back incomplete sequence becomes U+FFFD.
  std::string finish();
  // Bytes held back for the next chunk (at most 3).
  std::size_t pending() const { return m_pending_size; }

 private:
  char m_pending[3] = {};
  std::size_t m_pending_size = 0;
};

bool is_valid_utf8(std::string_view bytes);

// Strips Unicode white space (the White_Space property) at both ends.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace tavro::pty_detail
