// Plain text that reads like a log: into a pipe, and on a terminal with
// --plain (as TERM=dumb and a terminal too small for the screen get it).
#include <gtest/gtest.h>
#include <termios.h>

#include <string>

#include "harness/pty_run.h"
#include "harness/scratch.h"
#include "support/dialog.h"
#include "support/messages.h"

namespace {

using harness::InstallTree;

constexpr char kAnswers[] = "C\n\\ACAD\ny\n\n";
const std::string kBanner = "\u2593\u2592\u2591\u25BA DECOMPRESSING \u25C4\u2591\u2592\u2593";

int occurrences(const std::string& text, const std::string& what) {
  int count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// An add-on whose copy draws all 72 steps.
std::string addon() { return std::string(72 * 1000, 'k'); }

TEST(PlainTextTest, IntoAPipeEachAnswerOnceAndTheDisplayOneLine) {
  InstallTree tree(addon());
  const harness::PipedResult result = harness::run_piped(tree.options(), kAnswers);
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const std::string& out = result.out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  EXPECT_EQ(out.find('\r'), std::string::npos);
  // Each prompt with its answer after it, once.
  EXPECT_EQ(occurrences(out, "   Example==> C:   C\n"), 1) << out;
  EXPECT_EQ(occurrences(out, "   Example==> \\ACAD   \\ACAD\n"), 1) << out;
  EXPECT_EQ(occurrences(out, "Is this the correct path for ACAD.EXE?   [y/n] y\n"), 1) << out;
  // The display: one line that names the file, with its last percentage,
  // and the banner on the next line.
  EXPECT_NE(out.find("\nCopying File: KEYPILOT.EXE 100 %\n" + kBanner + "\n"), std::string::npos) << out;
  EXPECT_EQ(occurrences(out, "Copying File:"), 1) << out;
  EXPECT_EQ(occurrences(out, "%\n"), 1) << out;
  EXPECT_EQ(out.find("\u2588"), std::string::npos) << "no bar in plain text";
  EXPECT_TRUE(out.ends_with("The VELLUMWORKS:KEYPILOT Should Automatically Load.\n")) << out;
}

TEST(PlainTextTest, OnATerminalEachAnswerOnceAndTheDisplayInPlace) {
  for (const bool dumb : {false, true}) {
    SCOPED_TRACE(dumb ? "TERM=dumb" : "--plain");
    InstallTree tree(addon());
    harness::RunOptions options = tree.options();
    if (dumb) {
      options.env["TERM"] = "dumb";
    } else {
      options.args = {"--plain"};
    }
    harness::PtyRun run(options);
    answer_dialog(run);
    agree_to_terms(run);
    ASSERT_EQ(run.wait_exit(), 0) << run.screen_dump();
    const std::string& out = run.raw_output();
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << "no control sequence";
    // Typed answers show as they were typed, and only then.
    EXPECT_EQ(occurrences(out, "   Example==> C:   C\r\n"), 1);
    EXPECT_EQ(occurrences(out, "   Example==> \\ACAD   \\ACAD\r\n"), 1);
    // The display's line is written over itself; the terminal shows it once.
    EXPECT_GE(occurrences(out, "\rCopying File: KEYPILOT.EXE"), 2);
    EXPECT_NE(out.find("\rCopying File: KEYPILOT.EXE 100 %\r\n" + kBanner + "\r\n"), std::string::npos);
    EXPECT_EQ(run.row_trimmed(25), "");
    EXPECT_EQ(run.cursor_column(), 1);
  }
}

// Ctrl-Z and fg in plain text: the terminal's modes while stopped, and the
// unfinished line (the prompt and what was typed) shown again after fg.
TEST(PlainTextTest, StopAndGoOnAtAPrompt) {
  InstallTree tree;
  harness::RunOptions options = tree.options();
  options.args = {"--plain"};
  options.job_control = true;
  harness::PtyRun run(options);
  ASSERT_TRUE(run.wait_for_text("Example==> C:")) << run.screen_dump();
  run.wait_quiet(50);
  run.type("C");
  run.wait_quiet(50);
  run.type("\x1a");
  ASSERT_TRUE(run.wait_stopped()) << run.screen_dump();
  EXPECT_TRUE(run.modes().lflag & ECHO);
  EXPECT_TRUE(run.modes().lflag & ICANON);
  EXPECT_EQ(run.cursor_column(), 1) << "the cursor at the start of a line of its own";
  run.others_write("[1]+  Stopped                 setupkit\r\n$ fg\r\n");
  run.resume();
  ASSERT_TRUE(run.wait_for([](const harness::PtyRun& r) {
    return r.row_trimmed(r.cursor_row()) == "   Example==> C:   C";
  })) << run.screen_dump();
  run.type_line("");
  const std::pair<const char*, const char*> rest[] = {
      {"Example==> \\ACAD", "\\ACAD"}, {"[y/n]", "y"}, {messages::kTermsPromptStart, ""}};
  for (const auto& [prompt, answer] : rest) {
    ASSERT_TRUE(run.wait_for_text(prompt)) << run.screen_dump();
    run.wait_quiet(50);
    run.type_line(answer);
  }
  ASSERT_EQ(run.wait_exit(), 0) << run.screen_dump();
  EXPECT_TRUE(harness::exists(tree.host + "/KEYPILOT/KEYPILOT.EXE"));
}

}  // namespace
