/*
 * Checks MarkerScan, fed in blocks, against a plain reference that walks the same bytes one at a
 * time. Random data goes through both, and the two must agree on the offset just past the marker
 * or on its absence. Two fixed cases then pin down what a partial match does when a block ends
 * inside it.
 */
#include "hook/marker_scan.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace setupkit {

namespace {

// The scan as the DOS program made it, one byte at a time: the offset just
// past the marker, or nullopt.
std::optional<std::size_t> byte_at_a_time(std::string_view data,
                                          std::string_view marker) {
  std::size_t matched = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] == marker[matched]) {
      if (++matched == marker.size()) return i + 1;
    } else {
      // The byte that breaks a match is not tried again as the marker's first byte. For "ABC" in
      // "AABC" the second A resets the count and is used up, so B and C match nothing and the
      // result is nullopt.
      matched = 0;
    }
  }
  return std::nullopt;
}

// The scan fed `data` in blocks of random sizes from `random`.
std::optional<std::size_t> in_blocks(std::string_view data,
                                     std::string_view marker,
                                     std::mt19937* random) {
  MarkerScan scan(marker);
  std::size_t start = 0;
  while (start < data.size()) {
    std::uniform_int_distribution<std::size_t> length(1, data.size() - start);
    // About half of the blocks are a single byte, so block ends often fall inside a marker.
    const std::size_t n = (*random)() % 2 ? 1 : length(*random);
    const std::size_t end = scan.feed(
        reinterpret_cast<const unsigned char*>(data.data()) + start, n);
    // feed counts from the start of its own block, so the block's start is added to compare with
    // the reference.
    if (end != MarkerScan::kNotFound) return start + end;
    start += n;
  }
  return std::nullopt;
}

TEST(MarkerScan, AgreesWithTheByteAtATimeScanAcrossBlocks) {
  struct Alphabet {
    std::string_view marker;
    std::string_view bytes;  // what random inputs are made of
  };
  const Alphabet alphabets[] = {
      {"ABC", "ABCX"},
      {"AAB", "AB"},
      {"ABAB", "ABX"},
      {"A", "AB"},
      {"KEYPILOT.EXE\"", "KEYPILOT.EX\"\\\r\n\x1a"},
  };
  // The fixed seed makes a failing input come up again on the next run.
  std::mt19937 random(20240521);
  for (const Alphabet& alphabet : alphabets) {
    for (int round = 0; round < 3000; ++round) {
      std::uniform_int_distribution<std::size_t> length(0, 60);
      std::uniform_int_distribution<std::size_t> pick(
          0, alphabet.bytes.size() - 1);
      std::string data(length(random), '\0');
      for (char& c : data) c = alphabet.bytes[pick(random)];
      ASSERT_EQ(in_blocks(data, alphabet.marker, &random),
                byte_at_a_time(data, alphabet.marker))
          << "marker " << alphabet.marker << " in " << data;
    }
  }
}

TEST(MarkerScan, KeepsAPartialMatchOverTheEndOfABlock) {
  MarkerScan scan("ABC");
  const unsigned char first[] = {'x', 'A', 'B'};
  const unsigned char second[] = {'C', 'y'};
  EXPECT_EQ(scan.feed(first, sizeof first), MarkerScan::kNotFound);
  EXPECT_EQ(scan.feed(second, sizeof second), 1u);
}

// The second block's A is compared with the awaited C, fails and is used up; B and C then meet a
// scan that waits for A.
TEST(MarkerScan, APartialMatchBrokenInTheNextBlockHidesWhatBeginsThere) {
  MarkerScan scan("ABC");
  const unsigned char first[] = {'A', 'B'};
  const unsigned char second[] = {'A', 'B', 'C'};
  EXPECT_EQ(scan.feed(first, sizeof first), MarkerScan::kNotFound);
  EXPECT_EQ(scan.feed(second, sizeof second), MarkerScan::kNotFound);
}

}  // namespace

}  // namespace setupkit
