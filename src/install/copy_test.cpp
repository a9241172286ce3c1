/*
 * Runs the copy on small trees of files and checks each run three ways: the value returned (-1
 * when done, 1 when failed), the bytes left on disk and the rows on the screen. Most tests loop
 * over a table of cases, so each turn first puts back the files and, where the display is
 * compared, a new console. Faults come from a FaultyOs tied to one file name; it is put in place
 * with set_os() just before the copy and taken out right after, so the checks that follow run
 * without it.
 */
#include "install/copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "install/progress.h"
#include "platform/console/console.h"
#include "platform/files/directory.h"
#include "support/copy_fixture.h"
#include "support/faulty_os.h"
#include "support/messages.h"
#include "support/progress_steps.h"
#include "support/scratch_tree.h"

namespace setupkit {

namespace {

TEST_F(CopyTest, CopiesEveryByteUnchanged) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string old_destination;  // what the destination held before
  };
  std::string every_value;
  // The cast keeps the low eight bits once i passes 255, so the 768 bytes run through all 256
  // values three times.
  for (int i = 0; i < 3 * 256; ++i) every_value.push_back(static_cast<char>(i));
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"line ends, end of file mark, zero, 255",
       std::string("\0\n\r\x1A\xFF\r\n\x1A\0", 9), ""},
      {"every value", every_value, ""},
      {"one short of the stream's buffer", pattern_bytes(kStreamBuffer - 1), ""},
      {"the stream's buffer", pattern_bytes(kStreamBuffer), ""},
      {"one past a block", pattern_bytes((1 << 20) + 1), ""},
      {"several blocks", pattern_bytes((3 << 20) + 7), ""},
      {"over a longer file", "short", pattern_bytes(200'000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put_file(path("SRC.BIN"), c.bytes);
    // The file of the case before would otherwise still be there, and a case would test
    // overwriting where it means a new file.
    std::remove(path("DEST.BIN").c_str());
    // An empty old_destination stands for no file at all, not for an empty one. In the last case 5
    // bytes replace 200,000, so a tail of the old file left behind would show in the comparison of
    // the bytes.
    if (!c.old_destination.empty()) put_file(path("DEST.BIN"), c.old_destination);
    EXPECT_EQ(copy("C:\\DEST.BIN", "C:\\SRC.BIN", nullptr), -1);
    EXPECT_EQ(file_bytes(path("DEST.BIN")), c.bytes);
    EXPECT_EQ(file_bytes(path("SRC.BIN")), c.bytes);
    EXPECT_EQ(screen(), dos::ScreenModel()) << "without a label nothing is drawn";
  }
}



TEST_F(CopyTest, MissingSourceLeavesNoDestination) {
  EXPECT_EQ(copy("C:\\DEST.BIN", "C:\\NONE.BIN", kLabel), 1);
  EXPECT_TRUE(shows_file_error());
  // Nothing was put under this name beforehand, so any entry found here would have been made by
  // the failed copy.
  EXPECT_NE(access(path("DEST.BIN").c_str(), F_OK), 0);
}

// The destination is refused for a different reason in each case, and the copy has to fail without
// harm to the source or to a file that a link leads to.
TEST_F(CopyTest, DestinationThatCannotBeOpened) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    bool inject;  // opening fails as for a file the user may not write
  };
  const std::vector<Case> cases = {
      {"not writable", [] {}, true},
      {"a directory", [&] { put_dir(path("DEST.BIN")); }, false},
      {"a link to another file",
       [&] {
         put_file(path("OTHER.BIN"), "other");
         // ASSERT_EQ in a lambda returns from the lambda only: after a failure here the loop still
         // goes on to the copy.
         ASSERT_EQ(symlink(path("OTHER.BIN").c_str(), path("DEST.BIN").c_str()), 0);
       },
       false},
      {"a link to the source",
       [&] {
         // Opening the destination through this link and truncating it would empty the source
         // itself, which the check of SRC.BIN after the copy would show.
         ASSERT_EQ(symlink(path("SRC.BIN").c_str(), path("DEST.BIN").c_str()), 0);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put_file(path("SRC.BIN"), "source bytes");
    c.prepare();
    FaultyOs os("DEST.BIN");
    copy_through_buffers(&os);
    // False for the directory and the links, so there the refusal has to come from what stands
    // under the name and not from an injected error.
    os.fail_open = c.inject;
    dos::set_os(&os);
    EXPECT_EQ(copy("C:\\DEST.BIN", "C:\\SRC.BIN", kLabel), 1);
    // os lives for one turn of the loop only, so the pointer to it is withdrawn before it goes out
    // of scope.
    dos::set_os(nullptr);
    EXPECT_TRUE(shows_file_error());
    EXPECT_EQ(file_bytes(path("SRC.BIN")), "source bytes");
    // Just one case makes OTHER.BIN; in the others there is nothing to compare.
    if (access(path("OTHER.BIN").c_str(), F_OK) == 0) {
      EXPECT_EQ(file_bytes(path("OTHER.BIN")), "other");
    }
    // remove_all() takes away a directory or the link itself, never the file a link points to, and
    // is content when the name does not exist.
    std::filesystem::remove_all(path("DEST.BIN"));
    std::filesystem::remove(path("OTHER.BIN"));
  }
}

// A copy that fails part way: the destination's name holds what it held
// before (here nothing), no new file is left behind, and the display shows
// the steps that a byte-at-a-time copy through the same 64 KiB stream
// buffers had drawn when it met the failure; where the kernel copies, the
// steps of the bytes it moved.
TEST_F(CopyTest, FailureLeavesTheNameAsItWasAndTheStepsDrawn) {
  struct Case {
    const char* name;
    std::size_t size;
    std::string watched;  // the file whose calls fail
    std::function<void(FaultyOs*)> fault;
    // Through the buffers, bytes count once read, even if their write then fails: a failure of the
    // first write counts 65,536, and with room for 100,000 bytes the second buffer no longer fits,
    // which counts 131,072. The size plus one stands for a source read to its end. In the kernel
    // cases the count is the bytes moved, so the same 100,000 bytes of room count as 100,000.
    std::int64_t counted;  // reads counted before the failure showed
    // Handed to expected_display() as its last argument, which the tests of a finished copy set to
    // true. Among the failures only that of closing has it, as it comes after everything else has
    // gone well.
    bool banner;
  };
  constexpr std::size_t kMiB = 1 << 20;
  const std::vector<Case> cases = {
      {"source unreadable at once", kMiB, "SRC.BIN",
       [](FaultyOs* os) { os->fail_reads_from = 1; }, 0, false},
      {"source unreadable in its third buffer", kMiB, "SRC.BIN",
       [](FaultyOs* os) { os->fail_reads_from = 3; }, 2 * kStreamBuffer, false},
      {"source unreadable in its second block", 3 * kMiB, "SRC.BIN",
       [](FaultyOs* os) { os->fail_reads_from = 20; }, 19 * kStreamBuffer,
       false},
      {"destination not writable", kMiB, "DEST.BIN",
       [](FaultyOs* os) { os->fail_write_call = 1; }, kStreamBuffer, false},
      {"destination fails at its third buffer", kMiB, "DEST.BIN",
       [](FaultyOs* os) { os->fail_write_call = 3; }, 3 * kStreamBuffer, false},
      {"disk full after 100000 bytes", kMiB, "DEST.BIN",
       [](FaultyOs* os) { os->room = 100'000; }, 2 * kStreamBuffer, false},
      {"disk full at the last bytes", 1000, "DEST.BIN",
       [](FaultyOs* os) { os->room = 0; }, 1001, false},
      {"storage fails at fsync", kMiB, "DEST.BIN",
       [](FaultyOs* os) { os->fail_fsync_call = 1; }, kMiB + 1, false},
      {"storage fails in a flush during the copy", 24 * kMiB, "DEST.BIN",
       [](FaultyOs* os) { os->fail_fdatasync = true; }, 24 * kMiB + 1, false},
      {"closing fails", kMiB, "DEST.BIN",
       [](FaultyOs* os) { os->fail_close_call = 1; }, kMiB + 1, true},
      {"kernel copy: source unreadable at once", kMiB, "SRC.BIN",
       [](FaultyOs* os) {
         os->kernel_copies = -1;
         os->fail_copy_at = 0;
       },
       0, false},
      {"kernel copy: source unreadable in its second step", 9 * kMiB + 7,
       "SRC.BIN",
       [](FaultyOs* os) {
         os->kernel_copies = -1;
         os->fail_copy_at = 5 * kMiB + 3;
       },
       5 * kMiB + 3, false},
      {"kernel copy: disk full after 100000 bytes", kMiB, "DEST.BIN",
       [](FaultyOs* os) {
         os->kernel_copies = -1;
         os->room = 100'000;
       },
       100'000, false},
      {"kernel copy: disk full in its third step", 9 * kMiB, "DEST.BIN",
       [](FaultyOs* os) {
         os->kernel_copies = -1;
         os->room = 8 * kMiB + 1;
       },
       8 * kMiB + 1, false},
      {"kernel copy refused after a step, then a read fails", 9 * kMiB,
       "SRC.BIN",
       [](FaultyOs* os) {
         // The kernel moves 9 MiB / 72 = 131,072 bytes once; then two buffers of 65,536 are read
         // before the third read fails, which makes 262,144 bytes counted.
         os->kernel_copies = 1;
         os->fail_reads_from = 3;
       },
       // The kernel's one step ends where the display's first step falls.
       9 * kMiB / 72 + 2 * kStreamBuffer, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto recorder = std::make_unique<DisplayRecorder>();
    // The console takes ownership of the recorder, so this plain pointer is valid only until the
    // next set_console().
    DisplayRecorder* shown = recorder.get();
    dos::set_console(std::make_unique<dos::Console>(std::move(recorder)));
    const std::string bytes = pattern_bytes(c.size);
    put_file(path("SRC.BIN"), bytes);
    std::remove(path("DEST.BIN").c_str());
    FaultyOs os(c.watched);
    copy_through_buffers(&os);
    // Comes after copy_through_buffers(), so that a case which sets kernel_copies itself has the
    // last word.
    c.fault(&os);
    dos::set_os(&os);
    EXPECT_EQ(copy("C:\\DEST.BIN", "C:\\SRC.BIN", kLabel), 1);
    dos::set_os(nullptr);
    EXPECT_TRUE(shows_file_error());
    // The whole listing is compared, so a leftover new file under any temporary name fails the
    // test just as a DEST.BIN would.
    EXPECT_EQ(entries(root()), (std::set<std::string>{"SRC.BIN"}));

    std::size_t steps = 0;
    for (const ProgressStep& step : progress_steps(static_cast<std::int64_t>(c.size))) {
      // A step counts as drawn when its byte position has been reached; a step that falls exactly
      // on the count is included.
      if (step.at <= c.counted) ++steps;
    }
    // The rows come from the recorder and not from screen(), which by now has to show the file
    // error.
    EXPECT_EQ(display_rows(shown->last()),
              expected_display(kLabel, static_cast<std::int64_t>(c.size), steps,
                               c.banner));
  }
}


// The copy has the storage start writing as it goes; where that cannot be
// started, the copy is the same.
TEST_F(CopyTest, WritebackAsTheCopyGoes) {
  const std::string bytes = pattern_bytes((9 << 20) + 7);
  put_file(path("SRC.BIN"), bytes);
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "writeback fails" : "writeback starts");
    dos::set_console(std::make_unique<dos::Console>(
        std::make_unique<DisplayRecorder>()));
    std::remove(path("DEST.BIN").c_str());
    FaultyOs os("DEST.BIN");
    copy_through_buffers(&os);
    os.fail_writeback = fails;
    dos::set_os(&os);
    EXPECT_EQ(copy("C:\\DEST.BIN", "C:\\SRC.BIN", kLabel), -1);
    dos::set_os(nullptr);
    // Without this check the test would pass even if writeback were never asked for, since the
    // bytes and the display are the same either way.
    EXPECT_GT(os.writebacks.size(), 0u);
    EXPECT_TRUE(file_bytes(path("DEST.BIN")) == bytes);
    EXPECT_EQ(display_rows(screen()),
              expected_display(kLabel, static_cast<std::int64_t>(bytes.size()),
                               72, true));
  }
}


// Source and destination are one file here, so truncating the destination would destroy the
// source. The copy has to report success and draw all 72 steps as for two files, with the bytes
// untouched.
TEST_F(CopyTest, SameFileIsLeftWhole) {
  struct Case {
    const char* name;
    const char* destination;
    const char* label;
  };
  const std::vector<Case> cases = {
      {"the same name", "C:\\SRC.BIN", kLabel},
      {"the same name in another case", "C:\\src.bin", kLabel},
      {"a second name of the file", "C:\\HARD.BIN", kLabel},
      {"without a label", "C:\\SRC.BIN", nullptr},
  };
  const std::string bytes = pattern_bytes(100'000);
  put_file(path("SRC.BIN"), bytes);
  // A hard link gives the file a second name that has nothing in common with the first, so
  // comparing names is not enough to find that both are the same file.
  ASSERT_EQ(link(path("SRC.BIN").c_str(), path("HARD.BIN").c_str()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new console for each case: the last one has no label and expects an empty screen, which
    // the rows of the case before would spoil.
    dos::set_console(std::make_unique<dos::Console>(
        std::make_unique<DisplayRecorder>()));
    EXPECT_EQ(copy(c.destination, "C:\\SRC.BIN", c.label), -1);
    EXPECT_TRUE(file_bytes(path("SRC.BIN")) == bytes);
    if (c.label) {
      EXPECT_EQ(display_rows(screen()),
                expected_display(c.label, 100'000, 72, true));
    } else {
      EXPECT_EQ(screen(), dos::ScreenModel());
    }
  }
}

}  // namespace

}  // namespace setupkit
