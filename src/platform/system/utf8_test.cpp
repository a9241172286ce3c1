#include "platform/system/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Utf8, DecodesCharactersAndTakesBadBytesOneByOne) {
  struct Case {
    std::string text;
    char32_t ch;  // of the first character, when valid
    std::size_t length;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"A", U'A', 1, true},
      {"\x1b", 0x1B, 1, true},
      {"\xc3\xa9", U'\u00E9', 2, true},
      {"\xe2\x95\x90", U'\u2550', 3, true},
      {"\xf0\x9f\x98\x80", U'\U0001F600', 4, true},
      {"\xc2\x9b", 0x9B, 2, true},  // a C1 control is a character
      {"\x80", 0, 1, false},          // a stray continuation byte
      {"\xc0\xaf", 0, 1, false},      // an overlong form
      {"\xe0\x80\xaf", 0, 1, false},  // an overlong form of three bytes
      {"\xed\xa0\x80", 0, 1, false},  // a surrogate
      {"\xf4\x90\x80\x80", 0, 1, false},  // past U+10FFFF
      {"\xf5\x80\x80\x80", 0, 1, false},  // a byte that begins nothing
      {"\xe2\x95", 0, 1, false},          // cut short at the end
      {"\xe2\x41\x41", 0, 1, false},      // cut short by ASCII
      {"\xff", 0, 1, false},
  };
  for (const Case& c : cases) {
    const dos::Utf8Char got = dos::decode_utf8(c.text, 0);
    EXPECT_EQ(got.valid, c.valid) << c.text;
    EXPECT_EQ(got.length, c.length) << c.text;
    if (c.valid) {
      EXPECT_EQ(got.ch, c.ch) << c.text;
    }
  }
}

}  // namespace
