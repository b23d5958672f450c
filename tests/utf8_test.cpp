// The one rule for what a character is: each well-formed UTF-8 sequence at
// its edges, and each kind of byte run that is not one, which then splits
// into single bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files/utf8.h"

namespace {

TEST(Utf8_Characters, WellFormedSequencesWholeEverythingElseByteByByte) {
  struct Case {
    std::string text;
    std::vector<std::string> characters;
    char32_t first;  // the code Utf8_Decode gives the first character; 0 when it refuses it
  };
  const Case cases[] = {
      {"", {}, 0},
      {"a\x01", {"a", "\x01"}, U'a'},
      {"\x7F", {"\x7F"}, 0x7F},
      // The smallest and largest of each length, and both sides of the
      // surrogates.
      {"\xC2\x80", {"\xC2\x80"}, 0x80},
      {"\xDF\xBF", {"\xDF\xBF"}, 0x7FF},
      {"\xE0\xA0\x80", {"\xE0\xA0\x80"}, 0x800},
      {"\xED\x9F\xBF", {"\xED\x9F\xBF"}, 0xD7FF},
      {"\xEE\x80\x80", {"\xEE\x80\x80"}, 0xE000},
      {"\xEF\xBF\xBF", {"\xEF\xBF\xBF"}, 0xFFFF},
      {"\xF0\x90\x80\x80", {"\xF0\x90\x80\x80"}, 0x10000},
      {"\xF4\x8F\xBF\xBF", {"\xF4\x8F\xBF\xBF"}, 0x10FFFF},
      {"x\xE2\x82\xACy", {"x", "\xE2\x82\xAC", "y"}, U'x'},
      // Overlong forms.
      {"\xC0\xAF", {"\xC0", "\xAF"}, 0},
      {"\xC1\xBF", {"\xC1", "\xBF"}, 0},
      {"\xE0\x9F\xBF", {"\xE0", "\x9F", "\xBF"}, 0},
      {"\xF0\x8F\xBF\xBF", {"\xF0", "\x8F", "\xBF", "\xBF"}, 0},
      // Surrogates and values beyond U+10FFFF.
      {"\xED\xA0\x80", {"\xED", "\xA0", "\x80"}, 0},
      {"\xED\xBF\xBF", {"\xED", "\xBF", "\xBF"}, 0},
      {"\xF4\x90\x80\x80", {"\xF4", "\x90", "\x80", "\x80"}, 0},
      {"\xF5\x80\x80\x80", {"\xF5", "\x80", "\x80", "\x80"}, 0},
      // Bytes that never lead, a continuation missing or cut off by the end.
      {"\x80", {"\x80"}, 0},
      {"\xF8\x88\x80\x80\x80", {"\xF8", "\x88", "\x80", "\x80", "\x80"}, 0},
      {"\xFF\xFE", {"\xFF", "\xFE"}, 0},
      {"\xC3(", {"\xC3", "("}, 0},
      {"\xE2\x82", {"\xE2", "\x82"}, 0},
      {"\xF0\x9F\x8E", {"\xF0", "\x9F", "\x8E"}, 0},
      {"\xE2\x82\xC3\xA9", {"\xE2", "\x82", "\xC3\xA9"}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::Utf8_Characters(c.text), c.characters) << testing::PrintToString(c.text);
    if (c.text.empty()) continue;
    char32_t code = 0;
    const size_t n = platform::Utf8_Decode(c.text, 0, code);
    EXPECT_EQ(n == 0 ? 1 : n, platform::Utf8_Length(c.text, 0));
    if (c.first == 0) {
      EXPECT_EQ(n, 0u) << testing::PrintToString(c.text);
    } else {
      EXPECT_EQ(n, c.characters[0].size()) << testing::PrintToString(c.text);
      EXPECT_EQ(code, c.first) << testing::PrintToString(c.text);
    }
  }
}

}  // namespace
