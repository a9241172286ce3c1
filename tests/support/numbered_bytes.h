// Test bytes that differ from one position to the next, so that a piece
// out of place shows.
#pragma once

#include <cstddef>
#include <string>

inline std::string numbered_bytes(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  }
  return bytes;
}
