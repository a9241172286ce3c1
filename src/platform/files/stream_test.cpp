/*
 * Checks the stream calls against real files in a scratch tree: a test writes or reads through a
 * stream by a DOS path and compares the outcome with the host's file under path(). One fixture
 * supplies whole-file helpers; the one derived from it puts a FaultyOs beneath the streams, so
 * that room runs out, calls come back short or interrupted, and reads or closes fail. Faults are
 * fields set in mid-test, so their place relative to fopen decides which call meets them. Large
 * transfers are held to the results of byte-at-a-time ones.
 */
#include "platform/files/stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/faulty_os.h"
#include "support/numbered_bytes.h"
#include "support/scratch_tree.h"

namespace dos {
namespace {

// Has to equal the stream's own buffer size: the edge cases one byte either side of it and the
// expected call sizes and counts are built from it.
constexpr std::size_t kBuffer = 64 * 1024;

class Stream : public ScratchTree {
 protected:
  // Writes `text` through a stream opened in `mode`, then closes it.
  void write_through(const char* path, const char* mode,
                     const std::string& text) {
    FilePtr f = fopen(path, mode);
    // A failed ASSERT leaves only this helper; the calling test goes on to its own checks.
    ASSERT_NE(f, nullptr) << path << " " << mode;
    EXPECT_EQ(fwrite(text.data(), text.size(), f.get()), text.size());
    EXPECT_EQ(fclose(std::move(f)), 0);
  }

  // Returns a value, so it cannot use ASSERT: a failed open is recorded and gives an empty string
  // instead.
  std::string read_through(const char* path) {
    FilePtr f = fopen(path, "rb");
    EXPECT_NE(f, nullptr) << path;
    if (!f) return {};
    std::string out;
    // The result stays an int until it has been compared with EOF, so a byte 0xFF does not end the
    // loop.
    for (int c = fgetc(f.get()); c != EOF; c = fgetc(f.get())) {
      out.push_back(static_cast<char>(c));
    }
    // EOF alone could also mean a read error, so both indications are looked at.
    EXPECT_TRUE(feof(f.get()));
    EXPECT_FALSE(ferror(f.get()));
    return out;
  }
};

TEST_F(Stream, TextModeWritesCarriageReturnBeforeEachLineFeed) {
  // The line feed that already follows a carriage return gets another one: the writer does not
  // look at the byte before it.
  write_through("C:\\START.LSP", "wt", "(a)\n\n(b)\r\n");
  EXPECT_EQ(file_bytes(path("START.LSP")), "(a)\r\n\r\n(b)\r\r\n");

  // Across the buffer's end too.
  const std::string lines(100000, '\n');
  // Doubled to 200000 bytes, the lines overrun a 65536-byte buffer three times.
  write_through("C:\\MANY.TXT", "wt", lines);
  std::string expected;
  for (int i = 0; i < 100000; ++i) expected += "\r\n";
  EXPECT_EQ(file_bytes(path("MANY.TXT")), expected);
}

TEST_F(Stream, BinaryModeKeepsEveryByte) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  // The length is given because the literal holds a zero byte, where the string would otherwise
  // end. The 0x1A bytes, in the middle and last, must not be taken for the end of the file.
  bytes += std::string("\x1A\0\n\r\x1A", 5);
  write_through("C:\\Copy.Bin", "wb", bytes);
  EXPECT_EQ(file_bytes(path("Copy.Bin")), bytes);  // created with its spelling
  // The name is found whatever its case, though the file keeps the spelling it was created with.
  EXPECT_EQ(read_through("C:\\COPY.BIN"), bytes);
}

TEST_F(Stream, EndOfFileAfterTheLastByte) {
  put_file(path("AB"), "ab");
  FilePtr f = fopen("C:\\ab", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(fgetc(f.get()), 'a');
  EXPECT_EQ(fgetc(f.get()), 'b');
  // Reading the last byte does not set the indication; only a read that finds nothing more does.
  EXPECT_FALSE(feof(f.get()));
  EXPECT_EQ(fgetc(f.get()), EOF);
  EXPECT_TRUE(feof(f.get()));
  EXPECT_FALSE(ferror(f.get()));
  EXPECT_EQ(fgetc(f.get()), EOF);
  // A successful seek takes the end-of-file indication away again.
  EXPECT_EQ(fseek(f.get(), 0, SEEK_SET), 0);
  EXPECT_FALSE(feof(f.get()));
  char buf[4];
  // Asking for four bytes where two are left gives a short count, and meeting the end sets the
  // indication in the same call.
  EXPECT_EQ(fread(buf, sizeof buf, f.get()), 2u);
  EXPECT_TRUE(feof(f.get()));
}

TEST_F(Stream, WritingEmptiesAnExistingFile) {
  put_file(path("OLD.TXT"), "old contents");
  // The new text is shorter than the old, so any bytes not emptied on opening would show behind
  // it.
  write_through("C:\\old.txt", "wb", "new");
  EXPECT_EQ(file_bytes(path("OLD.TXT")), "new");
}

TEST_F(Stream, UpdateOpensOnlyAnExistingFile) {
  EXPECT_EQ(fopen("C:\\MISSING.LSP", "r+t"), nullptr);
  // The refused open must not have left an empty file: an update mode has no `empties`, so open_in
  // never goes on to create one.
  EXPECT_NE(::access(path("MISSING.LSP").c_str(), F_OK), 0);
}

TEST_F(Stream, UpdateReplacesATrailingEndOfFileMark) {
  put_file(path("ACAD.LSP"), std::string("(x)\x1A", 4));
  FilePtr f = fopen("C:\\ACAD.LSP", "r+t");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(filelength(f.get()), 4);
  ASSERT_EQ(fseek(f.get(), -1, SEEK_END), 0);
  // The mark comes back as an ordinary byte in text mode too, and reading it moves the position
  // from 3 to 4, hence the step back before the write.
  EXPECT_EQ(fgetc(f.get()), 0x1A);
  ASSERT_EQ(fseek(f.get(), -1, SEEK_CUR), 0);
  // The count is of the caller's bytes, 4, while 5 reach the file with the added carriage return:
  // 3 kept and 5 written make the length of 8, seen before the stream is closed.
  EXPECT_EQ(fwrite("\n(y)", 4, f.get()), 4u);
  EXPECT_EQ(filelength(f.get()), 8);
  EXPECT_EQ(fclose(std::move(f)), 0);
  EXPECT_EQ(file_bytes(path("ACAD.LSP")), "(x)\r\n(y)");
}

TEST_F(Stream, ReadingThenWritingContinuesAtTheReadPosition) {
  put_file(path("F"), "abcdef");
  FilePtr f = fopen("C:\\F", "r+t");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(fgetc(f.get()), 'a');
  // No seek stands between the read and the write, which standard C would ask for. The write must
  // land at offset 1, just after the byte handed out, however far the stream has read ahead; the
  // next read then gives offset 2.
  EXPECT_EQ(fputc('X', f.get()), 'X');
  EXPECT_EQ(fgetc(f.get()), 'c');
  EXPECT_EQ(fclose(std::move(f)), 0);
  EXPECT_EQ(file_bytes(path("F")), "aXcdef");
}

TEST_F(Stream, ChsizeSetsTheLength) {
  put_file(path("F"), "abcdef");
  FilePtr f = fopen("C:\\F", "r+t");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(chsize(f.get(), 2), 0);
  EXPECT_EQ(filelength(f.get()), 2);
  EXPECT_EQ(fclose(std::move(f)), 0);
  EXPECT_EQ(file_bytes(path("F")), "ab");
}

TEST_F(Stream, OpensOnlyRegularFilesAndWritesThroughNoLink) {
  put_file(path("TARGET"), "keep");
  put_dir(path("DIR"));
  ASSERT_EQ(symlink("TARGET", path("LINK").c_str()), 0);
  ASSERT_EQ(mkfifo(path("PIPE").c_str(), 0666), 0);
  struct Case {
    const char* path;
    const char* mode;
  };
  // Each would block or write through the link if it were opened so.
  for (const Case& c : std::vector<Case>{{"C:\\PIPE", "rb"},
                                         {"C:\\PIPE", "wb"},
                                         {"C:\\PIPE", "wt"},
                                         {"C:\\PIPE", "r+t"},
                                         {"C:\\LINK", "rb"},
                                         {"C:\\LINK", "wb"},
                                         {"C:\\LINK", "wt"},
                                         {"C:\\LINK", "r+t"},
                                         {"C:\\DIR", "rb"},
                                         {"C:\\DIR", "wb"},
                                         {"C:\\TARGET", "r"},
                                         {"C:\\TARGET", "w"},
                                         {"D:\\TARGET", "rb"},
                                         {"TARGET", "rb"}}) {
    // The entries on TARGET itself name a regular file and fail for another reason: "r" and "w"
    // are not among the modes parse_mode takes, and the last two paths do not start at C:.
    EXPECT_EQ(fopen(c.path, c.mode), nullptr) << c.path << " " << c.mode;
  }
  // Neither the writing modes on LINK nor the refused "w" may have emptied the file.
  EXPECT_EQ(file_bytes(path("TARGET")), "keep");
}

TEST_F(Stream, WrongDirectionSetsTheErrorIndication) {
  put_file(path("F"), "abc");
  FilePtr in = fopen("C:\\F", "rb");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(fputc('x', in.get()), EOF);
  EXPECT_TRUE(ferror(in.get()));
  FilePtr out = fopen("C:\\G", "wb");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(fgetc(out.get()), EOF);
  EXPECT_TRUE(ferror(out.get()));
  // EOF was returned for the wrong direction, not for an end of file, and the two must stay apart.
  EXPECT_FALSE(feof(out.get()));
}

class StreamFaults : public Stream {
 protected:
  void SetUp() override {
    Stream::SetUp();
    // From here the streams' system calls go to faulty_, and a test brings on a fault by setting
    // one of its fields.
    set_os(&faulty_);
  }
  FaultyOs faulty_;
};

TEST_F(StreamFaults, FailedWriteKeepsWhatWasWrittenAndIsReported) {
  faulty_.room = 5;
  FilePtr f = fopen("C:\\FULL", "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(fwrite("0123456789", 10, f.get()), 10u);  // buffered so far
  EXPECT_FALSE(ferror(f.get()));
  // The flush gets five bytes into the file and fails on the rest, which is the first the caller
  // hears of it.
  EXPECT_EQ(fsync(f.get()), -1);
  EXPECT_TRUE(ferror(f.get()));
  EXPECT_EQ(file_bytes(path("FULL")), "01234");
  // No more bytes are taken behind the gap.
  faulty_.room = -1;
  // There is room again, but a byte written now would follow "01234" directly, with "56789"
  // missing between them. The failure therefore lasts, through to fclose.
  EXPECT_EQ(fputc('x', f.get()), EOF);
  EXPECT_EQ(fsync(f.get()), -1);
  EXPECT_EQ(file_bytes(path("FULL")), "01234");
  EXPECT_EQ(fclose(std::move(f)), EOF);
}

TEST_F(StreamFaults, FcloseReportsAFailedFlush) {
  faulty_.room = 3;
  FilePtr f = fopen("C:\\FULL", "wt");
  ASSERT_NE(f, nullptr);
  // The four bytes become six in the file, and room counts those: three hold "a\r\n". All four are
  // taken here because nothing has been flushed yet.
  EXPECT_EQ(fwrite("a\nb\n", 4, f.get()), 4u);
  EXPECT_EQ(fclose(std::move(f)), EOF);
  EXPECT_EQ(file_bytes(path("FULL")), "a\r\n");
}

TEST_F(StreamFaults, ShortAndInterruptedWritesAreContinued) {
  // At three bytes a call, the 47 bytes of text need at least 16 writes.
  faulty_.max_chunk = 3;
  faulty_.interrupts = 2;
  const std::string text = "interrupted, then written three bytes at a time";
  write_through("C:\\F", "wb", text);
  EXPECT_EQ(file_bytes(path("F")), text);
}

TEST_F(StreamFaults, InterruptedReadIsRetried) {
  put_file(path("F"), "xy");
  FilePtr f = fopen("C:\\F", "rb");
  ASSERT_NE(f, nullptr);
  // Set once the file is open, so that the interruptions fall on the read.
  faulty_.interrupts = 3;
  EXPECT_EQ(fgetc(f.get()), 'x');
  EXPECT_FALSE(ferror(f.get()));
}

TEST_F(StreamFaults, ReadErrorSetsTheErrorIndication) {
  put_file(path("F"), "xy");
  FilePtr f = fopen("C:\\F", "rb");
  ASSERT_NE(f, nullptr);
  faulty_.fail_reads_from = 1;
  EXPECT_EQ(fgetc(f.get()), EOF);
  EXPECT_TRUE(ferror(f.get()));
  EXPECT_FALSE(feof(f.get()));
}

// A large write that fails shows where the same bytes written one at a
// time fail: the same count taken, the same bytes in the file.
TEST_F(StreamFaults, LargeWriteFailsWhereByteAtATimeFails) {
  // Each room is smaller than kSize, so every case fails by the time of fclose. The room of kSize
  // - 4 is 1048575, one byte short of sixteen buffers, so the failure falls on the last byte of
  // the last full one.
  struct Case {
    long long room;
    std::size_t before;  // bytes already buffered
  };
  constexpr std::size_t kSize = (1 << 20) + 3;
  const std::string bytes = numbered_bytes(kSize);
  for (const Case& c : std::vector<Case>{{0, 0},
                                         {5, 0},
                                         {kBuffer - 1, 0},
                                         {kBuffer, 0},
                                         {kBuffer + 1, 0},
                                         {200000, 0},
                                         {kSize - 4, 0},
                                         {0, 100},
                                         {kBuffer, 100},
                                         {300000, kBuffer}}) {
    SCOPED_TRACE("room " + std::to_string(c.room) + ", " +
                 std::to_string(c.before) + " buffered");
    faulty_.room = c.room;
    FilePtr big = fopen("C:\\BIG.BIN", "wb");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(fwrite(bytes.data(), c.before, big.get()), c.before);
    const std::size_t big_taken =
        c.before + fwrite(bytes.data() + c.before, kSize - c.before, big.get());
    // Asked before fclose, which takes the stream away.
    const bool big_failed = ferror(big.get()) != 0;
    EXPECT_EQ(fclose(std::move(big)), EOF);

    // Set again, so that both streams meet the same limit.
    faulty_.room = c.room;
    FilePtr bytewise = fopen("C:\\BYTES.BIN", "wb");
    ASSERT_NE(bytewise, nullptr);
    std::size_t taken = 0;
    while (taken < kSize && fputc(static_cast<unsigned char>(bytes[taken]),
                                  bytewise.get()) != EOF) {
      ++taken;
    }
    EXPECT_EQ(big_failed, ferror(bytewise.get()) != 0);
    EXPECT_EQ(fclose(std::move(bytewise)), EOF);

    EXPECT_EQ(big_taken, taken);
    // The room is used to its last byte: a write that only partly fits still leaves the part that
    // does.
    EXPECT_EQ(file_bytes(path("BIG.BIN")).size(), static_cast<std::size_t>(c.room));
    EXPECT_TRUE(file_bytes(path("BIG.BIN")) == file_bytes(path("BYTES.BIN")));
  }
}

TEST_F(StreamFaults, LargeTransfersContinueShortAndInterruptedCalls) {
  const std::string bytes = numbered_bytes(5 * kBuffer + 11);
  // A full buffer of 65536 bytes then takes 66 calls, each going on where the last one stopped.
  faulty_.max_chunk = 1000;
  faulty_.interrupts = 3;
  write_through("C:\\BIG.BIN", "wb", bytes);
  EXPECT_TRUE(file_bytes(path("BIG.BIN")) == bytes);
  faulty_.interrupts = 2;
  FilePtr in = fopen("C:\\BIG.BIN", "rb");
  ASSERT_NE(in, nullptr);
  std::string back(bytes.size(), '\0');
  EXPECT_EQ(fread(back.data(), back.size(), in.get()), bytes.size());
  EXPECT_TRUE(back == bytes);
  EXPECT_FALSE(ferror(in.get()));
}

TEST_F(StreamFaults, LargeReadStopsAtAReadError) {
  put_file(path("BIG.BIN"), numbered_bytes(1 << 20));
  FilePtr in = fopen("C:\\BIG.BIN", "rb");
  ASSERT_NE(in, nullptr);
  // Reads are counted from 1, so three buffers arrive and the fourth read fails; fread still
  // returns the bytes it got before the error.
  faulty_.fail_reads_from = 4;
  std::string back(1 << 20, '\0');
  EXPECT_EQ(fread(back.data(), back.size(), in.get()), 3 * kBuffer);
  EXPECT_TRUE(ferror(in.get()));
  EXPECT_FALSE(feof(in.get()));
}

TEST_F(StreamFaults, FsyncFlushesAndSyncs) {
  FilePtr f = fopen("C:\\F", "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(fputc('z', f.get()), 'z');
  EXPECT_EQ(fsync(f.get()), 0);
  EXPECT_EQ(faulty_.fsyncs, 1);
  // Looked at before fclose, so only the flush in fsync can have put the byte there.
  EXPECT_EQ(file_bytes(path("F")), "z");
  EXPECT_EQ(fclose(std::move(f)), 0);
}

TEST_F(StreamFaults, FcloseReportsAFailedClose) {
  FilePtr f = fopen("C:\\F", "wb");
  ASSERT_NE(f, nullptr);
  // Set after fopen, so that the close that fails is the file's own. Nothing is buffered, so EOF
  // can come only from that close.
  faulty_.fail_close_call = 1;
  EXPECT_EQ(fclose(std::move(f)), EOF);
}

// Large binary transfers, with and without bytes already buffered before
// them, leave the file and the positions as byte-at-a-time ones.
TEST_F(Stream, LargeBinaryTransfersKeepBytesAndPositions) {
  // The pairs put the large call on an empty, a partly filled and a full buffer: 1 and kBuffer - 1
  // fill it exactly, and kBuffer leaves no space at all.
  struct Case {
    std::size_t before;  // bytes written (and read) a byte at a time first
    std::size_t size;    // then in one call
  };
  for (const Case& c : std::vector<Case>{{0, kBuffer - 1},
                                         {0, kBuffer},
                                         {0, kBuffer + 1},
                                         {0, 3 * kBuffer},
                                         {0, (1 << 20) + 5},
                                         {1, kBuffer - 1},
                                         {100, kBuffer},
                                         {100, 3 * kBuffer + 7},
                                         {kBuffer, 2 * kBuffer},
                                         {kBuffer - 1, 1}}) {
    SCOPED_TRACE(std::to_string(c.before) + " then " + std::to_string(c.size));
    const std::string bytes = numbered_bytes(c.before + c.size);
    FilePtr out = fopen("C:\\BIG.BIN", "wb");
    ASSERT_NE(out, nullptr);
    for (std::size_t i = 0; i < c.before; ++i) {
      ASSERT_EQ(fputc(static_cast<unsigned char>(bytes[i]), out.get()),
                static_cast<unsigned char>(bytes[i]));
    }
    EXPECT_EQ(fwrite(bytes.data() + c.before, c.size, out.get()), c.size);
    // The length includes bytes the stream has not yet written out.
    EXPECT_EQ(filelength(out.get()), static_cast<long long>(bytes.size()));
    EXPECT_EQ(fclose(std::move(out)), 0);
    EXPECT_TRUE(file_bytes(path("BIG.BIN")) == bytes);

    FilePtr in = fopen("C:\\BIG.BIN", "rb");
    ASSERT_NE(in, nullptr);
    for (std::size_t i = 0; i < c.before; ++i) {
      ASSERT_EQ(fgetc(in.get()), static_cast<unsigned char>(bytes[i]));
    }
    // Ten bytes more than are left, so that the read also meets the end and sets feof.
    std::string back(c.size + 10, '\0');
    EXPECT_EQ(fread(back.data(), back.size(), in.get()), c.size);
    back.resize(c.size);
    EXPECT_TRUE(back == bytes.substr(c.before));
    EXPECT_TRUE(feof(in.get()));
    EXPECT_FALSE(ferror(in.get()));
  }
}

// A large transfer makes the same calls as a buffered one, each a buffer's
// worth, but from and into the caller's memory: nothing is copied through
// the stream's buffer but the last piece of a write, kept for the next.
TEST_F(Stream, LargeBinaryTransfersGoStraightBetweenFileAndCaller) {
  constexpr std::size_t kSize = 1 << 20;
  const std::string bytes = numbered_bytes(kSize);
  // Declared before the streams, so it outlives them and any close they still make.
  FaultyOs recording;
  recording.record_calls = true;
  set_os(&recording);
  FilePtr out = fopen("C:\\BIG.BIN", "wb");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(fwrite(bytes.data(), kSize, out.get()), kSize);
  // Of the 16 buffers in 1 MiB, 15 are written at once and the last waits for fclose.
  ASSERT_EQ(recording.writes.size(), kSize / kBuffer - 1);
  for (std::size_t i = 0; i < recording.writes.size(); ++i) {
    // The address handed to the system call lies in the caller's own memory, which shows that the
    // bytes were not copied first.
    EXPECT_EQ(recording.writes[i].at, bytes.data() + i * kBuffer) << i;
    EXPECT_EQ(recording.writes[i].size, kBuffer) << i;
  }
  EXPECT_EQ(fclose(std::move(out)), 0);
  ASSERT_EQ(recording.writes.size(), kSize / kBuffer);
  // Only the size is checked: this piece comes from the stream's buffer, not from `bytes`.
  EXPECT_EQ(recording.writes.back().size, kBuffer);

  FilePtr in = fopen("C:\\BIG.BIN", "rb");
  ASSERT_NE(in, nullptr);
  std::string back(kSize, '\0');
  EXPECT_EQ(fread(back.data(), kSize, in.get()), kSize);
  // No seventeenth read looks for the end, since the count asked for is already met.
  ASSERT_EQ(recording.reads.size(), kSize / kBuffer);
  for (std::size_t i = 0; i < recording.reads.size(); ++i) {
    EXPECT_EQ(recording.reads[i].at, back.data() + i * kBuffer) << i;
    EXPECT_EQ(recording.reads[i].size, kBuffer) << i;
  }
  EXPECT_TRUE(back == bytes);
}

// What a scan was handed, and a visitor that stops once `stop` bytes in
// all were handed (taking all of them), or never.
}  // namespace
}  // namespace dos
