/*
 * Finds a marker in data handed over block by block; matched_ carries the match index from one
 * feed to the next.
 */
#include "hook/marker_scan.h"

#include <cstring>

namespace setupkit {

std::size_t MarkerScan::feed(const unsigned char* data, std::size_t n) {
  const auto first = static_cast<unsigned char>(marker_[0]);
  std::size_t i = 0;
  while (i < n) {
    if (matched_ == 0) {
      if (data[i] != first) {
        const void* hit = std::memchr(data + i, first, n - i);
        if (hit == nullptr) return kNotFound;
        i = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) -
                                     data);
      }
      ++i;
      matched_ = 1;
    } else if (data[i++] == static_cast<unsigned char>(marker_[matched_])) {
      ++matched_;
    } else {
      // The breaking byte is already consumed here, so it cannot start a new match.
      matched_ = 0;
    }
    // matched_ keeps the marker's full length after a hit, so a scan must not be fed again.
    if (matched_ == marker_.size()) return i;
  }
  return kNotFound;
}

}  // namespace setupkit
