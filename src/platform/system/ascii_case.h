// The letters of DOS names and drives, and the case-blind comparison of
// names: ASCII letters only, every byte from 0x80 up compares exactly, as
// DOS's upper-casing of names left them alone.
#pragma once

#include <string_view>

namespace dos {

constexpr bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

constexpr char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char ascii_upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// A drive letter's place in A to Z (either case), or -1 for no letter.
constexpr int drive_index(char letter) {
  return is_ascii_letter(letter) ? ascii_upper(letter) - 'A' : -1;
}

constexpr bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace dos
