// The marker search's scan, fed one block of a file at a time.
//
// The DOS program compared each byte read with the marker's byte at a match
// index and, on a mismatch, set the index back to 0 without comparing the
// breaking byte again. So an occurrence counts only if the scan stands at
// index 0 when its first byte comes: ABC is not found in AABC nor in ABABC,
// and is found in ABXABC. This scan keeps that rule exactly, across block
// boundaries, and jumps to the marker's first byte with memchr while no
// match is under way.
#pragma once

#include <cstddef>
#include <string_view>

namespace setupkit {

class MarkerScan {
 public:
  static constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

  // `marker` holds at least one byte and outlives the scan.
  explicit MarkerScan(std::string_view marker) : marker_(marker) {}

  // Scans the next `n` bytes of the file. The offset in `data` just past the
  // marker's last byte when the marker ends in this block, else kNotFound
  // (a partial match at the end carries over to the next block).
  std::size_t feed(const unsigned char* data, std::size_t n);

 private:
  std::string_view marker_;
  std::size_t matched_ = 0;
};

}  // namespace setupkit
