#include "pty_host/pty_text.hpp"

#include <cstdint>

namespace tavro::pty_detail {
namespace {

constexpr std::string_view k_replacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at `i`, or the length of the
// maximal ill-formed subpart (at least 1) negated.
int sequence_length(std::string_view s, std::size_t i) {
  const auto b = static_cast<std::uint8_t>(s[i]);
  if (b < 0x80) return 1;
  int need = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b == 0xE0) {
    need = 2, lo = 0xA0;
  } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
    need = 2;
  } else if (b == 0xED) {
    need = 2, hi = 0x9F;  // no surrogates
  } else if (b == 0xF0) {
    need = 3, lo = 0x90;
  } else if (b >= 0xF1 && b <= 0xF3) {
    need = 3;
  } else if (b == 0xF4) {
    need = 3, hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return -1;
  }
  std::size_t j = i + 1;
  for (int k = 0; k < need; ++k, ++j) {
    if (j >= s.size()) return -static_cast<int>(j - i);
    const auto c = static_cast<std::uint8_t>(s[j]);
    if (c < lo || c > hi) return -static_cast<int>(j - i);
    lo = 0x80, hi = 0xBF;
  }
  return need + 1;
}

// Decodes the code point of a well-formed sequence of `len` bytes at `i`.
char32_t code_point(std::string_view s, std::size_t i, int len) {
  const auto b = static_cast<std::uint8_t>(s[i]);
  if (len == 1) return b;
  char32_t cp = b & (0xFF >> (len + 1));
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<std::uint8_t>(s[i + k]) & 0x3F);
  return cp;
}

// Length of the incomplete sequence that ends `s`: a valid lead byte among
// the last three whose continuation bytes are all valid but too few. 0 when
// `s` ends with a complete character or with bytes that are invalid anyway.
std::size_t incomplete_tail_length(std::string_view s) {
  const std::size_t lowest = s.size() > 3 ? s.size() - 3 : 0;
  for (std::size_t p = s.size(); p-- > lowest;) {
    const auto b = static_cast<std::uint8_t>(s[p]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: its lead is further back
    if (b < 0xC2 || b > 0xF4) return 0;
    const int len = sequence_length(s, p);
    return len < 0 && static_cast<std::size_t>(-len) == s.size() - p ? s.size() - p : 0;
  }
  return 0;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 8);
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Runs of ASCII are by far the common case of terminal output.
    std::size_t ascii_end = i;
    while (ascii_end < bytes.size() && static_cast<std::uint8_t>(bytes[ascii_end]) < 0x80) ++ascii_end;
    out.append(bytes.data() + i, ascii_end - i);
    i = ascii_end;
    if (i >= bytes.size()) break;
    const int len = sequence_length(bytes, i);
    if (len > 0) {
      out.append(bytes.data() + i, static_cast<std::size_t>(len));
      i += static_cast<std::size_t>(len);
    } else {
      out.append(k_replacement);
      i += static_cast<std::size_t>(-len);
    }
  }
  return out;
}

std::string Utf8StreamDecoder::decode(std::string_view chunk) {
  std::string joined;
  std::string_view input = chunk;
  if (m_pending_size > 0) {
    joined.reserve(m_pending_size + chunk.size());
    joined.append(m_pending, m_pending_size).append(chunk);
    input = joined;
    m_pending_size = 0;
  }
  const std::size_t tail = incomplete_tail_length(input);
  input.substr(input.size() - tail).copy(m_pending, tail);
  m_pending_size = tail;
  return decode_utf8_lossy(input.substr(0, input.size() - tail));
}

std::string Utf8StreamDecoder::finish() {
  const std::string rest = decode_utf8_lossy(std::string_view(m_pending, m_pending_size));
  m_pending_size = 0;
  return rest;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const int len = sequence_length(bytes, i);
    if (len < 0) return false;
    i += static_cast<std::size_t>(len);
  }
  return true;
}

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const int len = sequence_length(text, begin);
    if (len < 0 || !is_white_space(code_point(text, begin, len))) break;
    begin += static_cast<std::size_t>(len);
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    const int len = sequence_length(text, start);
    if (len < 0 || start + static_cast<std::size_t>(len) != end || !is_white_space(code_point(text, start, len)))
      break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace tavro::pty_detail
