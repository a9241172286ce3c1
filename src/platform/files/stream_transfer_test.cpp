// The transfers of a stream to storage: writeback and the flush in the
// background.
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

class StreamTransfer : public ScratchTree {};

// Writeback covers, once each and in order, the whole 64 KiB pieces the
// file has taken, never the bytes still buffered, and a flush in the
// background follows the first 16 MiB. Failing to start the writeback
// changes nothing the stream reports; a failed flush is reported by the
// next fsync or, without one, by fclose.
TEST_F(StreamTransfer, WritebackStartsOnlyWhatTheFileHasTaken) {
  struct Case {
    const char* name;
    bool writeback_fails;
    bool flush_fails;
    bool fsync_first;
  };
  const std::string bytes = numbered_bytes(18 * kMiB + 100);
  for (const Case& c : std::vector<Case>{
           {"as asked", false, false, true},
           {"writeback cannot start", true, false, true},
           {"the flush fails", false, true, true},
           {"the flush fails, closed without fsync", false, true, false}}) {
    SCOPED_TRACE(c.name);
    FaultyOs os;
    os.fail_writeback = c.writeback_fails;
    os.fail_fdatasync = c.flush_fails;
    set_os(&os);
    FilePtr out = fopen("C:\\BIG.BIN", "wb");
    ASSERT_NE(out, nullptr);
    fwriteback(out.get());  // nothing taken yet
    for (std::size_t at = 0; at < bytes.size(); at += 700000) {
      const std::size_t n = std::min<std::size_t>(700000, bytes.size() - at);
      EXPECT_EQ(fwrite(bytes.data() + at, n, out.get()), n);
      fwriteback(out.get());
    }
    off_t next = 0;
    for (const FaultyOs::Writeback& call : os.writebacks) {
      EXPECT_EQ(call.offset, next);
      EXPECT_GT(call.n, 0);
      next = call.offset + call.n;
      EXPECT_EQ(next % static_cast<off_t>(kBuffer), 0);
      EXPECT_LE(next, call.file_size);
    }
    EXPECT_EQ(next, static_cast<off_t>(18 * kMiB));
    EXPECT_LT(std::filesystem::file_size(path("BIG.BIN")), bytes.size())
        << "the last piece waits in the buffer";
    EXPECT_FALSE(ferror(out.get()));
    if (c.fsync_first) {
      EXPECT_EQ(fsync(out.get()), c.flush_fails ? -1 : 0);
    }
    EXPECT_EQ(fclose(std::move(out)),
              c.flush_fails && !c.fsync_first ? EOF : 0);
    EXPECT_GE(os.fdatasyncs.load(), 1);  // fsync and fclose wait for the helper
    set_os(nullptr);
    FilePtr in = fopen("C:\\BIG.BIN", "rb");
    ASSERT_NE(in, nullptr);
    std::string back(bytes.size() + 1, '\0');
    back.resize(fread(back.data(), back.size(), in.get()));
    EXPECT_TRUE(back == bytes);
  }
}

}  // namespace
}  // namespace dos
