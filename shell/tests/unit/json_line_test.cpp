/*
 * Feeds byte strings to a LineReader through a read callback that plays the part of a pipe, and
 * checks which lines come out and what stops the reading. The callback returns the number of bytes
 * copied, 0 at the end and a negative number on failure. Small chunks make lines straddle reads,
 * so the results must not depend on where a read happens to end. The remaining tests cover the
 * steps around a line: UTF-8 validation, trimming, parsing with a nesting limit, and compact
 * output.
 */
#include "lib/json_line.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace tavro::json_line {
namespace {

// Feeds `bytes` to a LineReader in chunks of `chunk` bytes.
std::vector<std::string> split(const std::string& bytes, std::size_t chunk = 3, bool* ended_early = nullptr) {
  std::size_t offset = 0;
  LineReader reader([&](char* buffer, std::size_t size) -> std::ptrdiff_t {
    // Takes the smallest of the chunk, the room in the buffer and the bytes left. Once nothing is
    // left this is 0, which the reader takes as the end of input.
    const std::size_t n = std::min({chunk, size, bytes.size() - offset});
    std::memcpy(buffer, bytes.data() + offset, n);
    offset += n;
    return static_cast<std::ptrdiff_t>(n);
  });
  std::vector<std::string> lines;
  while (auto line = reader.next_line()) lines.push_back(*line);
  if (ended_early) *ended_early = offset < bytes.size();
  return lines;
}

TEST(LineReader, SplitsOnLineFeedDropsCarriageReturnKeepsLastLine) {
  // A carriage return goes only when a line feed follows it directly, so "y\r" at the end of the
  // input keeps its own. Empty input gives no line at all, while an empty line between two line
  // feeds is kept.
  EXPECT_EQ(split("a\nb\r\n\nlast"), (std::vector<std::string>{"a", "b", "", "last"}));
  EXPECT_EQ(split("x\r\ny\r"), (std::vector<std::string>{"x", "y\r"}));
  EXPECT_EQ(split(""), std::vector<std::string>{});
}

TEST(LineReader, LinesLongerThanTheBuffer) {
  // Longer than three full buffers, so the line has to be put together over several refills, and
  // the line after it must still start in the right place.
  const std::string long_line(3 * LineReader::k_buffer_size + 17, 'q');
  EXPECT_EQ(split(long_line + "\nend\n", 5000), (std::vector<std::string>{long_line, "end"}));
}

TEST(LineReader, OverLongLinesAreDroppedAndReportedAndReadingGoesOn) {
  struct Case {
    std::string bytes;
    std::size_t chunk;
    std::vector<std::string> lines;
    // The length counts the whole dropped line without its line feed, even where the prefix holds
    // just the start of it.
    std::vector<std::pair<std::string, std::size_t>> dropped;  // prefix, length
  };
  // The line is more than two buffers long, so the reader has to keep counting while it throws
  // bytes away and can't rely on having the line in memory.
  const std::string over(LineReader::k_buffer_size * 2 + 5, 'z');  // far past the limit, across reads
  const std::vector<Case> cases = {
      {"0123456789\nok\n", 3, {"0123456789", "ok"}, {}},                   // exactly the limit
      {"0123456789A\nok\n", 3, {"ok"}, {{"0123456789A", 11}}},             // one past it
      {"a\n" + over + "\nb\n", 4096, {"a", "b"}, {{std::string(k_dropped_prefix_bytes, 'z'), over.size()}}},
      {"a\n" + over, 8192, {"a"}, {{std::string(k_dropped_prefix_bytes, 'z'), over.size()}}},  // cut by the end
  };
  for (const Case& c : cases) {
    std::size_t offset = 0;
    LineReader reader(
        [&](char* buffer, std::size_t size) -> std::ptrdiff_t {
          const std::size_t n = std::min({c.chunk, size, c.bytes.size() - offset});
          std::memcpy(buffer, c.bytes.data() + offset, n);
          offset += n;
          return static_cast<std::ptrdiff_t>(n);
        },
        10);
    std::vector<std::pair<std::string, std::size_t>> dropped;
    // Set before the first next_line(), since drops are reported while lines are being read.
    reader.on_dropped([&](std::string_view prefix, std::size_t length) { dropped.emplace_back(prefix, length); });
    std::vector<std::string> lines;
    while (auto line = reader.next_line()) lines.push_back(*line);
    EXPECT_EQ(lines, c.lines) << c.bytes.substr(0, 20);
    EXPECT_EQ(dropped, c.dropped) << c.bytes.substr(0, 20);
  }
}

// Unlike an over-long line, a line that is not UTF-8 is not skipped: the valid line after it is
// not returned either.
TEST(LineReader, InvalidUtf8EndsReading) {
  bool ended_early = false;
  const auto lines = split("ok\n\xff\xfe\nnever\n", 64, &ended_early);
  EXPECT_EQ(lines, std::vector<std::string>{"ok"});
}

TEST(LineReader, ReadErrorEndsReading) {
  int calls = 0;
  // The first read gives one full line and the start of another, and later reads fail. The
  // unfinished "b" is not handed out as a last line, as it would be at a normal end of input, and
  // asking again still gives nothing.
  LineReader reader([&](char* buffer, std::size_t) -> std::ptrdiff_t {
    if (calls++ == 0) {
      std::memcpy(buffer, "a\nb", 3);
      return 3;
    }
    return -1;
  });
  EXPECT_EQ(reader.next_line(), std::optional<std::string>("a"));
  EXPECT_EQ(reader.next_line(), std::nullopt);
  EXPECT_EQ(reader.next_line(), std::nullopt);
}

TEST(Utf8, ValidityTable) {
  EXPECT_TRUE(is_valid_utf8("plain"));
  // Sequences of two, three and four bytes in one string.
  EXPECT_TRUE(is_valid_utf8("h\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));          // overlong "/"
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));      // UTF-16 surrogate
  EXPECT_FALSE(is_valid_utf8("\xf4\x90\x80\x80"));  // past U+10FFFF
  EXPECT_FALSE(is_valid_utf8("\xe4\xb8"));          // cut short
  // A continuation byte with no lead byte before it.
  EXPECT_FALSE(is_valid_utf8("\x80"));
}

TEST(Trim, UnicodeWhiteSpace) {
  EXPECT_EQ(trim("  \t{}\r "), "{}");
  EXPECT_EQ(trim("\xe3\x80\x80x\xc2\xa0"), "x");  // U+3000, U+00A0
  // Trimming has to work on whole characters: the three bytes between the spaces are one character
  // and must come out intact.
  EXPECT_EQ(trim(" \xe4\xb8\xad "), "\xe4\xb8\xad");
  EXPECT_EQ(trim("   "), "");
}

TEST(Parse, NestingLimitIs128Levels) {
  // Builds depth opening brackets followed by as many closing ones, so nested(2) is [[]].
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_EQ(nesting_depth(nested(128)), 128u);
  EXPECT_TRUE(parse(nested(128)).ok());
  auto too_deep = parse(nested(129));
  ASSERT_FALSE(too_deep.ok());
  EXPECT_NE(too_deep.error().find("recursion limit"), std::string::npos) << too_deep.error();
  // Brackets inside strings do not count.
  const std::string in_string = "{\"a\":\"" + std::string(500, '[') + "\\\"[\"}";
  EXPECT_EQ(nesting_depth(in_string), 1u);
  EXPECT_TRUE(parse(in_string).ok());
}

TEST(Parse, ErrorsAreTextsAndTrailingGarbageFails) {
  auto bad = parse("{\"type\":");
  ASSERT_FALSE(bad.ok());
  // The JSON library puts a bracketed tag in front of its exception texts; that tag must not reach
  // the caller.
  EXPECT_EQ(bad.error().find("[json.exception"), std::string::npos);
  EXPECT_NE(bad.error().find("parse error"), std::string::npos);
  EXPECT_FALSE(parse("{} {}").ok());
  EXPECT_FALSE(parse("").ok());
  // A number past a double's range is an error text, not an exception that
  // ends the reading thread (found by the fuzzer).
  auto huge = parse("{\"k\":1e400}");
  ASSERT_FALSE(huge.ok());
  EXPECT_NE(huge.error().find("number overflow"), std::string::npos) << huge.error();
}

TEST(Dump, CompactWithMembersInByteOrder) {
  json v = parse(R"({"b":1,"a":{"z":[1, 2],"Z":null},"é":"ü","B":true})").value();
  EXPECT_EQ(dump(v), "{\"B\":true,\"a\":{\"Z\":null,\"z\":[1,2]},\"b\":1,\"\xc3\xa9\":\"\xc3\xbc\"}");
  // Invalid UTF-8 inside a string never throws.
  EXPECT_NO_THROW(dump(json(std::string("\xff"))));
}

}  // namespace
}  // namespace tavro::json_line
