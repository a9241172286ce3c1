// Fuzz target: the marker search's block scan against the byte-at-a-time
// scan of the DOS program.
//
// Input: one byte giving the marker's length (1 to 32), the marker, then the
// file's bytes. The file is fed to MarkerScan in several splittings drawn
// from the input itself (byte by byte, whole, empty blocks, random sizes);
// each must find the marker at the same offset as the reference, so the
// bytes read after it are the same, or find it in none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <optional>
#include <random>
#include <string_view>

#include "hook/marker_scan.h"

namespace {

// The restart rule as the DOS program ran it: on a mismatch the index goes
// back to 0 and the breaking byte is not compared again.
std::optional<std::size_t> reference(std::string_view file,
                                     std::string_view marker) {
  std::size_t index = 0;
  for (std::size_t i = 0; i < file.size(); ++i) {
    if (file[i] == marker[index]) {
      ++index;
      if (index == marker.size()) return i + 1;
    } else {
      index = 0;
    }
  }
  return std::nullopt;
}

// Block sizes for one splitting; 0 stands for an empty block.
std::size_t next_block(int splitting, std::minstd_rand* random,
                       std::size_t left) {
  switch (splitting) {
    case 0:
      return 1;
    case 1:
      return left;
    case 2:
      return (*random)() % 3 == 0 ? 0 : 1 + (*random)() % 4;
    default:
      return (*random)() % (left + 1);
  }
}

std::optional<std::size_t> in_blocks(std::string_view file,
                                     std::string_view marker, int splitting,
                                     std::minstd_rand* random) {
  setupkit::MarkerScan scan(marker);
  const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
  std::size_t start = 0;
  int empty_in_a_row = 0;
  while (start < file.size()) {
    std::size_t n = next_block(splitting, random, file.size() - start);
    if (n > file.size() - start) n = file.size() - start;
    // Empty blocks are fed too, but the scan must move on.
    if (n == 0 && ++empty_in_a_row > 3) n = 1;
    if (n > 0) empty_in_a_row = 0;
    const std::size_t end = scan.feed(bytes + start, n);
    if (end != setupkit::MarkerScan::kNotFound) {
      if (end > n) {
        std::fprintf(stderr, "offset %zu past a block of %zu\n", end, n);
        std::abort();
      }
      return start + end;
    }
    start += n;
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 2) return 0;
  std::size_t marker_length = 1 + data[0] % 32;
  if (marker_length > size - 1) marker_length = size - 1;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view marker = input.substr(1, marker_length);
  const std::string_view file = input.substr(1 + marker_length);

  const std::optional<std::size_t> expected = reference(file, marker);
  std::seed_seq seed(input.begin(), input.end());
  std::minstd_rand random(seed);
  for (int splitting = 0; splitting < 6; ++splitting) {
    const std::optional<std::size_t> got =
        in_blocks(file, marker, splitting, &random);
    if (got != expected) {
      std::fprintf(stderr,
                   "splitting %d: marker of %zu bytes in %zu bytes: found at "
                   "%zd, the byte-at-a-time scan at %zd\n",
                   splitting, marker.size(), file.size(),
                   got ? static_cast<std::ptrdiff_t>(*got) : -1,
                   expected ? static_cast<std::ptrdiff_t>(*expected) : -1);
      std::abort();
    }
  }
  return 0;
}
