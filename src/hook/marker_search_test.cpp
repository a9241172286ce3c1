/*
 * Runs the marker search on real files in a scratch tree and checks both ways it can end: by
 * returning, with the output buffer as evidence, or by ending the program, with the exit status
 * and the message on the screen as evidence. The fixture's search writes the file, fills the
 * buffer with a known byte and calls read_after_marker through exit_status_of. Read failures are
 * injected by putting a FaultyOs beneath the file layer.
 */
#include "hook/marker_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/console/console.h"
#include "platform/files/stream.h"
#include "platform/system/failure.h"
#include "screen/screen.h"
#include "support/faulty_os.h"
#include "support/messages.h"
#include "support/scratch_tree.h"

namespace setupkit {

namespace {

constexpr char kPath[] = "C:\\ACAD\\ACAD.LSP";
// Fills the buffer before a search. No test file holds this byte, so finding it afterwards proves
// that nothing was written.
constexpr char kUntouched = '\x7f';

// read_after_marker on the file `path` opened for reading.
void search_file(const char* marker, char* out, std::uint16_t count,
                 const char* path) {
  // Binary mode keeps CR LF as two bytes, which the CR LF cases below depend on.
  dos::FilePtr file = dos::fopen(path, "rb");
  ASSERT_TRUE(file) << path;
  read_after_marker(marker, out, count, file.get());
}

class MarkerSearch : public ScratchTree {
 protected:
  void SetUp() override {
    ScratchTree::SetUp();
    put_dir(path("ACAD"));
  }

  // Runs read_after_marker on kPath holding `bytes`: the exit status (-1 when it
  // returned) and the output buffer.
  int search(const std::string& bytes, const char* marker, std::uint16_t count,
             std::string* out) {
    put_file(path("ACAD/ACAD.LSP"), bytes);
    out->assign(count, kUntouched);
    return exit_status_of([&] { search_file(marker, out->data(), count, kPath); });
  }
};

// A file is scanned in reads of 128 KiB.
constexpr std::size_t kScanRead = 128 * 1024;

TEST_F(MarkerSearch, FindsTheFirstOccurrenceThatTheForwardScanReaches) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* marker;
    std::uint16_t count;
    std::string expected;  // the buffer afterwards; kUntouched when not found
  };
  const std::string none(1, kUntouched);
  // The first two cases hold the marker and still expect nothing. In "ABABC" the third byte, A,
  // breaks the match that waits for C and is used up, so the rest, "BC", cannot start a new one.
  // In "ABXABC" it is X that breaks the match, and the A after it starts afresh.
  const Case cases[] = {
      {"ABC in AABC", "AABCx", "ABC", 1, none},
      {"ABC in ABABC", "ABABCx", "ABC", 1, none},
      {"ABC in ABXABC", "ABXABCx", "ABC", 1, "x"},
      {"at the start", "ABCd", "ABC", 1, "d"},
      {"first of two", "ABC1 ABC2", "ABC", 1, "1"},
      {"several bytes", "..ABC123", "ABC", 3, "123"},
      {"0x1A before it", "\x1a\x1a" "ABC\x1a", "ABC", 1, "\x1a"},
      {"CR LF as two bytes", "x\r\nABq", "\r\nAB", 1, "q"},
      {"LF is not CR LF", "x\r\nABq", "x\nAB", 1, none},
      {"other case", "abcd", "ABC", 1, none},
      {"empty file", "", "ABC", 1, none},
      {"tag marker", "\\\\KEYPILOT.EXE\") nil))", "KEYPILOT.EXE", 1, "\""},
      {"mention first", "; KEYPILOT.EXE\r\n\"KEYPILOT.EXE\"", "KEYPILOT.EXE", 1,
       "\r"},
  };
  for (const Case& c : cases) {
    std::string out;
    // The status is -1 even where the marker is missing: that is a normal return, not a failure.
    EXPECT_EQ(search(c.bytes, c.marker, c.count, &out), -1) << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

TEST_F(MarkerSearch, MissingBytesAfterTheMarkerEndWithCode4) {
  struct Case {
    const char* name;
    std::string bytes;
    std::uint16_t count;
  };
  const Case cases[] = {
      {"marker as the last bytes", "(princ)ABC", 1},
      {"fewer than asked for", "ABCde", 3},
  };
  for (const Case& c : cases) {
    std::string out;
    // The exit status is 1 here and for a read error alike; the message on row 3 is what tells the
    // two apart.
    EXPECT_EQ(search(c.bytes, "ABC", c.count, &out), 1) << c.name;
    EXPECT_EQ(row(3), messages::kSourceNotFound)
        << c.name;
  }
}

TEST_F(MarkerSearch, FindsTheMarkerAndWhatFollowsAcrossReadBlocks) {
  // Two reads of kScanRead, so each end of such a block is also the end of a read.
  constexpr std::size_t kBlock = 256 * 1024;
  struct Case {
    const char* name;
    std::size_t marker_at;
    std::uint16_t count;
    std::string expected;
  };
  // The offsets place "ABC123" around a boundary. At kBlock - 2 the block ends after "AB" and C
  // opens the next one; at kBlock - 3 the marker just fits and "1" comes from the next block; at
  // kBlock - 4 the block ends after "ABC1", so "23" needs another read.
  const Case cases[] = {
      {"marker split by a block end", kBlock - 2, 1, "1"},
      {"marker ending a block", kBlock - 3, 1, "1"},
      {"bytes after it split", kBlock - 4, 3, "123"},
      {"in the fifth block", 4 * kBlock + 17, 2, "12"},
      {"marker split by the first read's end", kScanRead - 2, 1, "1"},
      {"bytes after it split by a read's end", 3 * kScanRead - 4, 3, "123"},
      {"deep in a large file", (3 << 20) + 17, 2, "12"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(search(std::string(c.marker_at, 'x') + "ABC123", "ABC", c.count,
                     &out),
              -1)
        << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

TEST_F(MarkerSearch, AReadErrorIsNotAFileWithoutTheMarker) {
  struct Case {
    const char* name;
    std::string bytes;
    int good_reads;
  };
  const std::string big(300 * 1024, 'x');
  // `good_reads` is how many reads succeed before the failure. With 2 of them 256 KiB arrive, so
  // the marker after 300 KiB of filler is never reached. In the third case the marker fills the
  // last three bytes of the second read, so the scan succeeds and it is the fetch of the quote
  // that fails.
  const Case cases[] = {
      {"first read fails", "(princ)\r\n", 0},
      {"a later read fails", big + "ABC\"", 2},
      {"the read after the marker fails", std::string(2 * kScanRead - 3, 'x') +
                                              "ABC\"", 2},
      {"a read deep in a large file fails",
       std::string(3 << 20, 'x') + "ABC\"", 20},
  };
  for (const Case& c : cases) {
    put_file(path("ACAD/ACAD.LSP"), c.bytes);
    FaultyOs failing;
    failing.fail_reads_from = c.good_reads + 1;
    dos::set_os(&failing);
    char out = 0;
    EXPECT_EQ(exit_status_of([&] { search_file("ABC", &out, 1, kPath); }), 1) << c.name;
    // `failing` lives for one round of the loop, so its address must be taken back before the
    // round ends.
    dos::set_os(nullptr);
    EXPECT_EQ(row(3), messages::kFileError)
        << c.name;
  }
}

TEST_F(MarkerSearch, AFileThatCannotBeOpenedEndsTheRunOnTheInstallersScreen) {
  clear_installer_screen();
  dos::_setcursortype(dos::_NOCURSOR);
  EXPECT_EQ(exit_status_of([] {
              dos::record_failure_text("what failed");
              exit_cannot_open_input();
            }),
            1);
  EXPECT_EQ(row(2), messages::kCannotOpen);
  // The colours and the hidden cursor set up before the exit are still there after it, so the exit
  // has not reset the screen.
  EXPECT_EQ(screen().at(1, 2).fg, 14);
  EXPECT_EQ(screen().at(1, 2).bg, 1);
  EXPECT_FALSE(screen().cursor_visible());
}

}  // namespace

}  // namespace setupkit
