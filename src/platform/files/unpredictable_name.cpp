/*
 * Builds a name from the prefix and 64 random bits written as 16 hexadecimal digits, highest
 * first. The bits come from getrandom or, when that call fails, from std::random_device.
 */
#include "platform/files/unpredictable_name.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <random>

namespace dos {

std::string unpredictable_name(std::string_view prefix) {
  std::uint64_t bits = 0;
  char* at = reinterpret_cast<char*>(&bits);
  std::size_t left = sizeof bits;
  // getrandom may fill only part of the request, so the loop goes on from where it stopped.
  while (left > 0) {
    const ssize_t got = ::getrandom(at, left, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // No such call: the library's own source of randomness.
      std::random_device device;
      bits = (std::uint64_t{device()} << 32) ^ device();
      break;
    }
    at += got;
    left -= static_cast<std::size_t>(got);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string name(prefix);
  for (int shift = 60; shift >= 0; shift -= 4) {
    name.push_back(kDigits[(bits >> shift) & 0xF]);
  }
  return name;
}

}  // namespace dos
