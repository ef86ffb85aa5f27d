/*
 * Prepares the strings that a desktop notification carries. Tag cleaning and control stripping
 * walk the text with one UTF-8 decoder, so they judge characters rather than bytes, and markup
 * escaping works on the stripped result. Launch arguments join two checked values on the way out
 * and are split and checked by the same rule on the way back. The functions keep no state between
 * calls.
 */
#include "attention_notifications/text.hpp"

namespace tavro {

namespace {

// The length of the UTF-8 sequence starting at `i` (1 for a stray byte) and
// its code point (U+FFFD for a malformed sequence).
std::size_t next_char(std::string_view s, std::size_t i, char32_t& cp) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  // The high bits of the lead byte give the length; 0 marks a byte that cannot start a sequence.
  std::size_t n = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  cp = 0xFFFD;
  if (n == 0 || i + n > s.size()) return 1;
  // The shift leaves the payload bits of the lead byte: for C3 A9, n is 2, the mask is 0x1F, c
  // starts as 3 and ends as 0xE9.
  char32_t c = b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    auto cb = static_cast<unsigned char>(s[i + k]);
    // Only one byte is consumed here, so a good character right after a broken sequence is still
    // decoded.
    if ((cb & 0xC0) != 0x80) return 1;
    c = (c << 6) | (cb & 0x3F);
  }
  cp = c;
  return n;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool is_activation_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '_' ||
         c == '-';
}

}  // namespace

std::uint64_t fnv1a_64(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char b : bytes) {
    hash ^= b;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

std::string clean_notification_tag(std::string_view identifier) {
  std::string cleaned;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < identifier.size();) {
    char32_t cp = 0;
    std::size_t len = next_char(identifier, i, cp);
    if (!is_control(cp)) {
      // A malformed byte decodes to U+FFFD, which is no control character, so it is copied
      // unchanged and counts as one character.
      cleaned.append(identifier.substr(i, len));
      ++chars;
    }
    i += len;
  }
  if (chars >= 1 && chars <= k_notification_tag_max_chars) return cleaned;
  static constexpr char k_hex[] = "0123456789abcdef";
  std::uint64_t hash = fnv1a_64(identifier);
  std::string tag = "tavro-";
  // Shifts 60, 56 down to 0 give 16 digits, highest first, with leading zeros kept.
  for (int shift = 60; shift >= 0; shift -= 4) tag.push_back(k_hex[(hash >> shift) & 0xF]);
  return tag;
}

bool is_valid_activation_value(std::string_view value) {
  // Bytes and characters are the same count here, since only ASCII passes the loop below.
  if (value.empty() || value.size() > 128) return false;
  for (char c : value) {
    if (!is_activation_char(c)) return false;
  }
  return true;
}

std::string make_launch_argument(std::string_view session_id, std::string_view attention_key) {
  if (!is_valid_activation_value(session_id) || !is_valid_activation_value(attention_key)) return {};
  std::string out(session_id);
  out.push_back('|');
  out.append(attention_key);
  return out;
}

std::optional<ActivationRecord> parse_launch_argument(std::string_view argument) {
  // A valid value cannot contain the bar, so a second one lands in the key and makes the whole
  // argument fail.
  auto bar = argument.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  auto session = argument.substr(0, bar);
  auto key = argument.substr(bar + 1);
  if (!is_valid_activation_value(session) || !is_valid_activation_value(key)) return std::nullopt;
  return ActivationRecord{std::string(session), std::string(key)};
}

std::string_view cut_at_char_boundary(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // text[end] is the first byte left out, and it exists because the text is longer than max_bytes.
  // Cutting C3 A9 at 1 finds A9 there, backs off to 0 and returns an empty view.
  std::size_t end = max_bytes;
  // Back off continuation bytes so a multi-byte character is kept whole or not at all.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string strip_control_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    std::size_t len = next_char(text, i, cp);
    if (cp == '\t' || !is_control(cp)) out.append(text.substr(i, len));
    i += len;
  }
  return out;
}

std::string escape_notification_markup(std::string_view text) {
  std::string stripped = strip_control_characters(text);
  std::string out;
  out.reserve(stripped.size() + 16);
  // One pass over the stripped text, so the "&" of an inserted entity is not escaped again.
  for (char c : stripped) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace tavro
