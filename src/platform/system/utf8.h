// Reading UTF-8: the one decoder of the texts the installer takes in (what
// is typed, paths of this system) and writes out (the terminal, the
// diagnostic line, the report).
#pragma once

#include <cstddef>
#include <string_view>

namespace dos {

// The bytes a sequence takes that begins with `lead`: 1 for ASCII, 2 to 4
// for a lead byte, 0 for a byte that begins none (a continuation byte,
// 0xC0, 0xC1, 0xF5 and up).
constexpr std::size_t utf8_sequence_length(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
}

// The character that begins at byte `at` of `text` and the bytes it takes.
// Where no character begins (a byte that begins none, a sequence cut
// short, an overlong form, a surrogate, a value past U+10FFFF), `valid` is
// false and `length` is 1: that byte alone.
struct Utf8Char {
  char32_t ch = 0;
  std::size_t length = 1;
  bool valid = false;
};
Utf8Char decode_utf8(std::string_view text, std::size_t at);

}  // namespace dos
