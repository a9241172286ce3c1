/*
 * Checks the text that dos::diagnostic_line builds from a dos::Failure, and that the file services
 * leave such a record behind when they fail. The first test hands over hand-made failures, so only
 * the wording and the drive table decide the result. The second makes real calls fail and reads
 * dos::last_failure() after each one. Both expect C: to stand for the scratch tree's root().
 */
#include "platform/files/diagnostic_line.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include "platform/files/directory.h"
#include "platform/files/drives.h"
#include "platform/files/find.h"
#include "platform/files/stream.h"
#include "support/scratch_tree.h"

namespace {

class FailureLineTest : public ScratchTree {};

// The line names the DOS path, the path it stands for and the reason; the
// drive's part says what an unset, empty or missing mapping meant.
TEST_F(FailureLineTest, LineNamesThePathsTheReasonAndTheDrive) {
  dos::DriveTable table = dos::drives();
  // The table holds three kinds of drive for the cases below: E: set to nothing, F: set to a
  // directory that is not there, and D: left without a mapping. Each gives its own ending to the
  // line.
  table.set('E', std::nullopt);
  table.set('F', root() + "/nowhere");
  dos::set_drives(table);
  struct Case {
    dos::Failure failure;
    std::string line;
  };
  // An empty host path drops the parentheses, and a failure with text instead of an errno value
  // shows that text alone. In the last case the two bytes c3 a9 are a printable UTF-8 letter and
  // stay, while c2 9b encodes a control character and ff is not UTF-8, so these three bytes become
  // three question marks.
  const Case cases[] = {
      {{"C:\\ACAD\\ACAD.OVL", root() + "/ACAD/ACAD.OVL", ENOENT, ""},
       "setupkit: C:\\ACAD\\ACAD.OVL (" + root() + "/ACAD/ACAD.OVL): no such file"},
      {{"D:\\ACAD\\ACAD.EXE", "/ACAD/ACAD.EXE", ENOENT, ""},
       "setupkit: D:\\ACAD\\ACAD.EXE (/ACAD/ACAD.EXE): no such file; drive D: is not mapped, so it "
       "meant /; map it with SETUPKIT_DRIVE_D=DIR"},
      {{"e:\\ACAD\\ACAD.EXE", "", ENOENT, ""},
       "setupkit: e:\\ACAD\\ACAD.EXE: no such file; there is no drive E: (SETUPKIT_DRIVE_E is empty)"},
      {{"F:\\ACAD\\ACAD.EXE", root() + "/nowhere/ACAD/ACAD.EXE", ENOENT, ""},
       "setupkit: F:\\ACAD\\ACAD.EXE (" + root() + "/nowhere/ACAD/ACAD.EXE): no such file; drive F: is " +
           root() + "/nowhere (SETUPKIT_DRIVE_F), which does not exist"},
      {{"1:\\ACAD\\ACAD.EXE", "", ENOENT, ""},
       "setupkit: 1:\\ACAD\\ACAD.EXE: no such file; 1: is not a drive letter"},
      {{"C:\\ACAD\\KEYPILOT\\KEYPILOT.EXE", root() + "/ACAD/KEYPILOT/KEYPILOT.EXE", ENOSPC, ""},
       "setupkit: C:\\ACAD\\KEYPILOT\\KEYPILOT.EXE (" + root() +
           "/ACAD/KEYPILOT/KEYPILOT.EXE): no space left on the device"},
      {{"", "", 0, "interrupted by Ctrl-C"}, "setupkit: interrupted by Ctrl-C"},
      // What was typed never drives the terminal that shows the line.
      {{"C:\\\x1b]0;owned\a\\ACAD.EXE", "", ENOENT, ""},
       "setupkit: C:\\?]0;owned?\\ACAD.EXE: no such file"},
      {{"C:\\\xc3\xa9\xc2\x9b\xff", "", ENOENT, ""}, "setupkit: C:\\\xc3\xa9???: no such file"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos::diagnostic_line(c.failure), c.line);
  }
}

// The file services record what fails and what a file test does not find.
TEST_F(FailureLineTest, FileServicesRecordWhatFailed) {
  put_dir(path("ACAD"));
  dos::ffblk found;
  EXPECT_EQ(dos::findfirst("C:\\ACAD\\ACAD.OVL", &found, 0), -1);
  // The later lines dereference the record, so the test must stop here if there is none.
  ASSERT_NE(dos::last_failure(), nullptr);
  EXPECT_EQ(dos::diagnostic_line(*dos::last_failure()),
            "setupkit: C:\\ACAD\\ACAD.OVL (" + root() + "/ACAD/ACAD.OVL): no such file");

  EXPECT_EQ(dos::fopen("C:\\MISSING\\FILE.TXT", "rb"), nullptr);
  // The record names the whole path that was asked for, although it is already the directory
  // MISSING that does not exist.
  EXPECT_EQ(dos::last_failure()->dos_path, "C:\\MISSING\\FILE.TXT");
  EXPECT_EQ(dos::last_failure()->error, ENOENT);

  // make_directory accepts EEXIST when a directory has the name, so a plain file is needed to make
  // it fail.
  put_file(path("ACAD/SUPPORT"), "a file where a directory should be");
  const std::optional<dos::Directory> acad = dos::open_directory("C:\\ACAD");
  ASSERT_TRUE(acad);
  EXPECT_EQ(dos::make_directory(*acad, "SUPPORT"), -1);
  EXPECT_EQ(dos::last_failure()->dos_path, "C:\\ACAD\\SUPPORT");
  EXPECT_EQ(dos::last_failure()->host_path, root() + "/ACAD/SUPPORT");
  EXPECT_EQ(dos::last_failure()->error, EEXIST);
}

}  // namespace
