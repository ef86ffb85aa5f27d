#include <gtest/gtest.h>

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
