#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pty_host/pty_text.hpp"

namespace tavro::pty_detail {
namespace {

const std::string R = "\xEF\xBF\xBD";

TEST(PtyText, DecodesLossilyOneReplacementPerMaximalInvalidPart) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain ascii\r\n", "plain ascii\r\n"},
      {"gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80", "grüße € 😀"},
      {"end \xE2\x82", "end " + R},       // cut after two of three bytes: one replacement
      {"\x82\xAC start", R + R + " start"},  // the rest of it: one per lone continuation byte
      {"\xF0\x9F\x98", R},
      {"\xC0\xAF", R + R},          // overlong
      {"\xED\xA0\x80", R + R + R},  // surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
      {"a\xFF" "b", "a" + R + "b"},
      {"\xE2\x28\xA1", R + "(" + R},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_utf8_lossy(c.in), c.out) << c.in;
  EXPECT_FALSE(is_valid_utf8("\xE2\x82"));
  EXPECT_TRUE(is_valid_utf8("€ ok"));
}

std::string encode(char32_t cp) {
  std::string out;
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
  return out;
}

// Feeds `stream` to a fresh decoder cut at random points (runs of single
// bytes included) and answers the concatenated output.
std::string decode_split(const std::string& stream, std::mt19937& rng) {
  Utf8StreamDecoder decoder;
  std::string out;
  std::size_t at = 0;
  while (at < stream.size()) {
    const std::size_t max_cut = rng() % 4 == 0 ? 1 : 9;
    const std::size_t n = std::min<std::size_t>(1 + rng() % max_cut, stream.size() - at);
    out += decoder.decode(std::string_view(stream).substr(at, n));
    EXPECT_LE(decoder.pending(), 3u);
    at += n;
  }
  return out + decoder.finish();
}

TEST(PtyText, ValidStreamSplitAnywhereDecodesToItself) {
  std::mt19937 rng(20261215);
  // Code points of every encoded length, the edges of each range included.
  const std::vector<std::pair<char32_t, char32_t>> ranges = {
      {0x00, 0x7F}, {0x80, 0x7FF}, {0x800, 0xD7FF}, {0xE000, 0xFFFF}, {0x10000, 0x10FFFF}};
  for (int round = 0; round < 2000; ++round) {
    std::string stream;
    const int length = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < length; ++i) {
      const auto& [lo, hi] = ranges[rng() % ranges.size()];
      const char32_t edges[] = {lo, hi, static_cast<char32_t>(lo + rng() % (hi - lo + 1))};
      stream += encode(edges[rng() % 3]);
    }
    ASSERT_TRUE(is_valid_utf8(stream));
    ASSERT_EQ(decode_split(stream, rng), stream) << "round " << round;
  }
  // The stream the fault was seen on: 100,000 "中" read in 4096-byte chunks.
  std::string han;
  for (int i = 0; i < 100000; ++i) han += "中";
  Utf8StreamDecoder decoder;
  std::string out;
  for (std::size_t at = 0; at < han.size(); at += 4096) out += decoder.decode(std::string_view(han).substr(at, 4096));
  EXPECT_EQ(out + decoder.finish(), han);
}

TEST(PtyText, AnyStreamSplitAnywhereDecodesLikeTheWhole) {
  std::mt19937 rng(7);
  // Bytes drawn mostly from the ones that start, continue or break sequences.
  const unsigned char interesting[] = {'a', 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2,
                                       0xDF, 0xE0, 0xE2, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  for (int round = 0; round < 5000; ++round) {
    std::string stream;
    const int length = static_cast<int>(rng() % 24);
    for (int i = 0; i < length; ++i) stream += static_cast<char>(interesting[rng() % sizeof interesting]);
    ASSERT_EQ(decode_split(stream, rng), decode_utf8_lossy(stream)) << "round " << round;
  }
  // A lead byte held back and then broken by the next chunk, and one left
  // incomplete at the end of the stream.
  Utf8StreamDecoder decoder;
  EXPECT_EQ(decoder.decode("ok \xE4\xB8"), "ok ");
  EXPECT_EQ(decoder.pending(), 2u);
  EXPECT_EQ(decoder.decode("x\xF0\x9F"), R + "x");
  EXPECT_EQ(decoder.finish(), R);
  EXPECT_EQ(decoder.finish(), "");
}

TEST(PtyText, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_unicode_space(" \t\r\n/tmp/x \u00a0\u3000\u2029"), "/tmp/x");
  EXPECT_EQ(trim_unicode_space("\u2003 "), "");
  EXPECT_EQ(trim_unicode_space("/a b/"), "/a b/");
  // U+200B is not white space; neither are the bytes of a cut character.
  EXPECT_EQ(trim_unicode_space("\u200b/x\u200b"), "\u200b/x\u200b");
  EXPECT_EQ(trim_unicode_space("/x\xE3\x80"), "/x\xE3\x80");
}

}  // namespace
}  // namespace tavro::pty_detail
