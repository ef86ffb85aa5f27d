#include "lib/utf8_text.hpp"

#include <gtest/gtest.h>

#include "lib/json_line.hpp"

namespace tavro::utf8 {
namespace {

TEST(Utf8Text, InvalidSequencesBecomeOneReplacementEach) {
  const std::string r = "\xEF\xBF\xBD";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain 中文 🙂", "plain 中文 🙂"},
      {"cut \xE4\xB8", "cut " + r},                  // a character cut at the end
      {"\xE4\xB8x", r + "x"},                         // cut in the middle
      {"\xFF\xFE", r + r},                            // bytes that never start a character
      {"\xC0\xAF", r + r},                            // overlong
      {"\xED\xA0\x80", r + r + r},                    // a UTF-16 surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},            // past U+10FFFF
      {"\x80 lone continuation", r + " lone continuation"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(make_valid(in), out) << in;
    EXPECT_TRUE(json_line::is_valid_utf8(make_valid(in)));
  }
}

TEST(Utf8Text, BoundedCutsAtACharacterAndSaysHowLongTheWholeWas) {
  EXPECT_EQ(bounded("short", 10), "short");
  // Ten bytes would cut the fourth "中" (bytes 9..11): three whole ones remain.
  EXPECT_EQ(bounded("中中中中中", 10), "中中中\xE2\x80\xA6 (15 bytes in all)");
  // Replacements count against the bound too.
  EXPECT_EQ(bounded("ab\xFF\xFF\xFF\xFF", 4), "ab\xE2\x80\xA6 (6 bytes in all)");
  EXPECT_EQ(bounded("\xFF", 4), "\xEF\xBF\xBD");
  EXPECT_EQ(prefix("a中", 2), "a");
}

}  // namespace
}  // namespace tavro::utf8
