// The dry run of an installation (--dry-run) as a user meets it: what it
// says it would do is what the installation then does, file for file; the
// problems that would stop the installation are named with status 1; and
// the tree is left exactly as it was, time stamps included.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "harness/pty_run.h"
#include "harness/scratch.h"
#include "reliability_support.h"
#include "support/dialog.h"
#include "support/report_lines.h"
#include "support/small_file_system.h"
#include "support/tree_snapshot.h"

namespace {

using harness::InstallTree;
using harness::write_file;

// The answers for the prompts in order: the drive, the directory, the yes to it, and an empty line
// that agrees to the terms page. A repeated installation has no terms page and leaves the last
// line unused.
constexpr char kAnswers[] = "C\n\\ACAD\ny\n\n";

// A run with its report in text: the status and the report's file lines.
struct Reported {
  // The exit status is kept next to the parsed lines, and the raw text of both streams stays
  // whole, because the tests also look for headings and verdicts that are not file lines.
  int status;
  std::vector<ReportLine> files;
  std::string out, err;
};

// Both parameters are copies, so the arguments added here never reach the caller's options. The
// problem test relies on that: it passes the same options first with --dry-run and then without
// it.
Reported run_reported(harness::RunOptions options, std::vector<std::string> args) {
  args.insert(args.end(), {"--report", "text"});
  options.args.insert(options.args.end(), args.begin(), args.end());
  const harness::PipedResult run = harness::run_piped(options, kAnswers);
  return {run.status, report_lines(run.out), run.out, run.err};
}

// A dry run, which must leave the scratch tree as it found it.
Reported dry_run(const InstallTree& tree, const harness::RunOptions& options) {
  // The snapshot covers the whole scratch directory and not just the host, so a file written
  // beside the host tree shows up as a difference too.
  const harness::TreeSnapshot before = harness::snapshot_tree(tree.scratch.path());
  Reported run = run_reported(options, {"--dry-run"});
  // EXPECT and not ASSERT: a fatal assertion returns without a value and cannot be used in a
  // function that returns one. The caller still gets the report to check.
  EXPECT_EQ(harness::tree_differences(before, harness::snapshot_tree(tree.scratch.path())), "")
      << "the dry run changed the tree";
  return run;
}

// What the installation did, in the words of its dry run.
std::string as_foreseen(const std::string& result) {
  if (result == "copied") return "would copy";
  if (result == "tagged") return "would tag";
  if (result == "created") return "would create";
  // Results that describe no change, such as "unchanged", "already tagged" and "not tagged", read
  // the same in both runs and pass through.
  return result;
}

// One line a file, with its reason on a line of its own when asked.
std::string listed(const std::vector<ReportLine>& files, bool foreseen, bool reasons = false) {
  // With foreseen set, the lines of a real run are put in the dry run's words, so that the two
  // lists can be compared as text: "copied" for KEYPILOT.EXE becomes "would copy
  // C:\ACAD\KEYPILOT\KEYPILOT.EXE". The lines keep the report's order, so a changed order is a
  // difference as well.
  std::string text;
  for (const ReportLine& file : files) {
    text += (foreseen ? as_foreseen(file.result) : file.result) + " " + file.dos + "\n";
    if (reasons && !file.reason.empty()) text += "  " + file.reason + "\n";
  }
  return text;
}

struct Case {
  const char* name;
  // Runs on a fresh tree, before the earlier installation if the case has one.
  std::function<void(InstallTree&)> build;
  bool installed_before;
  // Compared as a whole, order and line ends included. The test also searches it to decide whether
  // the tree changes after the earlier installation.
  const char* foreseen;  // the dry run's list
};

TEST(DryRunTest, SaysFileForFileWhatTheInstallationThenDoes) {
  const Case cases[] = {
      {"a first installation",
       [](InstallTree& t) { write_file(t.host + "/SUPPORT/ACAD.LSP", "(princ)\r\n"); }, false,
       "would copy C:\\ACAD\\KEYPILOT\\KEYPILOT.HLP\n"
       "would copy C:\\ACAD\\KEYPILOT\\KEYPILOT.EXE\n"
       "would tag C:\\ACAD\\SUPPORT\\ACAD.LSP\n"},
      {"a repeated installation",
       [](InstallTree& t) { write_file(t.host + "/SUPPORT/ACAD.LSP", "(princ)\r\n"); }, true,
       "unchanged C:\\ACAD\\KEYPILOT\\KEYPILOT.HLP\n"
       "unchanged C:\\ACAD\\KEYPILOT\\KEYPILOT.EXE\n"
       "already tagged C:\\ACAD\\SUPPORT\\ACAD.LSP\n"},
      {"a repeat with a new startup file and another add-on",
       [](InstallTree& t) { write_file(t.host + "/SUPPORT/ACAD.LSP", "(princ)\r\n"); }, true,
       "unchanged C:\\ACAD\\KEYPILOT\\KEYPILOT.HLP\n"
       "would copy C:\\ACAD\\KEYPILOT\\KEYPILOT.EXE\n"
       "already tagged C:\\ACAD\\SUPPORT\\ACAD.LSP\n"
       "would tag C:\\ACAD\\SUPPORT\\X\\ACAD.LSP\n"},
      {"a block after the first 0x1A, where DOS does not read it",
       [](InstallTree& t) {
         // The text that looks like a block stands behind the end-of-file mark, so the file still
         // counts as untagged: the list says "would tag" and not "already tagged".
         write_file(t.host + "/SUPPORT/ACAD.LSP", "(princ)\r\n\x1A(xload \"KEYPILOT.EXE\")");
       },
       false,
       "would copy C:\\ACAD\\KEYPILOT\\KEYPILOT.HLP\n"
       "would copy C:\\ACAD\\KEYPILOT\\KEYPILOT.EXE\n"
       "would tag C:\\ACAD\\SUPPORT\\ACAD.LSP\n"},
      {"a startup file the walk never opens: a link",
       [](InstallTree& t) {
         write_file(t.host + "/SUPPORT/ACAD.LSP", "(princ)\r\n");
         // The link leads to a startup file in the same tree. The file is listed for tagging under
         // its own path, while the link gets a line of its own, "not tagged".
         harness::make_dirs(t.host + "/LINKED");
         ASSERT_EQ(::symlink("../SUPPORT/ACAD.LSP", (t.host + "/LINKED/ACAD.LSP").c_str()), 0);
       },
       false,
       "would copy C:\\ACAD\\KEYPILOT\\KEYPILOT.HLP\n"
       "would copy C:\\ACAD\\KEYPILOT\\KEYPILOT.EXE\n"
       "not tagged C:\\ACAD\\LINKED\\ACAD.LSP\n"
       "would tag C:\\ACAD\\SUPPORT\\ACAD.LSP\n"},
      {"a tree without startup files", [](InstallTree&) {}, false,
       "would copy C:\\ACAD\\KEYPILOT\\KEYPILOT.HLP\n"
       "would copy C:\\ACAD\\KEYPILOT\\KEYPILOT.EXE\n"
       "would create C:\\ACAD\\ACAD.LSP\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallTree tree;
    c.build(tree);
    if (c.installed_before) {
      ASSERT_EQ(run_reported(tree.options(), {}).status, 0);
      // Only the list that names X\ACAD.LSP asks for these changes. They have to come after the
      // first installation: made earlier, the new startup file would be tagged already and the
      // add-on would be the installed one, leaving nothing to foresee.
      if (std::string(c.foreseen).find("X\\ACAD.LSP") != std::string::npos) {
        write_file(tree.host + "/SUPPORT/X/ACAD.LSP", "");
        write_file(tree.dist + "/KEYPILOT.EXE", "MZ another add-on");
      }
    }
    const Reported dry = dry_run(tree, tree.options());
    EXPECT_EQ(dry.status, 0) << dry.out << dry.err;
    // Position 0 means that the report opens with this heading; found further down, the text would
    // not do.
    EXPECT_EQ(dry.out.find("install (dry run): C:\\ACAD ("), 0u) << dry.out;
    EXPECT_NE(dry.out.find(", status 0, nothing changed\n"), std::string::npos) << dry.out;
    EXPECT_EQ(listed(dry.files, false), c.foreseen) << dry.out;
    EXPECT_NE(dry.err.find("\n\nNothing was written: the installation would complete."),
              std::string::npos)
        << dry.err;

    // Runs on the very tree the dry run has just seen. The status is fatal here, since the list of
    // a failed installation has nothing to say about the forecast.
    const Reported real = run_reported(tree.options(), {});
    ASSERT_EQ(real.status, 0) << real.out << real.err;
    // Reasons are included on both sides, so a file that is passed over must be explained alike in
    // the forecast and in the installation.
    EXPECT_EQ(listed(real.files, true, true), listed(dry.files, false, true)) << real.out;
  }
}

struct Problem {
  const char* name;
  // Builds the tree; may set a reason to skip; changes the options.
  std::function<void(InstallTree&, harness::SmallFileSystem&, harness::RunOptions*,
                     std::string* skip)>
      build;
  // Matched in full against the path of a "would fail" line, and again at the start of the last
  // error line.
  const char* dos;     // the file the problem is named with
  const char* reason;  // a part of its reason
};

TEST(DryRunTest, NamesWhatWouldStopTheInstallation) {
  const Problem problems[] = {
      {"a read-only startup file",
       [](InstallTree& t, harness::SmallFileSystem&, harness::RunOptions* options,
          std::string* skip) {
         // Mode 0444 does not stop the superuser, so this case needs the run to be an ordinary
         // user's. When that cannot be arranged, the reason comes back in skip.
         write_file(t.host + "/SUPPORT/ACAD.LSP", "(princ)\r\n");
         reliability::hand_over(t.scratch.path());
         ::chmod((t.host + "/SUPPORT/ACAD.LSP").c_str(), 0444);
         *skip = reliability::as_ordinary_user(options);
       },
       "C:\\ACAD\\SUPPORT\\ACAD.LSP", "may not be written: permission denied"},
      {"a product directory that is a link",
       [](InstallTree& t, harness::SmallFileSystem&, harness::RunOptions*, std::string*) {
         harness::make_dirs(t.scratch.path() + "/ELSEWHERE");
         ASSERT_EQ(::symlink("../ELSEWHERE", (t.host + "/KEYPILOT").c_str()), 0);
       },
       "C:\\ACAD\\KEYPILOT", "is a link"},
      {"a full file system",
       [](InstallTree& t, harness::SmallFileSystem& fs, harness::RunOptions*,
          std::string* skip) {
         *skip = fs.mount(t.host, "256k");
         // Without the mount, the fill below would go to the file system that holds the scratch
         // directory. The host is written only after the mount, because mounting hides what the
         // folder held before.
         if (!skip->empty()) return;
         harness::write_host_installation(t.host);
         harness::fill(t.host);
       },
       "C:\\ACAD", "no space left on the device"},
  };
  for (const Problem& p : problems) {
    SCOPED_TRACE(p.name);
    InstallTree tree;
    // Declared after the tree and therefore destroyed before it, while the folder it was mounted
    // on still exists.
    harness::SmallFileSystem fs;
    harness::RunOptions options = tree.options();
    std::string skip;
    p.build(tree, fs, &options, &skip);
    if (!skip.empty()) {
      std::fprintf(stderr, "skipped %s: %s\n", p.name, skip.c_str());
      // Goes on with the next problem; GTEST_SKIP would end the whole test, and with it the cases
      // that can run here.
      continue;
    }
    const Reported dry = dry_run(tree, options);
    EXPECT_EQ(dry.status, 1) << dry.out << dry.err;
    bool named = false;
    for (const ReportLine& file : dry.files) {
      // The report may hold other lines as well; at least one must carry both this result and this
      // path.
      if (file.result == "would fail" && file.dos == p.dos) {
        named = true;
        EXPECT_NE(file.reason.find(p.reason), std::string::npos) << file.reason;
      }
    }
    EXPECT_TRUE(named) << dry.out;
    // The last line on standard error names the problem with both paths.
    const std::string last = dry.err.substr(dry.err.rfind('\n', dry.err.size() - 2) + 1);
    // The search for the line's start begins two characters before the end, to step over the
    // closing newline: in "a\nb\n", of size 4, it starts at 2, finds the newline at 1 and leaves
    // "b\n". If there is just one line, npos + 1 wraps to 0 and the whole text is taken.
    EXPECT_EQ(last.find(std::string("setupkit: ") + p.dos + " ("), 0u) << dry.err;
    EXPECT_NE(last.find(p.reason), std::string::npos) << last;
    EXPECT_NE(dry.err.find("Nothing was written: the installation would stop, as the list shows."),
              std::string::npos)
        << dry.err;
    // The installation does stop.
    EXPECT_EQ(run_reported(options, {}).status, 1);
  }
}

// On a terminal: the dialog, the terms page, then the list and the verdict
// below the banner in the installer's colours.
TEST(DryRunTest, OnATerminalTheListFollowsTheTermsPage) {
  InstallTree tree;
  write_file(tree.host + "/SUPPORT/ACAD.LSP", "(princ)\r\n");
  harness::RunOptions options = tree.options();
  options.args = {"--dry-run"};
  // Taken by hand, because dry_run() feeds its answers through a pipe and this run needs a
  // terminal.
  const harness::TreeSnapshot before = harness::snapshot_tree(tree.scratch.path());
  harness::PtyRun run(options);
  answer_dialog(run);
  agree_to_terms(run);
  ASSERT_EQ(run.wait_exit(), 0) << run.screen_dump();
  EXPECT_EQ(harness::tree_differences(before, harness::snapshot_tree(tree.scratch.path())), "");
  EXPECT_NE(run.row_trimmed(2).find("VELLUMWORKS"), std::string::npos) << run.screen_dump();
  // The result is padded to 18 columns, so the DOS paths line up from column 19 whatever the
  // verb's length.
  EXPECT_EQ(run.rows_text(7, 12),
            "would copy        C:\\ACAD\\KEYPILOT\\KEYPILOT.HLP\n"
            "would copy        C:\\ACAD\\KEYPILOT\\KEYPILOT.EXE\n"
            "would tag         C:\\ACAD\\SUPPORT\\ACAD.LSP\n"
            "\n"
            "Nothing was written: the installation would complete.\n")
      << run.screen_dump();
  // The first character of the first list line stands for the colours of the list: yellow (14) on
  // blue (1). DOS and the terminal number their colours differently, hence the conversion.
  const harness::ScreenCell cell = run.cell(1, 7);
  EXPECT_EQ(cell.fg, harness::dos_colour_to_palette(14));
  EXPECT_EQ(cell.bg, harness::dos_colour_to_palette(1));
}

}  // namespace
