#include "host/dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/input.h"
#include "support/faulty_os.h"
#include "support/messages.h"
#include "support/scratch_tree.h"

namespace setupkit {

namespace {

class DialogTest : public ScratchTree {
 protected:
  struct Outcome {
    int status;  // -1 when the dialog returned
    HostLocation location;
  };

  // A fresh screen and `input` on standard input, then ask_host_drive,
  // ask_host_directory and compose_host_program_path, and confirm_host_path
  // when `confirm`.
  Outcome run_dialog(const std::string& input, bool confirm = false) {
    dos::set_console(nullptr);
    give_input(input);
    Outcome outcome{-1, {}};
    outcome.status = exit_status_of([&] {
      ask_host_drive(&outcome.location.drive);
      ask_host_directory(&outcome.location);
      compose_host_program_path(&outcome.location);
      if (confirm) confirm_host_path(outcome.location);
    });
    return outcome;
  }
};

TEST_F(DialogTest, PromptsRowsAndWhereEachAnswerIsTyped) {
  const Outcome outcome = run_dialog("C\n\\ACAD\ny\n", true);
  ASSERT_EQ(outcome.status, -1);
  const std::vector<std::string> expected = {
      "",
      "Please enter drive location of \"ACAD.EXE\":",
      "   Example==> C:   C",
      "",
      "Please enter directory of \"ACAD.EXE\":",
      "   Example==> \\ACAD   \\ACAD",
      "",
      "C:\\ACAD\\ACAD.EXE",
      "Is this the correct path for ACAD.EXE?   [y/n] y",
      "",
  };
  EXPECT_EQ(rows(1, expected.size()), expected);
  EXPECT_EQ(screen().cursor_column(), 1);
  EXPECT_EQ(screen().cursor_row(), 10);
}

TEST_F(DialogTest, AnswersAreStoredAsTypedAndComposed) {
  struct Case {
    std::string drive_answer, dir_answer;
    std::string drive, dir, host_path;
  };
  const std::vector<Case> cases = {
      {"C", "\\ACAD", "C", "\\ACAD", "C:\\ACAD\\ACAD.EXE"},
      {"C:", "\\ACAD", "C:", "\\ACAD", "C:\\ACAD\\ACAD.EXE"},
      {"c", "\\ACAD", "c", "\\ACAD", "c:\\ACAD\\ACAD.EXE"},
      // Longer drive answers are cut to their first two characters.
      {"C:\\", "\\ACAD", "C:", "\\ACAD", "C:\\ACAD\\ACAD.EXE"},
      {"C:\\ACAD", "\\ACAD", "C:", "\\ACAD", "C:\\ACAD\\ACAD.EXE"},
      {" C", "\\ACAD", " C", "\\ACAD", " :\\ACAD\\ACAD.EXE"},
      {"C", "ACAD", "C", "\\ACAD", "C:\\ACAD\\ACAD.EXE"},
      {"C", "acad", "C", "\\acad", "C:\\acad\\ACAD.EXE"},
      {"C", "\\ACAD\\", "C", "\\ACAD\\", "C:\\ACAD\\ACAD.EXE"},
      {"C", "\\", "C", "\\", "C:\\ACAD.EXE"},
      {"C", "/ACAD", "C", "\\/ACAD", "C:\\/ACAD\\ACAD.EXE"},
      {"C", "\\ACAD/", "C", "\\ACAD/", "C:\\ACAD/ACAD.EXE"},
      {"C", "C:\\ACAD", "C", "\\C:\\ACAD", "C:\\C:\\ACAD\\ACAD.EXE"},
      {"C", "\\ACAD  ", "C", "\\ACAD  ", "C:\\ACAD  \\ACAD.EXE"},
      {"C", " ACAD", "C", "\\ ACAD", "C:\\ ACAD\\ACAD.EXE"},
      // An answer ends at its first NUL byte, as a C string does.
      {"C", std::string("\\ACAD\0XYZ", 9), "C", "\\ACAD", "C:\\ACAD\\ACAD.EXE"},
      {std::string("C\0D", 3), "\\ACAD", "C", "\\ACAD", "C:\\ACAD\\ACAD.EXE"},
  };
  for (const Case& c : cases) {
    const std::string input = c.drive_answer + "\n" + c.dir_answer + "\n";
    const Outcome outcome = run_dialog(input);
    ASSERT_EQ(outcome.status, -1) << input;
    EXPECT_EQ(outcome.location.drive, c.drive) << input;
    EXPECT_EQ(outcome.location.dir, c.dir) << input;
    EXPECT_EQ(outcome.location.host_path, c.host_path) << input;
  }
}

TEST_F(DialogTest, ConfirmationTakesOnlyAFirstYOrY) {
  struct Case {
    std::string answer;  // what follows the drive and directory lines
    bool goes_on;
  };
  const std::vector<Case> cases = {
      {"y\n", true},         {"Y\n", true},  {"yes\n", true},
      {"Yes\n", true},       {"y no\n", true}, {"ynot\n", true},
      {"n\n", false},        {"N\n", false}, {" y\n", false},
      {"\ty\n", false},      {"\n", false},  {"", false},
      {"no\ny\n", false},
  };
  for (const Case& c : cases) {
    const Outcome outcome = run_dialog("C\n\\ACAD\n" + c.answer, true);
    if (c.goes_on) {
      EXPECT_EQ(outcome.status, -1) << "answer \"" << c.answer << "\"";
    } else {
      EXPECT_EQ(outcome.status, 1) << "answer \"" << c.answer << "\"";
      EXPECT_EQ(row(3), messages::kImproperInput) << "answer \"" << c.answer << "\"";
      EXPECT_EQ(row(4), "") << "answer \"" << c.answer << "\"";
    }
  }
}

TEST_F(DialogTest, ConfirmationLeavesTheRestOfItsLinePending) {
  ASSERT_EQ(run_dialog("C\n\\ACAD\nyes\nnext\n", true).status, -1);
  EXPECT_EQ(dos::gets(80), "es");
  EXPECT_EQ(dos::gets(80), "next");

  ASSERT_EQ(run_dialog("C\n\\ACAD\ny\n", true).status, -1);
  EXPECT_EQ(dos::getchar(), '\n');
  EXPECT_EQ(dos::getchar(), -1);
}

TEST_F(DialogTest, RefusedAnswersEndWithImproperInput) {
  const std::string a65(65, 'A');
  const std::vector<std::string> inputs = {
      "",                         // end of input before the drive
      "\n",                       // empty drive
      "C\n",                      // end of input before the directory
      "C\n\n",                    // empty directory
      "C\n\\" + a65 + "\n",       // 66 characters
      "C\n" + a65 + "\n",         // 65, with the backslash 66
      "C\n" + std::string(5000, 'A') + "\n",
      std::string("\0C\n\\ACAD\n", 9),  // a drive that ends at once
      std::string("C\n\0\\ACAD\n", 9),  // a directory that ends at once
  };
  for (const std::string& input : inputs) {
    FaultyOs spy;
    dos::set_os(&spy);
    const Outcome outcome = run_dialog(input);
    dos::set_os(nullptr);
    EXPECT_EQ(outcome.status, 1) << input.substr(0, 80);
    EXPECT_EQ(row(3), messages::kImproperInput) << input.substr(0, 80);
    EXPECT_LE(outcome.location.drive.size(), kDriveRoom) << input.substr(0, 80);
    EXPECT_LE(outcome.location.dir.size(), kDirRoom) << input.substr(0, 80);
    EXPECT_EQ(spy.disk_lookups, 0) << input.substr(0, 80);
  }
}

// The literal path of the add-on in the startup block is the longest path a
// run composes: drive, the directory with its separator, \KEYPILOT,
// \KEYPILOT.EXE, every backslash written twice, at most 79 characters.
TEST_F(DialogTest, DirectoryMustLeaveRoomForEveryComposedPath) {
  struct Case {
    std::string dir_answer;
    bool fits;
  };
  const std::string a50(50, 'A'), a51(51, 'A'), a52(52, 'A');
  std::string steps17, steps18;
  for (int i = 0; i < 17; ++i) steps17 += "\\A";
  steps18 = steps17 + "\\A";
  const std::vector<Case> cases = {
      {"\\" + a51, true},        {"\\" + a52, false},
      {a51, true},               {a52, false},
      {"\\" + a51 + "\\", true}, {"\\" + a52 + "\\", false},
      // A trailing slash still gets a backslash after it.
      {"\\" + a50 + "/", true},  {"\\" + a51 + "/", false},
      // Every backslash counts twice in the literal path.
      {steps17, true},           {steps18, false},
  };
  for (const Case& c : cases) {
    FaultyOs spy;
    dos::set_os(&spy);
    const Outcome outcome = run_dialog("C\n" + c.dir_answer + "\n");
    dos::set_os(nullptr);
    EXPECT_EQ(spy.disk_lookups, 0) << c.dir_answer;
    if (c.fits) {
      EXPECT_EQ(outcome.status, -1) << c.dir_answer;
      EXPECT_LE(outcome.location.host_path.size(), kPathRoom) << c.dir_answer;
    } else {
      EXPECT_EQ(outcome.status, 1) << c.dir_answer;
      EXPECT_EQ(row(3), messages::kImproperInput) << c.dir_answer;
    }
  }
}

}  // namespace

}  // namespace setupkit
