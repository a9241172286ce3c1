// The first screen of a run and the command line, as a user meets them.
#include <gtest/gtest.h>

#include <string>

#include "harness/pty_run.h"
#include "harness/scratch.h"
#include "support/messages.h"

namespace {

using harness::InstallTree;
using harness::PtyRun;

// Starts the installer afresh against its own InstallTree and judges it from outside. The banner
// test goes through a pseudo-terminal and looks at cells, colours and raw bytes; the rest run with
// pipes and compare exit status, standard output and standard error. Piped answers are handed over
// in one string before the run, so no test there waits for a prompt. The helper here joins copies
// of a string because a box-drawing character takes several bytes in UTF-8, which std::string's
// fill constructor, taking a single char, cannot repeat.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(StartScreenTest, BannerInTheInstallersColours) {
  InstallTree tree;
  PtyRun run(tree.options());
  ASSERT_TRUE(run.wait_for_text("Example==> C:")) << run.screen_dump();
  // The prompt's text can show before the rest of the output has arrived, so the rows are read
  // only after a pause.
  run.wait_quiet(50);
  EXPECT_EQ(run.row(1), "\u2554" + repeat("\u2550", 78) + "\u2557");
  // Inside the two borders the widths must add up to 78: here 25 + 27 + 26, in row 3 21 + 36 + 21.
  EXPECT_EQ(run.row(2), "\u2551" + std::string(25, ' ') + "VELLUMWORKS: (800) 555-0199" +
                            std::string(26, ' ') + "\u2551");
  EXPECT_EQ(run.row(3), "\u2551" + std::string(21, ' ') +
                            "KEYPILOT R1.01: INSTALLATION UTILITY" + std::string(21, ' ') +
                            "\u2551");
  EXPECT_EQ(run.row(5), "\u255A" + repeat("\u2550", 78) + "\u255D");
  // Blank cells count too: the whole 80 by 25 is yellow on blue. ASSERT stops at the first wrong
  // cell instead of reporting up to 2000.
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      ASSERT_EQ(run.cell(c, r).fg, harness::dos_colour_to_palette(14)) << c << "," << r;
      ASSERT_EQ(run.cell(c, r).bg, harness::dos_colour_to_palette(1)) << c << "," << r;
    }
  }
  // The palette check sees only the resulting colours; this one pins the sequence sent, bright
  // yellow (93) on blue (44).
  EXPECT_NE(run.raw_output().find("\x1b[93;44m"), std::string::npos);
  EXPECT_EQ(run.raw_output().find("\x1b[?1049h"), std::string::npos)
      << "no alternate screen";
  EXPECT_TRUE(run.cursor_visible());
  run.ctrl_c();
  EXPECT_EQ(run.wait_exit(), 1);
}

TEST(StartScreenTest, PipedRunIsAPlainTranscript) {
  InstallTree tree;
  // One line for each prompt: drive, directory, confirmation, and an empty line that agrees to the
  // terms.
  const harness::PipedResult result =
      harness::run_piped(tree.options(), "C\n\\ACAD\ny\n\n");
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
  // A pipe echoes nothing, so the C after the drive prompt must be written by the installer
  // itself. Each text is searched from the start, so their order is not checked.
  for (const char* text : {"VELLUMWORKS: (800) 555-0199", "Example==> C:   C",
                           "C:\\ACAD\\ACAD.EXE", messages::kTermsPromptStart,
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
  // The order of arguments matters: --help before --bogus still gives help and status 0, while
  // after a bare -- even --help is an unexpected argument.
  const std::vector<Case> cases = {
      {{"--help"}, 0, "SETUPKIT_DRIVE_", ""},
      {{"-h"}, 0, "SETUPKIT_DRIVE_", ""},
      {{"--version"}, 0, "setupkit ", ""},
      {{"--help", "--version"}, 0, "usage: setupkit", ""},
      {{"--plain", "--help", "--bogus"}, 0, "usage: setupkit", ""},
      {{"-x"}, 2, "", "setupkit: unrecognized option '-x'\n"},
      {{"--bogus"}, 2, "", "setupkit: unrecognized option '--bogus'\n"},
      {{"C:"}, 2, "", "setupkit: unexpected argument 'C:'\n"},
      {{"--", "--help"}, 2, "", "setupkit: unexpected argument '--help'\n"},
      {{"--dosbox-conf"}, 2, "", "setupkit: option '--dosbox-conf' requires an argument\n"},
      {{"--host"}, 2, "", "setupkit: option '--host' requires an argument\n"},
      {{"--report", "xml"}, 2, "",
       "setupkit: invalid argument 'xml' for '--report' (text or json)\n"},
      {{"--lock-wait", "soon"}, 2, "",
       "setupkit: invalid argument 'soon' for '--lock-wait' (a whole number of seconds)\n"},
      {{"--plain=1"}, 2, "", "setupkit: option '--plain' takes no argument\n"},
      {{"--report=text", "--report=json"}, 2, "",
       "setupkit: option '--report' given twice, as 'text' and as 'json'\n"},
  };
  for (const Case& c : cases) {
    InstallTree tree;
    harness::RunOptions options = tree.options();
    options.args = c.args;
    // The answers would carry a whole installation through, so a run that failed to stop at its
    // options would leave the KEYPILOT directory that the last check looks for.
    const harness::PipedResult result = harness::run_piped(options, "C\n\\ACAD\ny\n\n");
    const std::string name = c.args[0];
    EXPECT_EQ(result.status, c.status) << name;
    EXPECT_NE(result.out.find(c.out), std::string::npos) << name << ": " << result.out;
    EXPECT_NE(result.err.find(c.err), std::string::npos) << name << ": " << result.err;
    if (c.status == 2) {
      EXPECT_EQ(result.out, "") << name;
      // Compared whole, so a second message or a stray line fails the case.
      EXPECT_EQ(result.err, c.err + std::string("Try 'setupkit --help' for more information.\n"))
          << name;
    } else {
      EXPECT_EQ(result.err, "") << name;
    }
    EXPECT_FALSE(harness::exists(tree.host + "/KEYPILOT")) << name << ": nothing else done";
  }
}

TEST(CommandLineTest, VersionNamesTheCopyrightAndTheLicence) {
  InstallTree tree;
  harness::RunOptions options = tree.options();
  options.args = {"--version"};
  const harness::PipedResult result = harness::run_piped(options, "");
  EXPECT_EQ(result.status, 0);
  // rfind with position 0 can match only at the start, which leaves the minor version open.
  EXPECT_EQ(result.out.rfind("setupkit 1.", 0), 0u) << result.out;
  EXPECT_NE(result.out.find("\nCopyright (c) 2026 The SETUPKIT developers\n"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("\nLicense: MIT"), std::string::npos) << result.out;
}

TEST(CommandLineTest, HelpListsEveryOptionOnALineOfItsOwn) {
  InstallTree tree;
  harness::RunOptions options = tree.options();
  options.args = {"--help"};
  const harness::PipedResult result = harness::run_piped(options, "");
  EXPECT_EQ(result.status, 0);
  // The leading newline and indent tie each name to the start of a line; the trailing space keeps
  // a longer name from matching.
  for (const char* option :
       {"\n  --host PATH ", "\n  --accept-terms ", "\n  --report text|json ",
        "\n  --verify ", "\n  --dry-run ", "\n  --uninstall ",
        "\n  --plain ", "\n  --dosbox-conf FILE ", "\n  --lock-wait SECONDS ",
        "\n  -h, --help ", "\n  --version ", "\n  -- "}) {
    EXPECT_NE(result.out.find(option), std::string::npos) << option;
  }
  // The list itself: one line to an option, none wider than 80 columns.
  const std::size_t from = result.out.find("\nOptions:\n");
  ASSERT_NE(from, std::string::npos) << result.out;
  // The heading with its two newlines is 10 characters, so this is the first character of the
  // first option's line. The list then runs to the next blank line.
  const std::size_t start = from + 10;
  const std::string list = result.out.substr(start, result.out.find("\n\n", start) - start);
  std::size_t at = 0;
  for (std::size_t end; at <= list.size(); at = end + 1) {
    // The last line has no newline: find gives npos, min turns it into the list's size, and the
    // next start lies past the end and stops the loop. For "ab\ncd" the ends are 2 and 5, then at
    // is 6.
    end = std::min(list.find('\n', at), list.size());
    const std::string line = list.substr(at, end - at);
    EXPECT_EQ(line.rfind("  -", 0), 0u) << "a line that names no option: " << line;
    // size counts bytes, so a character outside ASCII counts more than once.
    EXPECT_LE(line.size(), 80u) << line;
  }
}

// Output that cannot be written is a failure of the run, said on
// standard error: the text asked for was not delivered.
TEST(CommandLineTest, StandardOutputThatCannotBeWrittenEndsWithStatus1) {
  for (const char* asked : {"--help", "-h", "--version"}) {
    InstallTree tree;
    harness::RunOptions options = tree.options();
    // bash takes the argument after the command string as $0, here the installer's path, so it
    // must be read before the next line overwrites options.program. exec replaces the shell, which
    // makes the status the installer's own, and each write to /dev/full fails for lack of space.
    options.args = {"-c", std::string("exec \"$0\" ") + asked + " >/dev/full", options.program};
    options.program = "bash";
    const harness::PipedResult result = harness::run_piped(options, "");
    EXPECT_EQ(result.status, 1) << asked;
    EXPECT_EQ(result.err, "setupkit: cannot write standard output: no space left on the device\n")
        << asked;
  }
}

}  // namespace
