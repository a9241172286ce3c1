// The terminal the installer needs: a smaller one is asked to grow to 80 by
// 25 and, when it does not, gets plain text; a larger one shows the 80 by 25
// screen in its top-left corner and nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "harness/pty_run.h"
#include "harness/scratch.h"
#include "support/dialog.h"
#include "support/messages.h"

namespace {

namespace fs = std::filesystem;
using harness::InstallTree;
using harness::PtyRun;
using harness::RunOptions;

constexpr char kGrow[] = "\x1b[8;25;80t";
constexpr char kDrivePrompt[] = "Example==> C:";

// Every entry below the root with its contents ("<dir>" for a directory).
std::map<std::string, std::string> tree_state(const std::string& root) {
  std::map<std::string, std::string> state;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(entry.path(), root).string();
    state[rel] = entry.is_directory() ? "<dir>" : harness::read_file(entry.path().string());
  }
  return state;
}

RunOptions sized(const InstallTree& tree, int columns, int rows) {
  RunOptions options = tree.options();
  options.columns = columns;
  options.rows = rows;
  return options;
}

// The whole first installation of a run, in the pseudo-terminal, answered
// once each prompt shows.
void install(PtyRun& run) {
  answer_dialog(run);
  agree_to_terms(run);
}

// A terminal smaller than 80 by 25 that does not grow gets plain text for
// the whole run, after one line that says why and how to get the screen;
// the installation leaves what a screen run leaves.
TEST(SmallTerminalTest, PlainTextWhenItDoesNotGrow) {
  InstallTree screen_tree;
  {
    PtyRun screen_run(screen_tree.options());
    install(screen_run);
    ASSERT_EQ(screen_run.wait_exit(), 0) << screen_run.screen_dump();
  }
  struct Case {
    int columns, rows;
  };
  for (const Case c : std::vector<Case>{{80, 24}, {79, 25}, {40, 10}}) {
    const std::string size = std::to_string(c.columns) + "x" + std::to_string(c.rows);
    SCOPED_TRACE(size);
    InstallTree tree;
    PtyRun run(sized(tree, c.columns, c.rows));
    install(run);
    EXPECT_EQ(run.wait_exit(), 0) << run.screen_dump();
    EXPECT_EQ(tree_state(tree.scratch.path()), tree_state(screen_tree.scratch.path()));

    // The request to grow comes first; after it no control sequence.
    const std::string& out = run.raw_output();
    ASSERT_EQ(out.rfind(kGrow, 0), 0u) << out;
    const std::string said = out.substr(sizeof kGrow - 1);
    EXPECT_EQ(said.find('\x1b'), std::string::npos) << "drawn: " << said;
    const std::string line = said.substr(0, said.find("\r\n"));
    EXPECT_EQ(line, "setupkit: terminal " + size + " is below 80x25: plain text; enlarge it for the screen");
    EXPECT_LE(line.size(), 80u) << "the line does not fit the 80 columns it asks for: " << line;
    if (c.columns == 80 && c.rows == 24) {
      const std::string manual =
          harness::read_file(std::string(SETUPKIT_SOURCE_DIR) + "/man/setupkit.1");
      EXPECT_NE(manual.find("is below 80x25: plain text; enlarge it for the screen"), std::string::npos)
          << "man/setupkit.1 does not quote the message: " << line;
      // Each answer once, where it was typed; the completion text last.
      EXPECT_NE(said.find("   Example==> C:   C\r\n"), std::string::npos) << said;
      EXPECT_NE(said.find("   Example==> \\ACAD   \\ACAD\r\n"), std::string::npos) << said;
      EXPECT_NE(said.find("Is this the correct path for ACAD.EXE?   [y/n] y\r\n"), std::string::npos)
          << said;
      EXPECT_TRUE(said.ends_with("The VELLUMWORKS:KEYPILOT Should Automatically Load.\r\n")) << said;
    }
  }
}

// A terminal that honours the request grows, and the run goes on as usual.
TEST(SmallTerminalTest, GoesOnWhenTheTerminalGrows) {
  InstallTree tree;
  RunOptions options = sized(tree, 80, 24);
  options.honour_resize = true;
  PtyRun run(options);
  ASSERT_TRUE(run.wait_for_text(kDrivePrompt)) << run.screen_dump();
  EXPECT_EQ(run.raw_output().rfind(kGrow, 0), 0u);
  EXPECT_EQ(run.screen_rows(), 25);
  EXPECT_EQ(run.screen_columns(), 80);
  EXPECT_EQ(run.row_trimmed(3),
            "\u2551                     KEYPILOT R1.01: INSTALLATION UTILITY                     \u2551");
  run.ctrl_c();
  EXPECT_EQ(run.wait_exit(), 1) << run.screen_dump();
}

// Everything a larger terminal shows outside the top-left 80 by 25 is blank.
void expect_blank_outside(const PtyRun& run) {
  for (int row = 1; row <= run.screen_rows(); ++row) {
    for (int column = 1; column <= run.screen_columns(); ++column) {
      if (column <= 80 && row <= 25) continue;
      ASSERT_EQ(run.cell(column, row).ch, U' ')
          << "(" << column << ", " << row << ")\n" << run.screen_dump();
    }
  }
}

void expect_same_picture(const PtyRun& large, const PtyRun& exact) {
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const harness::ScreenCell a = large.cell(column, row);
      const harness::ScreenCell b = exact.cell(column, row);
      ASSERT_TRUE(a.ch == b.ch && a.fg == b.fg && a.bg == b.bg)
          << "(" << column << ", " << row << ")\n" << large.screen_dump();
    }
  }
  EXPECT_EQ(large.cursor_column(), exact.cursor_column());
  EXPECT_EQ(large.cursor_row(), exact.cursor_row());
  EXPECT_EQ(large.cursor_visible(), exact.cursor_visible());
  expect_blank_outside(large);
}

// Answers the prompts of a first installation up to the terms page.
void answer_up_to_terms(PtyRun& run) {
  for (const char* answer : {"C", "\\ACAD", "y"}) {
    run.type_line(answer);
    run.wait_quiet(50);
  }
  ASSERT_TRUE(run.wait_for_text(messages::kTermsPromptStart)) << run.screen_dump();
  run.wait_quiet(50);
}

// The same first installation on an 80 by 25 terminal and a larger one,
// compared at the first prompt, at the terms page and at the end.
TEST(SmallTerminalTest, LargerTerminalShowsTheSamePictureTopLeft) {
  struct Case {
    int columns, rows;
  };
  for (const Case c : std::vector<Case>{{120, 40}, {80, 60}}) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    InstallTree exact_tree, large_tree;
    PtyRun exact(exact_tree.options());
    PtyRun large(sized(large_tree, c.columns, c.rows));
    for (PtyRun* run : {&exact, &large}) {
      ASSERT_TRUE(run->wait_for_text(kDrivePrompt)) << run->screen_dump();
      run->wait_quiet(50);
    }
    expect_same_picture(large, exact);
    for (PtyRun* run : {&exact, &large}) answer_up_to_terms(*run);
    expect_same_picture(large, exact);
    for (PtyRun* run : {&exact, &large}) {
      run->type_line("");
      ASSERT_EQ(run->wait_exit(), 0) << run->screen_dump();
    }
    expect_same_picture(large, exact);
    EXPECT_FALSE(std::regex_search(large.raw_output(), std::regex("\x1b\\[8;[0-9]*;[0-9]*t")))
        << "a terminal large enough is not asked to change";
  }
}

}  // namespace
