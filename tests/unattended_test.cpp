// Runs without the dialog: the host given by --host, the terms by
// --accept-terms, on a terminal and without one, first and repeated.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "harness/pty_run.h"
#include "harness/scratch.h"
#include "support/dialog.h"
#include "support/messages.h"

namespace {

using harness::InstallTree;
using harness::PtyRun;

constexpr char kTermsRefused[] =
    "setupkit: the terms of use must be read on a terminal, or accepted with "
    "--accept-terms\n";

// Every file below `root` with its bytes, and every directory (as "/").
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> all;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    all[entry.path().string()] =
        entry.is_directory() ? "/" : harness::read_file(entry.path().string());
  }
  return all;
}

bool installed(const InstallTree& tree) {
  return harness::exists(tree.host + "/KEYPILOT/KEYPILOT.EXE") &&
         harness::read_file(tree.host + "/ACAD.LSP").find("KEYPILOT.EXE\"") != std::string::npos;
}

// Installs once, with the dialog's answers on standard input.
void install_before(const InstallTree& tree) {
  const harness::PipedResult first = harness::run_piped(tree.options(), "C\n\\ACAD\ny\n\n");
  ASSERT_EQ(first.status, 0) << first.out << first.err;
}

// Without a terminal: what each combination of the flags does on a first
// and on a repeated installation. The answers on standard input would
// install too, so a run that must not read them shows it.
TEST(UnattendedTest, FlagsWithoutATerminal) {
  struct Case {
    const char* name;
    bool repeat;
    std::vector<std::string> args;
    int status;
    bool terms_page;   // the terms page was shown
    bool dialog;       // the dialog's prompts were shown
    std::string err;   // standard error, exactly
  };
  const Case cases[] = {
      {"first, --host and --accept-terms", false, {"--host", "C:\\ACAD", "--accept-terms"}, 0,
       false, false, ""},
      {"first, --host alone", false, {"--host", "C:\\ACAD"}, 1, false, false, kTermsRefused},
      {"first, --accept-terms alone", false, {"--accept-terms"}, 0, false, true, ""},
      {"first, no flag", false, {}, 0, true, true, ""},
      {"repeat, --host alone", true, {"--host", "C:\\ACAD"}, 0, false, false, ""},
      {"repeat, --host and --accept-terms", true, {"--host=C:\\ACAD", "--accept-terms"}, 0,
       false, false, ""},
      {"repeat, no flag", true, {}, 0, false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallTree tree;
    if (c.repeat) install_before(tree);
    const auto before = snapshot(tree.scratch.path());
    harness::RunOptions options = tree.options();
    options.args = c.args;
    const harness::PipedResult result = harness::run_piped(options, "C\n\\ACAD\ny\n\n");
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out.find(messages::kTermsPromptStart) != std::string::npos, c.terms_page)
        << result.out;
    EXPECT_EQ(result.out.find("Please enter drive") != std::string::npos, c.dialog)
        << result.out;
    if (c.status == 0) {
      EXPECT_TRUE(installed(tree));
      EXPECT_NE(result.out.find(messages::kComplete), std::string::npos) << result.out;
    } else {
      EXPECT_EQ(snapshot(tree.scratch.path()), before) << "nothing written";
      EXPECT_NE(result.out.find(messages::kImproperInput), std::string::npos) << result.out;
    }
  }
}

// --host passes the checks of typed answers: the same refusals, the same
// messages and codes, and what a typed answer gets (a backslash in front,
// the drive letter's case as given).
TEST(UnattendedTest, HostPathsAsTypedAnswersAreChecked) {
  struct Case {
    std::string host;
    int status;
    const char* message;     // the fatal message's first row, or nullptr
    std::string diagnostic;  // the start of standard error
  };
  const std::string too_long = "C:\\" + std::string(70, 'D');
  const Case cases[] = {
      {"C:\\ACAD", 0, nullptr, ""},
      {"C:ACAD", 0, nullptr, ""},
      {"c:\\acad", 0, nullptr, ""},
      {"C:\\ACAD\\", 0, nullptr, ""},
      {"C:/ACAD", 0, nullptr, ""},
      {"C:C:\\ACAD", 1, messages::kHostNotFound, "setupkit: C:\\C: ("},
      {"C:\\NONE", 1, messages::kHostNotFound, "setupkit: C:\\NONE\\ACAD.EXE"},
      {"\\ACAD", 1, messages::kImproperInput, "setupkit: --host takes the drive letter"},
      {"C", 1, messages::kImproperInput, "setupkit: --host takes the drive letter"},
      {"", 1, messages::kImproperInput, "setupkit: --host takes the drive letter"},
      {"C:", 1, messages::kImproperInput, "setupkit: --host names no directory"},
      {too_long, 1, messages::kImproperInput,
       "setupkit: the directory is too long for the paths DOS can hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("--host " + c.host);
    InstallTree tree;
    harness::RunOptions options = tree.options();
    options.args = {"--host=" + c.host, "--accept-terms"};
    const harness::PipedResult result = harness::run_piped(options, "");
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    EXPECT_EQ(result.out.find("Please enter"), std::string::npos) << result.out;
    EXPECT_EQ(result.err.rfind(c.diagnostic, 0), 0u) << result.err;
    if (c.message != nullptr) {
      EXPECT_NE(result.out.find(c.message), std::string::npos) << result.out;
      EXPECT_FALSE(harness::exists(tree.host + "/KEYPILOT"));
    } else {
      EXPECT_TRUE(installed(tree)) << result.out;
    }
  }
}

// With --host and --accept-terms nothing is read: what waits on standard
// input is still there for the next program.
TEST(UnattendedTest, NothingIsReadForTheHostOrTheTerms) {
  for (const bool repeat : {false, true}) {
    SCOPED_TRACE(repeat ? "repeat" : "first");
    InstallTree tree;
    if (repeat) install_before(tree);
    harness::RunOptions options = tree.options();
    options.args = {"-c", "\"$0\" --host 'C:\\ACAD' --accept-terms >/dev/null 2>&1; echo $?; cat",
                    options.program};
    options.program = "bash";
    const harness::PipedResult result = harness::run_piped(options, "C\n\\ACAD\ny\n\n");
    EXPECT_EQ(result.out, "0\nC\n\\ACAD\ny\n\n") << result.err;
    EXPECT_TRUE(installed(tree));
  }
}

// On a terminal --host skips the dialog but not the terms page, which
// --accept-terms skips too; a repeated installation shows neither.
TEST(UnattendedTest, FlagsOnATerminal) {
  struct Case {
    const char* name;
    bool repeat;
    std::vector<std::string> args;
    bool terms_page;
  };
  const Case cases[] = {
      {"first, --host alone", false, {"--host", "C:\\ACAD"}, true},
      {"first, --host and --accept-terms", false, {"--host", "C:\\ACAD", "--accept-terms"},
       false},
      {"repeat, --host alone", true, {"--host", "C:\\ACAD"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallTree tree;
    if (c.repeat) install_before(tree);
    harness::RunOptions options = tree.options();
    options.args = c.args;
    PtyRun run(options);
    if (c.terms_page) {
      agree_to_terms(run);
      EXPECT_EQ(run.raw_output().find("Please enter"), std::string::npos);
    }
    ASSERT_EQ(run.wait_exit(), 0) << run.screen_dump();
    EXPECT_EQ(run.row_trimmed(2), "   \u2551 INSTALLATION COMPLETE!!! \u2551");
    EXPECT_EQ(run.raw_output().find("Please enter"), std::string::npos);
    // The screen skips blanks by moving the cursor: the prompt's one word.
    EXPECT_EQ(run.raw_output().find("[ENTER]") != std::string::npos, c.terms_page);
    EXPECT_TRUE(installed(tree));
  }
}

// A break at the terms page that --host led to ends the run as in the
// dialog, with nothing written.
TEST(UnattendedTest, ABreakAtTheTermsPageAfterHostWritesNothing) {
  InstallTree tree;
  const auto before = snapshot(tree.scratch.path());
  harness::RunOptions options = tree.options();
  options.args = {"--host", "C:\\ACAD"};
  PtyRun run(options);
  ASSERT_TRUE(run.wait_for_text(messages::kTermsPromptStart)) << run.screen_dump();
  run.wait_quiet(100);
  run.ctrl_c();
  EXPECT_EQ(run.wait_exit(), 1);
  EXPECT_EQ(run.row_trimmed(3), messages::kImproperInput) << run.screen_dump();
  EXPECT_EQ(snapshot(tree.scratch.path()), before);
}

}  // namespace
