// The installer at home in a terminal shared with the shell: Ctrl-Z and fg,
// resizes, breaks while the terminal reads nothing, a larger terminal with
// old text in it, and keys that are not text typed at a prompt.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "harness/pty_run.h"
#include "harness/scratch.h"
#include "support/dialog.h"
#include "support/expected_block.h"
#include "support/messages.h"

namespace {

using harness::InstallTree;
using harness::PtyRun;

const char* const kPrompts[] = {"Example==> C:", "Example==> \\ACAD", "[y/n]", messages::kTermsPromptStart};
const char* const kAnswers[] = {"C", "\\ACAD", "y", ""};

// What the terminal shows of the 80 by 25 screen, and the cursor.
struct Shown {
  std::vector<harness::ScreenCell> cells;
  int column = 0, row = 0;
  bool visible = false;

  explicit Shown(const PtyRun& run) {
    for (int r = 1; r <= 25; ++r) {
      for (int c = 1; c <= 80; ++c) cells.push_back(run.cell(c, r));
    }
    column = run.cursor_column();
    row = run.cursor_row();
    visible = run.cursor_visible();
  }
  bool operator==(const Shown& other) const {
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const harness::ScreenCell& a = cells[i];
      const harness::ScreenCell& b = other.cells[i];
      if (a.ch != b.ch || a.fg != b.fg || a.bg != b.bg) return false;
    }
    return column == other.column && row == other.row && visible == other.visible;
  }
  // The last row holding anything but blanks.
  int last_text_row() const {
    for (int r = 25; r >= 1; --r) {
      for (int c = 0; c < 80; ++c) {
        if (cells[(r - 1) * 80 + c].ch != U' ') return r;
      }
    }
    return 0;
  }
};

std::map<std::string, std::string> installed(const InstallTree& tree) {
  std::map<std::string, std::string> files;
  for (const char* file : {"/KEYPILOT/KEYPILOT.EXE", "/KEYPILOT/KEYPILOT.HLP", "/ACAD.LSP"}) {
    files[file] = harness::exists(tree.host + file) ? harness::read_file(tree.host + file) : "(none)";
  }
  return files;
}

// An add-on large enough that a slowed copy lasts a while, in several
// steps of the display.
std::string large_addon() {
  std::string addon(12 << 20, '\0');
  for (std::size_t i = 0; i < addon.size(); ++i) addon[i] = static_cast<char>(i * 13 + (i >> 10));
  return addon;
}

harness::RunOptions slowed(const InstallTree& tree, const char* ns_per_byte) {
  harness::RunOptions options = tree.options();
  options.env["LD_PRELOAD"] = SETUPKIT_READ_FAULTS;
  options.env["SETUPKIT_TEST_PACE_READ_NS"] = ns_per_byte;
  options.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
  return options;
}

// While stopped the terminal is as the shell left it: its own modes, the
// default colours, the cursor shown at the start of the line after the
// last text.
void expect_given_back(const PtyRun& run, const Shown& before) {
  const PtyRun::termios_view modes = run.modes();
  EXPECT_TRUE(modes.lflag & ECHO);
  EXPECT_TRUE(modes.lflag & ICANON);
  EXPECT_TRUE(modes.lflag & ECHOCTL);
  EXPECT_TRUE(modes.lflag & IEXTEN);
  EXPECT_FALSE(modes.lflag & NOFLSH);
  EXPECT_TRUE(run.pen_default());
  EXPECT_TRUE(run.cursor_visible());
  EXPECT_EQ(run.cursor_column(), 1);
  const int last = before.last_text_row();
  EXPECT_EQ(run.cursor_row(), last < 25 ? last + 1 : 25) << run.screen_dump();
}

// Ctrl-Z, then while stopped the terminal is checked as given back and the
// shell writes its lines over the screen, then fg.
void stop_and_go_on(PtyRun& run, const Shown& before) {
  run.type("\x1a");  // Ctrl-Z
  ASSERT_TRUE(run.wait_stopped()) << run.screen_dump();
  expect_given_back(run, before);
  run.others_write("\r\n[1]+  Stopped                 setupkit\r\n$ fg\r\nsetupkit\r\n");
  run.resume();
}

// Ctrl-Z at each prompt, with part of the answer typed, and fg: the
// terminal is given back while stopped, the whole screen comes back after
// fg, the answer goes on where it was, and the run leaves what a calm run
// leaves.
TEST(TerminalLifeTest, StopAndGoOnAtEachPrompt) {
  InstallTree calm_tree;
  {
    PtyRun calm(calm_tree.options());
    answer_dialog(calm);
    ASSERT_TRUE(calm.wait_for_text(kPrompts[3]));
    calm.wait_quiet(50);
    calm.type_line("");
    ASSERT_EQ(calm.wait_exit(), 0) << calm.screen_dump();
  }
  for (int stop_at = 0; stop_at < 4; ++stop_at) {
    SCOPED_TRACE(std::string("stopped at ") + kPrompts[stop_at]);
    InstallTree tree;
    harness::RunOptions options = tree.options();
    options.job_control = true;
    PtyRun run(options);
    for (int p = 0; p < 4; ++p) {
      ASSERT_TRUE(run.wait_for_text(kPrompts[p])) << run.screen_dump();
      run.wait_quiet(50);
      if (p != stop_at) {
        run.type_line(kAnswers[p]);
        continue;
      }
      const std::string answer = kAnswers[p];
      const std::string first = answer.substr(0, answer.size() / 2 + answer.size() % 2);
      run.type(first);
      run.wait_quiet(50);
      const Shown before(run);
      ASSERT_NO_FATAL_FAILURE(stop_and_go_on(run, before));
      EXPECT_TRUE(run.wait_for([&](const PtyRun& r) { return Shown(r) == before; }))
          << run.screen_dump();
      run.type_line(answer.substr(first.size()));
    }
    ASSERT_EQ(run.wait_exit(), 0) << run.screen_dump();
    EXPECT_EQ(installed(tree), installed(calm_tree));
  }
}

// Stopped by a signal that it cannot see (SIGSTOP), its terminal given the
// shell's modes meanwhile, and continued: the installer's own modes are in
// force again, and the answer typed then is read as at any prompt.
TEST(TerminalLifeTest, ContinuedAfterAStopItCouldNotSeeTakesItsModesBack) {
  InstallTree tree;
  harness::RunOptions options = tree.options();
  options.job_control = true;
  PtyRun run(options);
  ASSERT_TRUE(run.wait_for_text(kPrompts[0])) << run.screen_dump();
  run.wait_quiet(50);
  const PtyRun::termios_view own = run.modes();
  ASSERT_FALSE(own == run.modes_found());
  ASSERT_EQ(::kill(run.job(), SIGSTOP), 0);
  ASSERT_TRUE(run.wait_stopped()) << run.screen_dump();
  run.set_modes_found();
  run.resume();
  EXPECT_TRUE(run.wait_for([&](const PtyRun& r) { return r.modes() == own; }))
      << run.screen_dump();
  for (int p = 0; p < 4; ++p) {
    ASSERT_TRUE(run.wait_for_text(kPrompts[p])) << run.screen_dump();
    run.wait_quiet(50);
    run.type_line(kAnswers[p]);
  }
  ASSERT_EQ(run.wait_exit(), 0) << run.screen_dump();
  EXPECT_EQ(harness::read_file(tree.host + "/ACAD.LSP"), kAcadBlock);
}

// Ctrl-Z during the copy: given back while stopped, redrawn after fg, and
// the files are those of a calm run.
TEST(TerminalLifeTest, StopAndGoOnDuringTheCopy) {
  const std::string addon = large_addon();
  InstallTree calm_tree(addon);
  {
    PtyRun calm(slowed(calm_tree, "0"));
    answer_dialog(calm);
    ASSERT_TRUE(calm.wait_for_text(kPrompts[3]));
    calm.wait_quiet(50);
    calm.type_line("");
    ASSERT_EQ(calm.wait_exit(30000), 0) << calm.screen_dump();
  }
  InstallTree tree(addon);
  harness::RunOptions options = slowed(tree, "200");
  options.job_control = true;
  PtyRun run(options);
  answer_dialog(run);
  ASSERT_TRUE(run.wait_for_text(kPrompts[3]));
  run.wait_quiet(50);
  run.type_line("");
  ASSERT_TRUE(run.wait_for_text("Copying File:")) << run.screen_dump();
  // The bar moves on as the copy goes: wait for the whole frame, not for
  // a quiet moment.
  ASSERT_TRUE(run.wait_for([](const PtyRun& r) {
    return r.row(25).starts_with("  \u255A");
  })) << run.screen_dump();
  const Shown before(run);
  ASSERT_NO_FATAL_FAILURE(stop_and_go_on(run, before));
  // The next step of the display draws the whole screen again: the banner
  // and the frame stand where they stood.
  EXPECT_TRUE(run.wait_for([&](const PtyRun& r) {
    return r.row(3).find("KEYPILOT R1.01: INSTALLATION UTILITY") != std::string::npos &&
           r.row(23).starts_with("  \u2554") && r.row(25).starts_with("  \u255A") &&
           !r.cursor_visible();
  }, 20000)) << run.screen_dump();
  ASSERT_EQ(run.wait_exit(30000), 0) << run.screen_dump();
  EXPECT_EQ(installed(tree), installed(calm_tree));
  EXPECT_EQ(harness::read_file(tree.host + "/KEYPILOT/KEYPILOT.EXE"), addon);
}

// Ctrl-Z and fg while the run waits for another installation on its host
// tree (here the test holds the host directory's lock): the screen comes
// back at once after fg, before the wait ends, and the run then completes.
TEST(TerminalLifeTest, StopAndGoOnWhileWaitingForAnotherInstallation) {
  InstallTree tree;
  const int held = open(tree.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  harness::RunOptions options = tree.options();
  options.job_control = true;
  PtyRun run(options);
  answer_dialog(run);
  agree_to_terms(run);
  ASSERT_TRUE(run.wait_for_text("Waiting for another installation")) << run.screen_dump();
  run.wait_quiet(50);
  const Shown before(run);
  ASSERT_NO_FATAL_FAILURE(stop_and_go_on(run, before));
  EXPECT_TRUE(run.wait_for([&](const PtyRun& r) { return Shown(r) == before; }))
      << "after fg, while waiting:\n" << run.screen_dump();
  flock(held, LOCK_UN);
  close(held);
  ASSERT_EQ(run.wait_exit(30000), 0) << run.screen_dump();
  EXPECT_NE(run.screen_dump().find(messages::kComplete), std::string::npos);
}

// Ctrl-Z and fg while the startup files are tagged, a walk that draws
// nothing for a while (its reads slowed): the whole screen comes back at
// once after fg, not only with the completion screen.
TEST(TerminalLifeTest, StopAndGoOnDuringTheTagging) {
  InstallTree tree;
  for (int i = 0; i < 30; ++i) {
    harness::write_file(tree.host + "/D" + std::to_string(100 + i) + "/ACAD.LSP", "(princ)\r\n");
  }
  harness::RunOptions options = slowed(tree, "800");
  options.job_control = true;
  PtyRun run(options);
  answer_dialog(run);
  agree_to_terms(run);
  ASSERT_TRUE(run.wait_for_text("DECOMPRESSING", 20000)) << run.screen_dump();
  run.wait_quiet(50);
  const Shown before(run);
  ASSERT_EQ(run.screen_dump().find(messages::kComplete), std::string::npos) << "the tagging is over";
  ASSERT_NO_FATAL_FAILURE(stop_and_go_on(run, before));
  EXPECT_TRUE(run.wait_for([&](const PtyRun& r) { return Shown(r) == before; }, 3000))
      << "after fg, during the tagging:\n" << run.screen_dump();
  ASSERT_EQ(run.wait_exit(60000), 0) << run.screen_dump();
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(harness::read_file(tree.host + "/D" + std::to_string(100 + i) + "/ACAD.LSP"),
              "(princ)\r\n" + kAcadBlock);
  }
}

// A resize to 60 by 20 and back: drawing waits while the window is too
// small, and the whole screen comes back, cell by cell, when it grows.
TEST(TerminalLifeTest, ResizeSmallerAndBack) {
  InstallTree tree;
  PtyRun run(tree.options());
  answer_dialog(run);
  ASSERT_TRUE(run.wait_for_text(kPrompts[3])) << run.screen_dump();
  run.wait_quiet(100);
  const Shown before(run);
  run.resize(60, 20);
  run.wait_quiet(100);
  run.resize(80, 25);
  EXPECT_TRUE(run.wait_for([&](const PtyRun& r) { return Shown(r) == before; }))
      << run.screen_dump();
  run.type_line("");
  ASSERT_EQ(run.wait_exit(), 0) << run.screen_dump();
  EXPECT_EQ(run.row_trimmed(2), "   \u2551 INSTALLATION COMPLETE!!! \u2551");
}

// Breaks while the terminal takes none of the output for a while: none of
// it is discarded, so the output holds the whole progress display.
TEST(TerminalLifeTest, BreaksDiscardNoOutput) {
  InstallTree tree(large_addon());
  PtyRun run(slowed(tree, "100"));
  answer_dialog(run);
  ASSERT_TRUE(run.wait_for_text(kPrompts[3]));
  run.wait_quiet(50);
  // From Enter on the terminal reads nothing (typing pumps no output), so
  // the terms page's end and the display's frame wait in its queue while
  // the breaks come; the installation phase has begun once the product
  // directory is there.
  run.type("\r");
  for (int i = 0; i < 500 && !harness::exists(tree.host + "/KEYPILOT"); ++i) ::usleep(10 * 1000);
  ASSERT_TRUE(harness::exists(tree.host + "/KEYPILOT"));
  for (int k = 0; k < 3; ++k) {
    ::usleep(100 * 1000);
    run.type("\x03");
  }
  ASSERT_EQ(run.wait_exit(30000), 0) << run.screen_dump();

  // The output up to the end of the closing banner, played back to a fresh
  // terminal, shows the complete display.
  constexpr std::string_view kBannerEnd = "\u25C4\u2591\u2592\u2593";
  const std::string& out = run.raw_output();
  const std::size_t at = out.find(kBannerEnd);
  ASSERT_NE(at, std::string::npos);
  harness::ScratchDir scratch;
  harness::write_file(scratch / "output", out.substr(0, at + kBannerEnd.size()));
  harness::RunOptions replay_options;
  replay_options.program = "/bin/cat";
  replay_options.args = {scratch / "output"};
  PtyRun replay(replay_options);
  ASSERT_EQ(replay.wait_exit(), 0);
  EXPECT_EQ(replay.row_trimmed(22),
            "    0%   KEYPILOT.EXE        Copying File:100 %                         100%");
  std::string top = "  \u2554", bottom = "  \u255A";
  for (int i = 0; i < 74; ++i) top += "\u2550", bottom += "\u2550";
  EXPECT_EQ(replay.row_trimmed(23), top + "\u2557");
  EXPECT_EQ(replay.row_trimmed(25), bottom + "\u255D");
  std::string bar = "  \u2551 ";
  for (int c = 5; c <= 76; ++c) bar += c >= 27 && c <= 49 ? "" : "\u2588";
  const std::string row24 = replay.row_trimmed(24);
  EXPECT_TRUE(row24.starts_with("  \u2551 \u2588\u2588\u2588")) << row24;
  EXPECT_NE(row24.find("\u2593\u2592\u2591\u25BA DECOMPRESSING \u25C4\u2591\u2592\u2593"), std::string::npos)
      << row24;
  EXPECT_TRUE(row24.ends_with("\u2588\u2588 \u2551")) << row24;
  EXPECT_TRUE(replay.row(3).find("KEYPILOT R1.01: INSTALLATION UTILITY") != std::string::npos)
      << replay.screen_dump();
}

// A 132 by 43 terminal with old text in it: the first clear leaves nothing
// of it outside the 80 by 25 screen, and after the run the shell's prompt
// gets a line of its own.
TEST(TerminalLifeTest, LargerTerminalWithOldText) {
  InstallTree tree;
  harness::RunOptions options = tree.options();
  options.columns = 132;
  options.rows = 43;
  std::string old;
  for (int r = 1; r <= 43; ++r) old += "\x1b[" + std::to_string(r) + ";1H" + std::string(132, 'x');
  options.earlier_output = old;
  PtyRun run(options);
  ASSERT_TRUE(run.wait_for_text(kPrompts[0])) << run.screen_dump();
  run.wait_quiet(50);
  for (int r = 1; r <= 43; ++r) {
    for (int c = 1; c <= 132; ++c) {
      if (c <= 80 && r <= 25) continue;
      ASSERT_EQ(run.cell(c, r).ch, U' ') << "(" << c << ", " << r << ")\n" << run.screen_dump();
    }
  }
  for (int p = 0; p < 4; ++p) {
    if (p > 0) {
      ASSERT_TRUE(run.wait_for_text(kPrompts[p])) << run.screen_dump();
    }
    run.wait_quiet(50);
    run.type_line(kAnswers[p]);
  }
  ASSERT_EQ(run.wait_exit(), 0) << run.screen_dump();
  EXPECT_EQ(run.row_trimmed(14), "The VELLUMWORKS:KEYPILOT Should Automatically Load.");
  EXPECT_EQ(run.cursor_row(), 15);
  EXPECT_EQ(run.cursor_column(), 1);
  EXPECT_TRUE(run.pen_default());
}

// An escape sequence, cursor keys and a tab typed at the prompts: nothing
// of them reaches the terminal but the installer's echo, the keys are no
// part of the answer, and the tab moves the echo to the next stop.
TEST(TerminalLifeTest, KeysThatAreNotText) {
  InstallTree tree;
  PtyRun run(tree.options());
  ASSERT_TRUE(run.wait_for_text(kPrompts[0])) << run.screen_dump();
  run.wait_quiet(50);
  std::size_t mark = run.raw_output().size();
  run.type("\x1b]0;owned\x07\x1b[2J");  // a title change and a clear screen
  run.wait_quiet(50);
  std::string echoed = run.raw_output().substr(mark);
  EXPECT_EQ(echoed.find("\x1b]"), std::string::npos) << "the title change reached the terminal";
  EXPECT_EQ(echoed.find("\x1b[2J"), std::string::npos) << "the clear screen reached the terminal";
  EXPECT_EQ(run.row_trimmed(8), "   Example==> C:   \u2190]0;owned\u2022") << run.screen_dump();
  // Backspace takes it all back; the tab moves to the next stop.
  run.type(std::string(10, '\x7f'));
  run.type("\t");
  run.wait_quiet(50);
  EXPECT_EQ(run.cursor_column(), 25);
  run.type("\x7f");
  run.type("C\x1b[D\x1b[A\x1bOP\x1b[15~\r");  // cursor keys, F1, F5
  ASSERT_TRUE(run.wait_for_text(kPrompts[1])) << run.screen_dump();
  EXPECT_EQ(run.row_trimmed(8), "   Example==> C:   C");
  run.wait_quiet(50);
  run.type("\\AC\x1b[D\x1b[CAD\r");
  ASSERT_TRUE(run.wait_for_text(kPrompts[2])) << run.screen_dump();
  EXPECT_EQ(run.row_trimmed(11), "   Example==> \\ACAD   \\ACAD");
  EXPECT_EQ(run.row_trimmed(13), "C:\\ACAD\\ACAD.EXE");
  run.wait_quiet(50);
  run.type_line("y");
  ASSERT_TRUE(run.wait_for_text(kPrompts[3])) << run.screen_dump();
  run.wait_quiet(50);
  run.type_line("");
  ASSERT_EQ(run.wait_exit(), 0) << run.screen_dump();
  EXPECT_TRUE(harness::exists(tree.host + "/KEYPILOT/KEYPILOT.EXE"));
}

// NO_COLOR set and not empty: the same screens, in the terminal's own
// colours; set but empty, the colours as ever.
TEST(TerminalLifeTest, NoColour) {
  for (const char* value : {"1", ""}) {
    SCOPED_TRACE(std::string("NO_COLOR=") + value);
    InstallTree plain_tree, tree;
    PtyRun coloured(plain_tree.options());
    harness::RunOptions options = tree.options();
    options.env["NO_COLOR"] = value;
    PtyRun run(options);
    for (PtyRun* r : {&coloured, &run}) {
      ASSERT_TRUE(r->wait_for_text(kPrompts[0])) << r->screen_dump();
      r->wait_quiet(50);
    }
    const bool without = *value != '\0';
    for (int row = 1; row <= 25; ++row) {
      EXPECT_EQ(run.row(row), coloured.row(row)) << "row " << row;
      for (int column = 1; column <= 80; ++column) {
        const harness::ScreenCell cell = run.cell(column, row);
        ASSERT_EQ(cell.fg_default && cell.bg_default, without) << "(" << column << ", " << row << ")";
      }
    }
    EXPECT_EQ(run.raw_output().find("93;44") == std::string::npos, without);
  }
}

}  // namespace
