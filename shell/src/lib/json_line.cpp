/*
 * Cuts a byte stream into lines of limited length, and reads and writes JSON with a bound on
 * nesting. next_line pulls chunks into m_buffer, where m_begin marks the first byte not yet
 * consumed. A line that grows past the limit switches the reader to dropping, which keeps only a
 * prefix and a byte count until the line ends. Lines are checked as UTF-8 before they are handed
 * out, and trim depends on such valid text. Depth is measured on raw text before parsing and, for
 * values already built, by a walk that does not recurse.
 */
#include "lib/json_line.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace tavro::json_line {

namespace {

// Decodes one UTF-8 sequence at `i` (already known valid); returns its code
// point and advances `len` to its byte length.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  // Nothing below checks bounds, so a truncated sequence would be read past its end. The cast
  // matters because char may be signed. Example: C2 A0 gives (0x02 << 6) | 0x20 = 0xA0, the
  // no-break space.
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    len = 1;
    return b0;
  }
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    return (char32_t(b0 & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F);
  }
  if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    return (char32_t(b0 & 0x0F) << 12) | (char32_t(static_cast<unsigned char>(s[i + 1]) & 0x3F) << 6) |
           (static_cast<unsigned char>(s[i + 2]) & 0x3F);
  }
  len = 4;
  return (char32_t(b0 & 0x07) << 18) | (char32_t(static_cast<unsigned char>(s[i + 1]) & 0x3F) << 12) |
         (char32_t(static_cast<unsigned char>(s[i + 2]) & 0x3F) << 6) |
         (static_cast<unsigned char>(s[i + 3]) & 0x3F);
}

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      // The run of typographic spaces; the zero-width space 0x200B lies just outside and is not
      // trimmed.
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Start of the UTF-8 sequence that ends right before `end`.
std::size_t previous_start(std::string_view s, std::size_t end) {
  // Needs end > 0, or the subtraction wraps. Continuation bytes have the form 10xxxxxx, so
  // stepping back over them lands on the lead byte.
  std::size_t i = end - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b0 = p[i];
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    // The smallest code point that needs this many bytes; a smaller result means an overlong form.
    // E0 80 80 decodes to 0, below 0x800, and is refused.
    char32_t min;
    char32_t cp;
    // C0 and C1 could only start overlong forms, so the range begins at C2. Stray continuation
    // bytes and leads above F4 fall through to the refusal.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2, min = 0x80, cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
      len = 3, min = 0x800, cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4, min = 0x10000, cp = b0 & 0x07;
    } else {
      return false;
    }
    // Refuses a sequence cut off by the end of the input before its missing bytes are read.
    if (n - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Overlong forms, UTF-16 surrogates and values past U+10FFFF are not UTF-8.
    if (cp < min || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
    i += len;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t len = 0;
    if (!is_white_space(decode_at(text, begin, len))) break;
    begin += len;
  }
  std::size_t end = text.size();
  // Keeps previous_start's precondition; for text that is all white space the first loop has
  // consumed everything and the result is empty. The result is a view into the caller's text.
  while (end > begin) {
    const std::size_t start = previous_start(text, end);
    std::size_t len = 0;
    if (!is_white_space(decode_at(text, start, len))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

// Both bracket kinds count alike and are not matched up, since only depth matters here. Brackets
// inside strings are skipped: {"a":[1,"]"]} gives 2.
std::size_t nesting_depth(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      // The character after a backslash is consumed unseen, so an escaped quote does not end the
      // string.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > deepest) deepest = depth;
        break;
      case ']':
      case '}':
        // The guard keeps surplus closing brackets from wrapping the unsigned count.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return deepest;
}

bool nested_deeper_than(const json& value, std::size_t limit) {
  struct Level {
    const json* container;
    json::const_iterator next;
  };
  if (!value.is_structured()) return false;
  if (limit == 0) return true;
  // An explicit stack on the heap, so a very deep value cannot exhaust the call stack. Its size is
  // the depth of the container being walked.
  std::vector<Level> stack;
  stack.push_back({&value, value.cbegin()});
  while (!stack.empty()) {
    Level& top = stack.back();
    if (top.next == top.container->cend()) {
      stack.pop_back();
      continue;
    }
    // The iterator moves on before the push below, which may reallocate the stack and leave top
    // dangling.
    const json& child = *top.next++;
    if (!child.is_structured()) continue;
    // Scalars add no level. For [[1]] with limit 1, the inner array would make the stack 2 deep,
    // so the answer is true.
    if (stack.size() + 1 > limit) return true;
    stack.push_back({&child, child.cbegin()});
  }
  return false;
}

std::string too_deep_text() {
  return "recursion limit exceeded: nesting deeper than " + std::to_string(k_max_depth) + " levels";
}

Result<json> parse(std::string_view text) {
  // Checked before parsing so a hostile line cannot drive the recursive
  // parser arbitrarily deep.
  if (nesting_depth(text) > k_max_depth) return Error{too_deep_text()};
  try {
    return json::parse(text.begin(), text.end());
  } catch (const json::exception& e) {
    // A syntax error, or a number too large for a double (out_of_range).
    // Drop the library's "[json.exception.parse_error.N] " tag.
    std::string message = e.what();
    // rfind with position 0 tests for a prefix, so a "] " in a message without the tag is left
    // alone.
    if (const auto close = message.find("] "); message.rfind("[json.exception.", 0) == 0 && close != std::string::npos) {
      message.erase(0, close + 2);
    }
    return Error{std::move(message)};
  }
}

std::string dump(const json& value) {
  // Without indentation, and with newlines in strings escaped, the result stays on one line.
  // Invalid UTF-8 is replaced instead of making dump throw.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

LineReader::LineReader(ReadSome read_some, std::size_t max_line_bytes)
    : m_read_some(std::move(read_some)), m_max_line(max_line_bytes) {}

void LineReader::start_dropping() {
  // A view into m_buffer, so the prefix and length must be taken before the buffer is cleared.
  const std::string_view rest = std::string_view(m_buffer).substr(m_begin);
  m_dropping = true;
  m_dropped_prefix = std::string(rest.substr(0, k_dropped_prefix_bytes));
  m_dropped_length = rest.size();
  m_buffer.clear();
  m_begin = 0;
}

void LineReader::finish_dropping() {
  m_dropping = false;
  if (m_dropped) m_dropped(m_dropped_prefix, m_dropped_length);
  m_dropped_prefix.clear();
  m_dropped_length = 0;
}

std::optional<std::string> LineReader::next_line() {
  // Every nullopt below sets m_ended first, so an empty answer is final and no further read is
  // made.
  if (m_ended) return std::nullopt;
  std::size_t scan_from = m_begin;
  for (;;) {
    const std::size_t newline = m_buffer.find('\n', scan_from);
    if (m_dropping) {
      // Skip to the end of the over-long line, then read on as usual.
      const std::size_t end = newline == std::string::npos ? m_buffer.size() : newline;
      m_dropped_length += end - m_begin;
      if (newline != std::string::npos) {
        m_begin = newline + 1;
        scan_from = m_begin;
        finish_dropping();
        continue;
      }
      // Bytes of a dropped line are counted and then discarded, so its length does not cost
      // memory.
      m_buffer.clear();
      m_begin = 0;
    } else if (newline != std::string::npos) {
      std::size_t end = newline;
      if (end > m_begin && m_buffer[end - 1] == '\r') --end;
      // A line can arrive whole within the buffered bytes and still be too long; it is reported
      // and skipped. A length equal to the limit passes.
      if (end - m_begin > m_max_line) {
        const std::string_view line = std::string_view(m_buffer).substr(m_begin, end - m_begin);
        if (m_dropped) m_dropped(line.substr(0, k_dropped_prefix_bytes), line.size());
        m_begin = newline + 1;
        scan_from = m_begin;
        continue;
      }
      std::string line = m_buffer.substr(m_begin, end - m_begin);
      m_begin = newline + 1;
      if (!is_valid_utf8(line)) {
        // Invalid UTF-8 ends the whole reader, not just this line.
        m_ended = true;
        return std::nullopt;
      }
      return line;
    } else if (m_buffer.size() - m_begin > m_max_line + 1) {
      // Longer than the limit even if a carriage return ends it.
      start_dropping();
    }
    // Everything buffered has been searched, so the next search starts at the new bytes.
    scan_from = m_buffer.size();
    // Drop consumed bytes before growing so the buffer holds one line at most.
    if (m_begin > 0) {
      m_buffer.erase(0, m_begin);
      scan_from -= m_begin;
      m_begin = 0;
    }
    char chunk[k_buffer_size];
    const std::ptrdiff_t got = m_read_some(chunk, sizeof chunk);
    if (got < 0) {
      // A read error also discards any unfinished line.
      m_ended = true;
      return std::nullopt;
    }
    if (got == 0) {
      m_ended = true;
      if (m_dropping) {
        finish_dropping();
        return std::nullopt;
      }
      // m_begin is 0 here, so the buffer is exactly the last line, which is still delivered
      // without a newline.
      if (m_buffer.empty()) return std::nullopt;
      // One byte over the limit was tolerated above in case it was a carriage return before a
      // newline. No newline came, so the line is too long.
      if (m_buffer.size() > m_max_line) {
        start_dropping();
        finish_dropping();
        return std::nullopt;
      }
      std::string line = std::exchange(m_buffer, {});
      if (!is_valid_utf8(line)) return std::nullopt;
      return line;
    }
    m_buffer.append(chunk, static_cast<std::size_t>(got));
  }
}

}  // namespace tavro::json_line
