// The first screen of a run and the command line, as a user meets them.
#include <gtest/gtest.h>

#include <string>

#include "harness/pty_run.h"
#include "harness/scratch.h"

namespace {

using harness::InstallTree;
using harness::PtyRun;

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(StartScreenTest, BannerInTheInstallersColours) {
  InstallTree tree;
  PtyRun run(tree.options());
  ASSERT_TRUE(run.wait_for_text("Example==> C:")) << run.screen_dump();
  run.wait_quiet(50);
  EXPECT_EQ(run.row(1), "\u2554" + repeat("\u2550", 78) + "\u2557");
  EXPECT_EQ(run.row(2), "\u2551" + std::string(25, ' ') + "VELLUMWORKS: (800) 555-0199" +
                            std::string(26, ' ') + "\u2551");
  EXPECT_EQ(run.row(3), "\u2551" + std::string(21, ' ') +
                            "KEYPILOT R1.01: INSTALLATION UTILITY" + std::string(21, ' ') +
                            "\u2551");
  EXPECT_EQ(run.row(5), "\u255A" + repeat("\u2550", 78) + "\u255D");
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      ASSERT_EQ(run.cell(c, r).fg, harness::dos_colour_to_palette(14)) << c << "," << r;
      ASSERT_EQ(run.cell(c, r).bg, harness::dos_colour_to_palette(1)) << c << "," << r;
    }
  }
  EXPECT_NE(run.raw_output().find("\x1b[93;44m"), std::string::npos);
  EXPECT_EQ(run.raw_output().find("\x1b[?1049h"), std::string::npos)
      << "no alternate screen";
  EXPECT_TRUE(run.cursor_visible());
  run.ctrl_c();
  EXPECT_EQ(run.wait_exit(), 1);
}

TEST(StartScreenTest, PipedRunIsAPlainTranscript) {
  InstallTree tree;
  const harness::PipedResult result =
      harness::run_piped(tree.options(), "C\n\\ACAD\ny\n\n");
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
  for (const char* text : {"VELLUMWORKS: (800) 555-0199", "Example==> C:   C",
                           "C:\\ACAD\\ACAD.EXE", "PRESS [ENTER]",
                           "Copying File:", "DECOMPRESSING", "INSTALLATION COMPLETE!!!",
                           "The VELLUMWORKS:KEYPILOT Should Automatically Load."}) {
    EXPECT_NE(result.out.find(text), std::string::npos) << text << "\n" << result.out;
  }
  EXPECT_EQ(harness::read_file(tree.host + "/KEYPILOT/KEYPILOT.EXE"), harness::kSampleAddon);
}

TEST(CommandLineTest, HelpVersionAndUsage) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;  // expected in standard output
    const char* err;  // expected in standard error
  };
  const std::vector<Case> cases = {
      {{"--help"}, 0, "SETUPKIT_DRIVE_", ""},
      {{"--version"}, 0, "setupkit ", ""},
      {{"-x"}, 2, "", "usage: setupkit"},
      {{"C:"}, 2, "", "usage: setupkit"},
      {{"--help", "--version"}, 2, "", "usage: setupkit"},
  };
  for (const Case& c : cases) {
    InstallTree tree;
    harness::RunOptions options = tree.options();
    options.args = c.args;
    const harness::PipedResult result = harness::run_piped(options, "C\n\\ACAD\ny\n\n");
    const std::string name = c.args[0];
    EXPECT_EQ(result.status, c.status) << name;
    EXPECT_NE(result.out.find(c.out), std::string::npos) << name << ": " << result.out;
    EXPECT_NE(result.err.find(c.err), std::string::npos) << name << ": " << result.err;
    if (c.status == 2) {
      EXPECT_EQ(result.out, "") << name;
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << name;
    }
    EXPECT_FALSE(harness::exists(tree.host + "/KEYPILOT")) << name << ": nothing else done";
  }
}

}  // namespace
