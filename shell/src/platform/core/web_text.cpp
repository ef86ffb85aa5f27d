/*
 * Turns text into forms a web page or a request can carry. An event name and its payload are each
 * quoted as a JavaScript string and set into one call to the page's handler; paths are
 * percent-decoded and encoded; a path's extension picks its content type; and one fixed security
 * policy is handed out. The functions share no changing state, so they can run on several threads
 * at once.
 */
#include "platform/web_text.hpp"

#include <array>
#include <cstdint>
#include <cstdio>

namespace tavro::platform {
namespace {

// Length of the valid UTF-8 sequence at `i`, or 0 when it is not one
// (overlong forms, surrogates and code points past U+10FFFF count as invalid).
size_t utf8_sequence(std::string_view s, size_t i, uint32_t& cp) {
  // Bytes are read unsigned: where char is signed, 0xC3 would be negative and pass the < 0x80 test
  // as ASCII.
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  size_t n;
  uint32_t min;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // The minimum catches overlong forms: C0 AF decodes to 0x2F, below the 0x80 that two bytes must
  // reach.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

void append_u_escape(std::string& out, uint32_t unit) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(unit));
  out += buf;
}

}  // namespace

std::string js_string_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  out += '"';
  for (size_t i = 0; i < text.size();) {
    // Printable ASCII needing no escape is most of any event text (terminal
    // output above all): copy such runs whole rather than per character.
    size_t plain = i;
    while (plain < text.size()) {
      const unsigned char c = static_cast<unsigned char>(text[plain]);
      // Must stop at each character the switch below escapes; one missed here would be copied raw
      // into the literal.
      if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\' || c == '<' || c == '>' || c == '\'') break;
      ++plain;
    }
    if (plain > i) {
      out.append(text.substr(i, plain - i));
      i = plain;
      continue;
    }
    uint32_t cp = 0;
    const size_t n = utf8_sequence(text, i, cp);
    if (n == 0) {
      // One replacement per bad byte, then a retry at the next: E2 82 at the end of the text gives
      // two, and a good character after a bad byte survives.
      out += "\\ufffd";
      ++i;
      continue;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      // Escaped so that text holding a closing script tag cannot end a script element the literal
      // is placed in.
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '\'': out += "\\u0027"; break;
      case 0x2028:
      case 0x2029: append_u_escape(out, cp); break;
      default:
        if (cp < 0x20 || cp == 0x7F) {
          append_u_escape(out, cp);
        } else {
          out.append(text.substr(i, n));
        }
    }
    i += n;
  }
  out += '"';
  return out;
}

// The payload goes over as a string of JSON text, not as an object, so the receiver has to parse
// it. The && makes the script do nothing on a page that has not set the handler.
std::string event_script(std::string_view event, std::string_view payload_json) {
  std::string s = "window.__TAVRO_EVENT__&&window.__TAVRO_EVENT__(";
  s += js_string_literal(event);
  s += ',';
  s += js_string_literal(payload_json);
  s += ");";
  return s;
}

std::optional<std::string> percent_decode(std::string_view text) {
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must be there: "%4" has i + 2 = 2 and size 2, so it fails, while "%41" passes
    // and gives 4 * 16 + 1 = 65, 'A'.
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    const char c = static_cast<char>(hi * 16 + lo);
    // An encoded NUL fails the whole text, since C functions given the result would see it end
    // there.
    if (c == '\0') return std::nullopt;
    out += c;
    i += 2;
  }
  return out;
}

std::string percent_encode_path(std::string_view path) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that c >> 4 stays within 0 to 15: byte 0xC3 becomes %C3. '%' is encoded too, so a
  // literal "%41" in a name is not later decoded to 'A'.
  for (unsigned char c : path) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

std::string mime_type_for(std::string_view path) {
  struct Entry {
    const char* ext;
    const char* type;
  };
  // The size must equal the number of rows: a spare slot would hold a null ext, which the
  // comparison below cannot take.
  static constexpr std::array<Entry, 34> table{{
      {"html", "text/html; charset=utf-8"}, {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"}, {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"}, {"json", "application/json"},
      {"map", "application/json"}, {"txt", "text/plain; charset=utf-8"},
      {"md", "text/markdown; charset=utf-8"}, {"svg", "image/svg+xml"},
      {"png", "image/png"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},
      {"gif", "image/gif"}, {"webp", "image/webp"}, {"avif", "image/avif"},
      {"ico", "image/x-icon"}, {"bmp", "image/bmp"}, {"woff", "font/woff"},
      {"woff2", "font/woff2"}, {"ttf", "font/ttf"}, {"otf", "font/otf"},
      {"wasm", "application/wasm"}, {"mp3", "audio/mpeg"}, {"wav", "audio/wav"},
      {"ogg", "audio/ogg"}, {"oga", "audio/ogg"}, {"m4a", "audio/mp4"},
      {"mp4", "video/mp4"}, {"webm", "video/webm"}, {"mov", "video/quicktime"},
      {"ogv", "video/ogg"}, {"pdf", "application/pdf"}, {"xml", "application/xml"},
  }};
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "/a.b/readme" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string ext(path.substr(dot + 1));
  for (auto& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const auto& e : table) {
    if (ext == e.ext) return e.type;
  }
  return "application/octet-stream";
}

const std::string& content_security_policy() {
  // The custom schemes stand where loopback origins would be on other engines:
  // each scheme is listed with its one origin.
  static const std::string policy =
      "default-src 'self' blob: data:; "
      "connect-src 'self' asset: asset://localhost; "
      "img-src 'self' asset: asset://localhost blob: data:; "
      "media-src 'self' asset: asset://localhost blob: data: mediastream:; "
      "style-src 'self' 'unsafe-inline'; "
      "script-src 'self' 'unsafe-inline' 'wasm-unsafe-eval'; "
      "font-src 'self' data:; "
      "frame-src 'self' blob: data: tavro-artifact: tavro-artifact://localhost; "
      "child-src 'self' blob: data: tavro-artifact: tavro-artifact://localhost";
  return policy;
}

}  // namespace tavro::platform
