// The verification (--verify) as a user meets it: its status, its report
// and its page, before and after an installation and after the tree has
// changed, and a tree that it leaves exactly as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>

#include "harness/pty_run.h"
#include "harness/scratch.h"
#include "support/dialog.h"
#include "support/report_lines.h"
#include "support/tree_snapshot.h"

namespace {

using harness::InstallTree;
using harness::read_file;
using harness::write_file;

// Answers for the dialog over a pipe, one to a line: the drive, the directory, and the
// confirmation of the path. An installation is fed one more empty line than a verification.
constexpr char kDialog[] = "C\n\\ACAD\ny\n";
constexpr char kProduct[] = "C:\\ACAD\\KEYPILOT";
constexpr char kHelp[] = "C:\\ACAD\\KEYPILOT\\KEYPILOT.HLP";
constexpr char kAddon[] = "C:\\ACAD\\KEYPILOT\\KEYPILOT.EXE";
constexpr char kSupportLsp[] = "C:\\ACAD\\SUPPORT\\ACAD.LSP";

// A host whose SUPPORT directory holds a startup file of its own.
struct Host : InstallTree {
  // The base class is constructed first, so host is already set here.
  Host() { write_file(host + "/SUPPORT/ACAD.LSP", "(princ)\r\n"); }
};

// A failed ASSERT leaves just this function, not the test that called it, so the caller's own
// checks still run and may fail as a consequence.
void install(const InstallTree& tree) {
  const harness::PipedResult run = harness::run_piped(tree.options(), "C\n\\ACAD\ny\n\n");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
}

// A verification with its report in text; the tree below the scratch root
// is the same before and after it, time stamps included.
harness::PipedResult verify(const InstallTree& tree, harness::RunOptions options) {
  // Replaces whatever arguments the caller set, but keeps the rest of the options, such as the
  // working directory that one case below changes.
  options.args = {"--verify", "--report", "text"};
  const harness::TreeSnapshot before = harness::snapshot_tree(tree.scratch.path());
  harness::PipedResult run = harness::run_piped(options, kDialog);
  EXPECT_EQ(harness::tree_differences(before, harness::snapshot_tree(tree.scratch.path())), "")
      << "the verification changed the tree";
  return run;
}

// One row of the table below. Designated initialisers must follow the order of these members, and
// a member left out keeps its default: no change to the tree, status 0, no error text.
struct Case {
  const char* name;
  bool installed;
  std::function<void(InstallTree&)> change = {};
  int status = 0;
  std::map<std::string, std::string> results = {};
  const char* error = "";  // a part of the line on standard error
  bool outside_distribution = false;
  int problems = 1;  // when status is 1
};

// Each case gets a new host, is installed if it asks for it, then changed and verified. The
// outcome is checked in three places that must agree: the report on standard output, the list on
// the page, and the verdict with the error line behind it.
TEST(VerifyRunTest, StatusAndReportTellWhatIsInstalled) {
  const Case cases[] = {
      {.name = "before an installation",
       .installed = false,
       .status = 1,
       .results = {{kProduct, "missing"}, {kSupportLsp, "untagged"}},
       .error = "C:\\ACAD\\KEYPILOT (",
       .problems = 2},
      {.name = "after an installation",
       .installed = true,
       .results = {{kProduct, "present"}, {kHelp, "matches"}, {kAddon, "matches"},
                   {kSupportLsp, "tagged"}}},
      {.name = "started elsewhere: nothing to compare with",
       .installed = true,
       .results = {{kProduct, "present"}, {kHelp, "present"}, {kAddon, "present"},
                   {kSupportLsp, "tagged"}},
       .outside_distribution = true},
      {.name = "a product file removed",
       .installed = true,
       .change = [](InstallTree& t) { ::unlink((t.host + "/KEYPILOT/KEYPILOT.EXE").c_str()); },
       .status = 1,
       .results = {{kHelp, "matches"}, {kAddon, "missing"}, {kSupportLsp, "tagged"}},
       .error = "KEYPILOT.EXE): missing"},
      {.name = "a product file changed",
       .installed = true,
       .change = [](InstallTree& t) { write_file(t.host + "/KEYPILOT/KEYPILOT.HLP", "other\r\n"); },
       .status = 1,
       .results = {{kHelp, "differs"}, {kAddon, "matches"}},
       .error = "KEYPILOT.HLP): differs"},
      {.name = "a new untagged startup file",
       .installed = true,
       .change = [](InstallTree& t) { write_file(t.host + "/SUPPORT/NEW/ACAD.LSP", "(princ)\r\n"); },
       .status = 1,
       .results = {{kSupportLsp, "tagged"}, {"C:\\ACAD\\SUPPORT\\NEW\\ACAD.LSP", "untagged"}},
       .error = "NEW\\ACAD.LSP ("},
      {.name = "a block after the first 0x1A",
       .installed = true,
       .change =
           [](InstallTree& t) {
             // Puts a valid block, copied from the tagged startup file, behind an end-of-file
             // mark. DOS stops reading text at 0x1A, so the block is there but never loaded, which
             // counts as a problem of its own.
             write_file(t.host + "/OLD/ACAD.LSP",
                        "(princ)\r\n\x1A" + read_file(t.host + "/SUPPORT/ACAD.LSP"));
           },
       .status = 1,
       .results = {{"C:\\ACAD\\OLD\\ACAD.LSP", "tagged after 0x1A"}},
       .error = "tagged after 0x1A"},
      {.name = "an unreachable startup file",
       .installed = true,
       .change =
           [](InstallTree& t) {
             // symlink does not make the directory it needs. The target is relative to LINKED, so
             // it leads back to the tagged file in SUPPORT; a link is reported even when what it
             // points to is in order.
             harness::make_dirs(t.host + "/LINKED");
             ASSERT_EQ(::symlink("../SUPPORT/ACAD.LSP", (t.host + "/LINKED/ACAD.LSP").c_str()), 0);
           },
       .status = 1,
       .results = {{kSupportLsp, "tagged"}, {"C:\\ACAD\\LINKED\\ACAD.LSP", "not reachable"}},
       .error = "is a link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host tree;
    if (c.installed) install(tree);
    if (c.change) c.change(tree);
    harness::RunOptions options = tree.options();
    // Started from outside the distribution there are no originals to compare with, so the product
    // files are reported as "present" and not as "matches", and the status is still 0.
    if (c.outside_distribution) options.cwd = tree.host;
    const harness::PipedResult run = verify(tree, options);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    // The report alone on standard output; the transcript and the line
    // that says what is wrong on standard error.
    ASSERT_EQ(run.out.find("verify: C:\\ACAD ("), 0u) << run.out;
    const std::map<std::string, std::string> results = report_results(run.out);
    for (const auto& [dos, result] : c.results) {
      // A path absent from the report is shown as "(none)", where at alone would throw and end the
      // remaining cases.
      EXPECT_EQ(results.contains(dos) ? results.at(dos) : "(none)", result) << dos << "\n" << run.out;
    }
    // The page's list says what the report says, and one verdict follows.
    for (const auto& [dos, result] : c.results) {
      std::string line = result;
      // The result column is 18 wide: "present" gets 11 spaces, and "tagged after 0x1A", at 17
      // characters, just one. A result longer than 18 would be cut off here.
      line.resize(18, ' ');
      EXPECT_NE(run.err.find("\n" + line + dos), std::string::npos) << line << dos << "\n" << run.err;
    }
    const std::string verdict =
        c.status == 0 ? "\n\nKEYPILOT is installed, and every ACAD.LSP that DOS reads loads it.\n"
        : c.problems == 1
            ? "\n\nKEYPILOT is not installed as it should be: 1 problem, listed above."
            : "\n\nKEYPILOT is not installed as it should be: " + std::to_string(c.problems) +
                  " problems, listed above.";
    const std::size_t at = run.err.find(verdict);
    ASSERT_NE(at, std::string::npos) << run.err;
    // The failing verdicts are given without their line end, so the rest of that line is skipped
    // to reach what was written after it.
    const std::size_t end = run.err.find('\n', at + verdict.size());
    const std::string after = end == std::string::npos ? "" : run.err.substr(end + 1);
    if (c.status == 0) {
      EXPECT_EQ(after, "");
    } else {
      EXPECT_EQ(after.find("setupkit: "), 0u) << after;
      // One error line however many problems there are: the case before an installation has two,
      // and its line names the product directory.
      EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 1) << after;
      EXPECT_NE(after.find(c.error), std::string::npos) << after;
    }
  }
}

TEST(VerifyRunTest, JsonReportNamesTheAction) {
  Host tree;
  install(tree);
  harness::RunOptions options = tree.options();
  options.args = {"--verify", "--report=json", "--plain"};
  const harness::PipedResult run = harness::run_piped(options, kDialog);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // The report must start at the first byte, so that a program can parse standard output as it
  // stands.
  ASSERT_EQ(run.out.find("{\n"), 0u) << run.out;
  const std::string& report = run.out;
  EXPECT_NE(report.find("\"action\": \"verify\",\n  \"dry_run\": false,"), std::string::npos) << report;
  EXPECT_NE(report.find("\"status\": 0,\n  \"changed\": false,"), std::string::npos) << report;
  EXPECT_NE(report.find("{\"dos\": \"C:\\\\ACAD\\\\SUPPORT\\\\ACAD.LSP\", \"path\": \"" + tree.host +
                        "/SUPPORT/ACAD.LSP\", \"result\": \"tagged\"}"),
            std::string::npos)
      << report;
}

// On a terminal: the banner, the dialog, then the list and the verdict in
// the installer's colours, on one page that the shell's next line does not
// scroll.
TEST(VerifyRunTest, OnATerminalTheResultIsOnePageInTheInstallersColours) {
  Host tree;
  // More startup files than the page has rows for.
  for (int i = 0; i < 14; ++i) write_file(tree.host + "/D" + std::to_string(i) + "/ACAD.LSP", "");
  install(tree);
  harness::RunOptions options = tree.options();
  options.args = {"--verify"};
  harness::PtyRun run(options);
  answer_dialog(run);
  ASSERT_EQ(run.wait_exit(), 0) << run.screen_dump();
  EXPECT_NE(run.row_trimmed(2).find("VELLUMWORKS"), std::string::npos) << run.screen_dump();
  EXPECT_EQ(run.row_trimmed(14), "Is this the correct path for ACAD.EXE?   [y/n] y") << run.screen_dump();
  EXPECT_EQ(run.row_trimmed(15), "");
  EXPECT_EQ(run.row_trimmed(16), "present           C:\\ACAD\\KEYPILOT") << run.screen_dump();
  EXPECT_EQ(run.row_trimmed(19), "tagged            C:\\ACAD\\D0\\ACAD.LSP") << run.screen_dump();
  EXPECT_EQ(run.row_trimmed(22), ". . . and 12 more (--report lists every one)") << run.screen_dump();
  EXPECT_EQ(run.row_trimmed(23), "");
  EXPECT_EQ(run.row_trimmed(24), "KEYPILOT is installed, and every ACAD.LSP that DOS reads loads it.")
      << run.screen_dump();
  EXPECT_EQ(run.cursor_row(), 25);
  const harness::ScreenCell verdict = run.cell(1, 24);
  // DOS numbers colours differently from a terminal (1 is blue there, red in ANSI), hence the
  // conversion. 14 on 1 is yellow on blue.
  EXPECT_EQ(verdict.fg, harness::dos_colour_to_palette(14));
  EXPECT_EQ(verdict.bg, harness::dos_colour_to_palette(1));
  const harness::ScreenCell listed = run.cell(1, 19);
  EXPECT_EQ(listed.fg, harness::dos_colour_to_palette(14));
  EXPECT_EQ(listed.bg, harness::dos_colour_to_palette(1));
}

// A host that another installation holds is busy: at once by default, or
// after the wait that --lock-wait allows.
TEST(VerifyRunTest, ABusyHostIsReportedOrWaitedForAsAsked) {
  Host tree;
  install(tree);
  // A flock belongs to the open file description, not to the number. Without O_CLOEXEC the
  // programs started below could inherit it and keep the host locked after it is closed here.
  const int held = ::open(tree.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  // No --lock-wait is given, so this must come back while the lock is still held by the test
  // itself, and must leave the tree unchanged all the same.
  const harness::PipedResult busy = verify(tree, tree.options());
  EXPECT_EQ(busy.status, 1) << busy.out << busy.err;
  EXPECT_NE(busy.err.find("\n\nBusy: another installation is working on this host.\n"),
            std::string::npos)
      << busy.err;
  EXPECT_NE(busy.err.find("busy: another installation is working on this host"),
            std::string::npos)
      << busy.err;

  harness::RunOptions options = tree.options();
  options.args = {"--verify", "--lock-wait", "60"};
  {
    // A break while it waits ends the run as a break in the dialog does.
    harness::PtyRun broken(options);
    answer_dialog(broken);
    ASSERT_TRUE(broken.wait_for_text("Waiting for another installation on this host to end . . ."))
        << broken.screen_dump();
    broken.ctrl_c();
    EXPECT_EQ(broken.wait_exit(), 1) << broken.screen_dump();
    EXPECT_EQ(broken.row_trimmed(3), messages::kImproperInput) << broken.screen_dump();
  }
  harness::PtyRun run(options);
  answer_dialog(run);
  // The lock is released only after this line has been seen; closing it earlier could let the run
  // through without ever waiting.
  ASSERT_TRUE(run.wait_for_text("Waiting for another installation on this host to end . . ."))
      << run.screen_dump();
  ::close(held);
  EXPECT_EQ(run.wait_exit(), 0) << run.screen_dump();
  // Four entries fill rows 16 to 19 and row 20 is blank, so the verdict is on 21, as if there had
  // been no wait.
  EXPECT_EQ(run.row_trimmed(21), "KEYPILOT is installed, and every ACAD.LSP that DOS reads loads it.")
      << run.screen_dump();
  // Four empty rows joined by three line breaks.
  EXPECT_EQ(run.rows_text(22, 25), "\n\n\n") << "the wait line is gone\n" << run.screen_dump();
}

}  // namespace
