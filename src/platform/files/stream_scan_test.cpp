// fscan: the bytes of a stream handed over where they lie.
#include "platform/files/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "support/faulty_os.h"
#include "support/numbered_bytes.h"
#include "support/scratch_tree.h"

namespace dos {
namespace {

constexpr std::size_t kBuffer = 64 * 1024;
constexpr std::size_t kMiB = 1 << 20;
constexpr std::size_t kScanRead = 128 * 1024;  // what a scan reads at a time

struct Visited {
  std::string bytes;
  std::vector<std::size_t> pieces;
};
ScanVisitor collect(Visited* seen, std::size_t stop = kScanOn) {
  return [seen, stop](const unsigned char* data, std::size_t n) {
    seen->pieces.push_back(n);
    const std::size_t take = std::min(n, stop - seen->bytes.size());
    seen->bytes.append(reinterpret_cast<const char*>(data), take);
    return seen->bytes.size() == stop ? take : kScanOn;
  };
}

class Scan : public ScratchTree {
 protected:
  void SetUp() override {
    ScratchTree::SetUp();
    set_os(&os_);
  }
  FaultyOs os_;
};

// Every byte once, in order, whether it comes from the buffer or from the
// scan's reads, from any position; no piece larger than a read.
TEST_F(Scan, HandsEveryByteOnceInOrder) {
  struct Case {
    std::size_t seek;    // where the scan's stream is set with fseek first
    std::size_t before;  // bytes then read with fgetc
    std::size_t size;
  };
  for (const Case& c : std::vector<Case>{{0, 0, 0},
                                         {0, 0, 1},
                                         {0, 0, kScanRead},
                                         {0, 0, kScanRead + 1},
                                         {0, 0, 2 * kMiB + 5},
                                         {0, 1, kBuffer},
                                         {0, 1, kBuffer + 1},
                                         {0, 4097, 2 * kMiB + 1},
                                         {0, kBuffer, kMiB + kBuffer},
                                         {4097, 0, 2 * kMiB + 5},
                                         {4097, 3, 2 * kMiB}}) {
    SCOPED_TRACE(std::to_string(c.seek) + ", " + std::to_string(c.before) +
                 " then " + std::to_string(c.size));
    const std::string bytes = numbered_bytes(c.size);
    put_file(path("BIG.BIN"), bytes);
    FilePtr in = fopen("C:\\BIG.BIN", "rb");
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(fseek(in.get(), static_cast<long long>(c.seek), SEEK_SET), 0);
    for (std::size_t i = 0; i < c.before; ++i) fgetc(in.get());
    Visited seen;
    fscan(in.get(), collect(&seen));
    EXPECT_TRUE(seen.bytes == bytes.substr(std::min(c.size, c.seek + c.before)));
    for (const std::size_t piece : seen.pieces) {
      EXPECT_TRUE(piece >= 1 && piece <= kScanRead) << piece;
    }
    EXPECT_TRUE(feof(in.get()));
    EXPECT_FALSE(ferror(in.get()));
  }
}

// A visitor that stops leaves the position just after the bytes it used,
// wherever they came from (the bytes after them kept as read-ahead, or
// read again); reading goes on from there.
TEST_F(Scan, StopsJustAfterTheBytesUsed) {
  struct Case {
    const char* name;
    std::size_t size;
    std::size_t before;  // bytes read with fgetc first
    std::size_t stop;
  };
  for (const Case& c : std::vector<Case>{
           {"at once", 1000, 0, 0},
           {"in the buffer", 1000, 1, 10},
           {"at the buffer's end", 200000, 1, kBuffer - 1},
           {"early in a read", 3 * kScanRead, 0, 10},
           {"late in a read", 3 * kScanRead, 0, kScanRead + kScanRead - 100},
           {"at a read's end", 3 * kScanRead, 0, 2 * kScanRead},
           {"at the file's end", 3 * kScanRead + 5, 0, 3 * kScanRead + 5}}) {
    SCOPED_TRACE(c.name);
    const std::string bytes = numbered_bytes(c.size);
    put_file(path("BIG.BIN"), bytes);
    FilePtr in = fopen("C:\\BIG.BIN", "rb");
    ASSERT_NE(in, nullptr);
    for (std::size_t i = 0; i < c.before; ++i) fgetc(in.get());
    Visited seen;
    fscan(in.get(), collect(&seen, c.stop));
    EXPECT_EQ(seen.bytes.size(), c.stop);
    EXPECT_TRUE(seen.bytes == bytes.substr(c.before, c.stop));
    std::string rest(c.size, '\0');
    rest.resize(fread(rest.data(), rest.size(), in.get()));
    EXPECT_TRUE(rest == bytes.substr(c.before + c.stop));
    EXPECT_FALSE(ferror(in.get()));
  }
}

// A scan reads the file in reads of 128 KiB, the last meeting the end, in
// every mode: a small file costs one read that finds it all and the one
// that meets the end.
TEST_F(Scan, ReadsTheFileInLargeReads) {
  struct Case {
    const char* mode;
    std::size_t size;
  };
  for (const Case& c : std::vector<Case>{{"rb", 2 * kMiB + 3},
                                         {"r+t", 2 * kMiB + 3},
                                         {"rb", 40}}) {
    SCOPED_TRACE(std::string(c.mode) + ", " + std::to_string(c.size));
    const std::string bytes = numbered_bytes(c.size);
    put_file(path("BIG.BIN"), bytes);
    os_.record_calls = true;
    os_.reads.clear();
    FilePtr in = fopen("C:\\BIG.BIN", c.mode);
    ASSERT_NE(in, nullptr);
    Visited seen;
    fscan(in.get(), collect(&seen));
    EXPECT_TRUE(seen.bytes == bytes);
    std::vector<std::size_t> asked;
    for (const FaultyOs::Call& call : os_.reads) asked.push_back(call.size);
    EXPECT_EQ(asked, std::vector<std::size_t>(c.size / kScanRead + 2, kScanRead));
    EXPECT_FALSE(ferror(in.get()));
  }
}

}  // namespace
}  // namespace dos
