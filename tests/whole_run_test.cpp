// Whole runs of the installer in a pseudo-terminal: a first installation,
// a repeated one, and what a break does in each phase.
#include <gtest/gtest.h>

#include <string>

#include "harness/pty_run.h"
#include "harness/scratch.h"
#include "support/dialog.h"
#include "support/expected_block.h"
#include "support/messages.h"

namespace {

using harness::InstallTree;
using harness::PtyRun;

int occurrences(const std::string& text, const std::string& what) {
  int count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// Every cell of rows 1 to `last_row` in those DOS colours.
bool all_cells_coloured(const PtyRun& run, int dos_fg, int dos_bg, int last_row = 25) {
  for (int r = 1; r <= last_row; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const harness::ScreenCell cell = run.cell(c, r);
      if (cell.fg != harness::dos_colour_to_palette(dos_fg) ||
          cell.bg != harness::dos_colour_to_palette(dos_bg)) {
        return false;
      }
    }
  }
  return true;
}

void expect_completion_screen(const PtyRun& run) {
  EXPECT_EQ(run.row_trimmed(2), "   \u2551 INSTALLATION COMPLETE!!! \u2551");
  EXPECT_EQ(run.row_trimmed(14), "The VELLUMWORKS:KEYPILOT Should Automatically Load.");
  EXPECT_TRUE(all_cells_coloured(run, 7, 0)) << run.screen_dump();
  // At the end the cursor stands at the start of the line after the last
  // text, where the shell's prompt begins.
  EXPECT_TRUE(run.cursor_visible());
  EXPECT_EQ(run.cursor_column(), 1);
  EXPECT_EQ(run.cursor_row(), 15);
}

// A first installation, confirmed with each answer that goes on.
TEST(WholeRunTest, FirstInstallation) {
  for (const std::string confirm : {"y", "yes"}) {
    SCOPED_TRACE("confirmed with " + confirm);
    InstallTree tree;
    PtyRun run(tree.options());
    answer_dialog(run, confirm);
    ASSERT_TRUE(run.wait_for_text(messages::kTermsPromptStart)) << run.screen_dump();
    run.wait_quiet(100);
    // The terms page: banner rows 1 to 3, terms 4 to 22, border 23, prompt 24.
    EXPECT_NE(run.row(2).find("VELLUMWORKS: (800) 555-0199"), std::string::npos);
    EXPECT_NE(run.row(3).find("KEYPILOT R1.01: INSTALLATION UTILITY"), std::string::npos);
    for (int r = 4; r <= 22; ++r) {
      EXPECT_EQ(run.row(r).substr(0, 7), "\u2551    ") << "row " << r;
      EXPECT_NE(run.row(r).substr(7, 1), " ") << "row " << r;
    }
    EXPECT_EQ(run.row(23).substr(0, 3), "\u255A");
    EXPECT_EQ(run.row_trimmed(24), messages::kTermsPrompt);
    EXPECT_EQ(run.cursor_column(), 69);
    EXPECT_EQ(run.cursor_row(), 24);
    EXPECT_TRUE(all_cells_coloured(run, 14, 1)) << run.screen_dump();
    EXPECT_FALSE(run.exited()) << "what was left of \"" << confirm
                               << "\" must not answer the terms page";

    run.type_line("");
    ASSERT_EQ(run.wait_exit(), 0) << run.screen_dump();
    expect_completion_screen(run);
    EXPECT_EQ(harness::read_file(tree.host + "/KEYPILOT/KEYPILOT.EXE"),
              harness::kSampleAddon);
    EXPECT_EQ(harness::read_file(tree.host + "/KEYPILOT/KEYPILOT.HLP"),
              harness::kSampleHelp);
    EXPECT_EQ(harness::read_file(tree.host + "/ACAD.LSP"), kAcadBlock);
  }
}

// The progress display of a first installation stands on the title banner.
TEST(WholeRunTest, ProgressDisplayIsDrawnWithTheCursorHidden) {
  InstallTree tree(std::string(72 * 1000, 'k'));
  PtyRun run(tree.options());
  answer_dialog(run);
  agree_to_terms(run);
  ASSERT_EQ(run.wait_exit(), 0) << run.screen_dump();
  const std::string& out = run.raw_output();
  const std::size_t hidden = out.find("\x1b[?25l");
  const std::size_t copying = out.find("Copying");
  ASSERT_NE(hidden, std::string::npos);
  ASSERT_NE(copying, std::string::npos);
  EXPECT_LT(hidden, copying) << "the cursor is hidden before the copy";
  EXPECT_NE(out.find("\u2593\u2592\u2591\u25BA DECOMPRESSING \u25C4\u2591\u2592\u2593"),
            std::string::npos);
}

// A repeated run: no terms page, the copy straight after the confirmation,
// both files replaced and the tagged startup file left alone.
TEST(WholeRunTest, RepeatedInstallation) {
  InstallTree tree;
  {
    PtyRun first(tree.options());
    answer_dialog(first);
    agree_to_terms(first);
    ASSERT_EQ(first.wait_exit(), 0) << first.screen_dump();
  }
  const std::string tagged = harness::read_file(tree.host + "/ACAD.LSP");
  harness::write_file(tree.dist + "/KEYPILOT.EXE", "a newer add-on");
  harness::write_file(tree.host + "/KEYPILOT/KEYPILOT.HLP", "stale help");

  PtyRun again(tree.options());
  answer_dialog(again);
  ASSERT_EQ(again.wait_exit(), 0) << again.screen_dump();
  EXPECT_EQ(again.raw_output().find(messages::kTermsPromptStart), std::string::npos);
  expect_completion_screen(again);
  EXPECT_EQ(harness::read_file(tree.host + "/KEYPILOT/KEYPILOT.EXE"), "a newer add-on");
  EXPECT_EQ(harness::read_file(tree.host + "/KEYPILOT/KEYPILOT.HLP"),
            harness::kSampleHelp);
  EXPECT_EQ(harness::read_file(tree.host + "/ACAD.LSP"), tagged);
}

// A break anywhere in the dialog phase ends the run with code 1 and
// leaves the disk as it was.
TEST(WholeRunTest, BreakInTheDialogPhase) {
  struct Case {
    const char* where;
    int answers;  // prompts answered before the break
  };
  for (const Case c : {Case{"drive prompt", 0}, {"directory prompt", 1},
                       {"confirmation", 2}, {"terms page", 3}}) {
    SCOPED_TRACE(c.where);
    InstallTree tree;
    PtyRun run(tree.options());
    const char* prompts[] = {"Example==> C:", "Example==> \\ACAD", "[y/n]",
                             messages::kTermsPromptStart};
    const char* answers[] = {"C", "\\ACAD", "y"};
    for (int i = 0; i <= c.answers; ++i) {
      ASSERT_TRUE(run.wait_for_text(prompts[i])) << run.screen_dump();
      run.wait_quiet(50);
      if (i < c.answers) run.type_line(answers[i]);
    }
    run.ctrl_c();
    ASSERT_EQ(run.wait_exit(), 1) << run.screen_dump();
    EXPECT_EQ(run.row_trimmed(3), messages::kImproperInput) << run.screen_dump();
    EXPECT_EQ(run.row_trimmed(1), "");
    // The terminal given back, the line after the message says what failed.
    EXPECT_EQ(run.row_trimmed(4), "setupkit: interrupted by Ctrl-C");
    EXPECT_EQ(run.rows_text(5, 25), std::string(20, '\n'));
    EXPECT_TRUE(all_cells_coloured(run, 7, 0, 3)) << run.screen_dump();
    EXPECT_EQ(run.cursor_column(), 1);
    EXPECT_EQ(run.cursor_row(), 5);
    EXPECT_TRUE(run.cursor_visible());
    EXPECT_EQ(occurrences(run.raw_output(), "^C"), occurrences(run.raw_output(), "[^C]"))
        << "the break is not echoed";
    EXPECT_FALSE(harness::exists(tree.host + "/KEYPILOT"));
    EXPECT_FALSE(harness::exists(tree.host + "/ACAD.LSP"));
  }
}

// Breaks during the installation phase each sound the tone; the work goes
// on and leaves exactly what a calm run leaves.
TEST(WholeRunTest, BreaksInTheInstallationPhaseOnlySoundTheTone) {
  std::string addon(3 << 20, '\0');
  for (std::size_t i = 0; i < addon.size(); ++i) addon[i] = static_cast<char>(i * 7 + (i >> 12));

  auto install = [&](int breaks) {
    auto tree = std::make_unique<InstallTree>(addon);
    harness::RunOptions options = tree->options();
    options.env["LD_PRELOAD"] = SETUPKIT_READ_FAULTS;
    options.env["SETUPKIT_TEST_PACE_READ_NS"] = breaks > 0 ? "1000" : "0";
    options.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    PtyRun run(options);
    answer_dialog(run);
    EXPECT_TRUE(run.wait_for_text(messages::kTermsPromptStart)) << run.screen_dump();
    run.wait_quiet(100);
    run.type_line("");
    if (breaks > 0) {
      EXPECT_TRUE(run.wait_for_text("Copying File:")) << run.screen_dump();
      for (int k = 1; k <= breaks; ++k) {
        run.ctrl_c();
        EXPECT_TRUE(run.wait_for([k](const PtyRun& r) { return r.bell_count() >= k; }, 3000))
            << "break " << k;
      }
    }
    EXPECT_EQ(run.wait_exit(30000), 0) << run.screen_dump();
    EXPECT_EQ(run.bell_count(), breaks);
    expect_completion_screen(run);
    return tree;
  };
  const auto calm = install(0);
  const auto broken = install(3);
  for (const char* file : {"/KEYPILOT/KEYPILOT.EXE", "/KEYPILOT/KEYPILOT.HLP", "/ACAD.LSP"}) {
    EXPECT_EQ(harness::read_file(broken->host + file), harness::read_file(calm->host + file))
        << file;
  }
  EXPECT_EQ(harness::read_file(broken->host + "/KEYPILOT/KEYPILOT.EXE"), addon);
}

}  // namespace
