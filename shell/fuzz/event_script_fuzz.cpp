// The event script the shell hands a page: evaluating its two string
// literals gives back the event name and payload text (invalid UTF-8 aside),
// and nothing in them can end the inline script or the literal early.
//
// The evaluator below is a strict reading of the JS string literal grammar:
// it accepts only what a JS engine would read the same way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "lib/json_line.hpp"
#include "platform/web_text.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Reads one double-quoted literal at `at`; answers its value and moves `at`
// past it. Refuses raw line terminators, raw "<" and ">" (an inline script
// could end at "</script>") and any escape the encoder has no reason to use.
std::optional<std::string> eval_literal(std::string_view s, std::size_t& at) {
  if (at >= s.size() || s[at] != '"') return std::nullopt;
  std::string out;
  std::size_t i = at + 1;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"') {
      at = i + 1;
      return out;
    }
    if (c == '\n' || c == '\r' || c == '<' || c == '>') return std::nullopt;
    if (s.substr(i, 3) == "\xE2\x80\xA8" || s.substr(i, 3) == "\xE2\x80\xA9") return std::nullopt;
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 >= s.size()) return std::nullopt;
    const char e = s[i + 1];
    i += 2;
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        if (i + 4 > s.size()) return std::nullopt;
        std::uint32_t unit = 0;
        for (int k = 0; k < 4; ++k) {
          const char h = s[i + k];
          const int v = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10
                        : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
          if (v < 0) return std::nullopt;
          unit = unit * 16 + static_cast<std::uint32_t>(v);
        }
        i += 4;
        if (unit >= 0xD800 && unit <= 0xDFFF) return std::nullopt;  // never split into surrogates
        append_utf8(out, unit);
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

// The input with each byte that does not start a valid sequence replaced by
// U+FFFD, as the encoder promises.
std::string expected_text(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const std::size_t n = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3
                          : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (n > 0 && i + n <= bytes.size() && tavro::json_line::is_valid_utf8(bytes.substr(i, n))) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view all(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t cut = all.empty() ? 0 : data[0] % (all.size() + 1);
  const std::string_view event = all.substr(0, cut), payload = all.substr(cut);

  const std::string script = tavro::platform::event_script(event, payload);
  const std::string_view head = "window.__TAVRO_EVENT__&&window.__TAVRO_EVENT__(";
  require(std::string_view(script).substr(0, head.size()) == head);
  std::size_t at = head.size();
  const auto name = eval_literal(script, at);
  require(name.has_value());
  require(at < script.size() && script[at] == ',');
  ++at;
  const auto text = eval_literal(script, at);
  require(text.has_value());
  require(std::string_view(script).substr(at) == ");");

  require(*name == expected_text(event));
  require(*text == expected_text(payload));
  if (tavro::json_line::is_valid_utf8(event)) require(*name == event);
  if (tavro::json_line::is_valid_utf8(payload)) require(*text == payload);
  return 0;
}
