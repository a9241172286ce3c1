// Whole runs that tag the host's startup files: a first installation over a
// tree of them, a repeated one, and a startup file that cannot be opened.
#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "harness/pty_run.h"
#include "harness/scratch.h"
#include "reliability_support.h"
#include "support/dialog.h"
#include "support/expected_block.h"
#include "support/messages.h"

namespace {

using harness::InstallTree;
using harness::PtyRun;

// Answers the drive, directory and confirmation prompts, then agrees to the
// terms when they are shown.
void install(PtyRun& run, bool terms) {
  answer_dialog(run);
  if (terms) agree_to_terms(run);
}

// The startup files of the sample tree, below the host directory, and
// what each holds before the first run.
const std::map<std::string, std::string> kStartupFiles = {
    {"ACAD.LSP", "(princ)\r\n\x1a"},
    {"SUPPORT/ACAD.LSP", "(load \"KEYPILOT.EXE\")"},
    {"SUPPORT/R12/LISP/acad.lsp", ""},
    {"SUPPORT.OLD/ACAD.LSP", "(old)"},
};

std::map<std::string, std::string> startup_files(const InstallTree& tree) {
  std::map<std::string, std::string> now;
  for (const auto& [file, bytes] : kStartupFiles) {
    now[file] = harness::read_file(tree.host + "/" + file);
  }
  return now;
}

TEST(StartupHookRun, TagsTheTreeOnceAndLeavesItOnTheNextRun) {
  InstallTree tree;
  for (const auto& [file, bytes] : kStartupFiles) {
    harness::write_file(tree.host + "/" + file, bytes);
  }
  harness::make_dirs(tree.scratch / "OUTSIDE");
  harness::write_file(tree.scratch / "OUTSIDE/ACAD.LSP", "(outside)");
  ASSERT_EQ(symlink((tree.scratch / "OUTSIDE").c_str(),
                    (tree.host + "/SUPPORT/LINKED").c_str()),
            0);
  {
    PtyRun first(tree.options());
    install(first, true);
    ASSERT_EQ(first.wait_exit(), 0) << first.screen_dump();
  }
  const std::map<std::string, std::string> tagged = {
      {"ACAD.LSP", "(princ)\r\n" + kAcadBlock},
      {"SUPPORT/ACAD.LSP", "(load \"KEYPILOT.EXE\")"},
      {"SUPPORT/R12/LISP/acad.lsp", kAcadBlock},
      {"SUPPORT.OLD/ACAD.LSP", "(old)"},
  };
  EXPECT_EQ(startup_files(tree), tagged);
  EXPECT_EQ(harness::read_file(tree.scratch / "OUTSIDE/ACAD.LSP"), "(outside)");

  PtyRun again(tree.options());
  install(again, false);
  ASSERT_EQ(again.wait_exit(), 0) << again.screen_dump();
  EXPECT_EQ(startup_files(tree), tagged);
}

TEST(StartupHookRun, AStartupFileThatCannotBeOpenedKeepsTheInstallersScreen) {
  InstallTree tree;
  // Listed, but its open is refused (by the test's preload, as the system
  // refuses a user without the right).
  harness::write_file(tree.host + "/ACAD.LSP", "(princ)\r\n");
  PtyRun run(reliability::with_faults(tree.options(), {{"SETUPKIT_TEST_FAIL_OPEN", "/ACAD/ACAD.LSP"}}));
  install(run, true);
  ASSERT_EQ(run.wait_exit(), 1) << run.screen_dump();

  int message_row = 0;
  for (int r = 1; r <= 25; ++r) {
    if (run.row(r).starts_with(messages::kCannotOpen)) message_row = r;
  }
  ASSERT_NE(message_row, 0) << run.screen_dump();
  for (int c = 1; c <= 23; ++c) {
    EXPECT_EQ(run.cell(c, message_row).fg, harness::dos_colour_to_palette(14));
    EXPECT_EQ(run.cell(c, message_row).bg, harness::dos_colour_to_palette(1));
  }
  EXPECT_NE(run.rows_text(1, 25).find("Copying File:"), std::string::npos)
      << "the screen is not cleared\n" << run.screen_dump();
  EXPECT_EQ(run.rows_text(1, 25).find("Unable"), std::string::npos);
  // Hidden for the installation, the cursor is shown again only as the
  // program ends.
  const std::string& out = run.raw_output();
  const std::size_t hidden = out.rfind("\x1b[?25l");
  ASSERT_NE(hidden, std::string::npos);
  const std::size_t shown = out.find("\x1b[?25h", hidden);
  ASSERT_NE(shown, std::string::npos);
  // Then only the move to the line after the last text, and the line that
  // names what failed.
  const std::string rest = out.substr(shown);
  EXPECT_TRUE(std::regex_search(
      rest, std::regex("^\x1b\\[\\?25h\x1b\\[[0-9]+;1H\r+\nsetupkit: C:\\\\ACAD\\\\ACAD\\.LSP \\([^\x1b]*$")))
      << rest;
  EXPECT_TRUE(run.cursor_visible()) << "the terminal gets its cursor back";
}

}  // namespace
