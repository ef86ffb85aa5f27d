#pragma once
// JSON texts exchanged one per line with the host: reading lines from a byte
// stream, checking and parsing them, and writing compact JSON.
//
// The JSON object model is nlohmann::json, whose objects keep their members
// sorted by key in byte order, so every text written here has sorted members.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/result.hpp"

namespace tavro::json_line {

using json = nlohmann::json;

// Deepest nesting of arrays and objects a host line may have.
inline constexpr std::size_t k_max_depth = 128;

bool is_valid_utf8(std::string_view bytes);

// Strips Unicode white space at both ends (the input must be valid UTF-8).
std::string_view trim(std::string_view text);

// Deepest array/object nesting of a JSON text, ignoring brackets inside strings.
std::size_t nesting_depth(std::string_view text);

// Whether a parsed value nests arrays and objects deeper than `limit` levels
// (a scalar is 0 levels, [] is 1). Walks without recursion and stops at the
// first level past the limit, so it is safe on any value; copying, comparing
// or writing such a value recurses once per level and can exhaust the stack.
bool nested_deeper_than(const json& value, std::size_t limit);

// The error text for nesting past k_max_depth.
std::string too_deep_text();

// Parses exactly one JSON value; nesting deeper than k_max_depth is an error.
// The error text says what is wrong and where.
Result<json> parse(std::string_view text);

// Compact text (no white space between tokens), UTF-8 kept as is; never throws
// (invalid UTF-8 inside a string is replaced by U+FFFD).
std::string dump(const json& value);

// Longest line a reader accepts (without its terminator). Generous: a host
// reply can carry a whole transcript; past this a line is dropped, so a
// stream without line feeds cannot grow the reader's buffer without bound.
inline constexpr std::size_t k_max_line_bytes = 64 * 1024 * 1024;
// How much of a dropped line its report quotes.
inline constexpr std::size_t k_dropped_prefix_bytes = 200;

// Splits a byte stream into lines: a line feed ends a line, a carriage return
// right before it is dropped too, and a last line without a line feed counts.
// Reading goes through a fixed 8 KiB buffer; a line longer than the limit is
// skipped up to its line feed and reported to the dropped-line handler.
class LineReader {
 public:
  // Reads up to `size` bytes into `buffer`; returns the count, 0 at the end of
  // the stream, a negative value on a read error.
  using ReadSome = std::function<std::ptrdiff_t(char* buffer, std::size_t size)>;
  // Told of each over-long line: its first bytes (at most
  // k_dropped_prefix_bytes, possibly cutting a character) and its length.
  using Dropped = std::function<void(std::string_view prefix, std::size_t length)>;

  static constexpr std::size_t k_buffer_size = 8 * 1024;

  explicit LineReader(ReadSome read_some, std::size_t max_line_bytes = k_max_line_bytes);

  void on_dropped(Dropped dropped) { m_dropped = std::move(dropped); }

  // The next line without its terminator; nullopt at the end of the stream,
  // on a read error, or when the line is not valid UTF-8. Stays ended after.
  std::optional<std::string> next_line();

 private:
  void start_dropping();
  void finish_dropping();

  ReadSome m_read_some;
  std::size_t m_max_line;
  Dropped m_dropped;
  std::string m_buffer;
  std::size_t m_begin = 0;  // start of unconsumed bytes in m_buffer
  bool m_ended = false;
  // While skipping an over-long line: its first bytes and its length so far.
  bool m_dropping = false;
  std::string m_dropped_prefix;
  std::size_t m_dropped_length = 0;
};

}  // namespace tavro::json_line
