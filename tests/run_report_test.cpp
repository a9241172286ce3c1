// The report that --report writes after a run: what it did to each file,
// as text and as JSON, for first, repeated and failed runs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "harness/pty_run.h"
#include "harness/scratch.h"
#include "support/dialog.h"
#include "support/messages.h"

namespace {

using harness::InstallTree;

// `text` with every {R} replaced by `root`.
std::string in_tree(std::string text, const std::string& root) {
  // The search resumes at `at`, which by then stands behind the inserted root. With the root
  // "/tmp/x", "{R}/ACAD" matches at 0, becomes "/tmp/x/ACAD", and the next search starts at 6.
  for (std::size_t at = text.find("{R}"); at != std::string::npos; at = text.find("{R}", at)) {
    text.replace(at, 3, root);
    // Without this step a root that itself contained {R} would be expanded again and again, and
    // the loop would not end.
    at += root.size();
  }
  return text;
}

// Puts an installation into the tree by answering the dialog on standard input, without --report,
// so that the run under test finds one already there. ASSERT_EQ returns from this function alone,
// which is why it has to return void; the caller goes on after a failure.
void install_before(const InstallTree& tree) {
  const harness::PipedResult first = harness::run_piped(tree.options(), "C\n\\ACAD\ny\n\n");
  ASSERT_EQ(first.status, 0) << first.out << first.err;
}

// One run and the exact report expected from it in both formats. The expected texts keep {R} where
// the tree's root belongs, because that path is known once the tree has been made.
struct ReportCase {
  const char* name;
  // Changes the files on disk before the run; the tree object itself stays const.
  std::function<void(const InstallTree&)> prepare;
  std::vector<std::string> args;  // before --report
  int status;
  std::string json;
  std::string text;
};

// The host and the consent given as arguments take the place of typed answers: the last test runs
// with these and empty input, and the installation still goes through.
const std::vector<std::string> kUnattended = {"--host", "C:\\ACAD", "--accept-terms"};

// The JSON report of a run on the host C:\ACAD, its files' entries as given.
std::string acad_json(int status, bool changed, const std::vector<std::string>& files) {
  // Backslashes are doubled twice, once for C++ and once for JSON: four in the source are two in
  // the report and stand for one in the path. At least one entry is expected in `files`: an empty
  // list would give brackets on two lines here, while the report writes "[]", so the dialog's case
  // spells its JSON out.
  std::string json = std::string("{\n"
                                 "  \"action\": \"install\",\n"
                                 "  \"dry_run\": false,\n"
                                 "  \"host\": \"C:\\\\ACAD\",\n"
                                 "  \"host_path\": \"{R}/ACAD\",\n"
                                 "  \"status\": ") +
                     std::to_string(status) + ",\n  \"changed\": " + (changed ? "true" : "false") +
                     ",\n  \"files\": [\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    // A comma follows each entry but the last: of three, those at 0 and 1 get one and the entry at
    // 2 gets a bare line end.
    json += "    " + files[i] + (i + 1 < files.size() ? ",\n" : "\n");
  }
  return json + "  ]\n}\n";
}

// The JSON entry of a product file in C:\ACAD\KEYPILOT.
std::string product_json(const std::string& name, const std::string& result) {
  // The name and the result go in as they are, without JSON escaping, so they must not hold quotes
  // or backslashes. There is no "reason" member; the cases with a failed file write their entry
  // out by hand.
  return "{\"dos\": \"C:\\\\ACAD\\\\KEYPILOT\\\\" + name + "\", \"path\": \"{R}/ACAD/KEYPILOT/" + name +
         "\", \"result\": \"" + result + "\"}";
}

// The order of the entries is part of what is expected: KEYPILOT.HLP, then KEYPILOT.EXE, then the
// startup files. "changed" is independent of the status: a run that fails after copying reports
// status 1 and still "changed": true.
std::vector<ReportCase> report_cases() {
  return {
      {"a first installation", [](const InstallTree&) {}, kUnattended, 0,
       acad_json(0, true,
                 {product_json("KEYPILOT.HLP", "copied"),
                  product_json("KEYPILOT.EXE", "copied"),
                  "{\"dos\": \"C:\\\\ACAD\\\\ACAD.LSP\", \"path\": \"{R}/ACAD/ACAD.LSP\", "
                  "\"result\": \"created\"}"}),
       "install: C:\\ACAD ({R}/ACAD), status 0, changed\n"
       "copied: C:\\ACAD\\KEYPILOT\\KEYPILOT.HLP ({R}/ACAD/KEYPILOT/KEYPILOT.HLP)\n"
       "copied: C:\\ACAD\\KEYPILOT\\KEYPILOT.EXE ({R}/ACAD/KEYPILOT/KEYPILOT.EXE)\n"
       "created: C:\\ACAD\\ACAD.LSP ({R}/ACAD/ACAD.LSP)\n"},
      {"a repeated installation", install_before, kUnattended, 0,
       acad_json(0, false,
                 {product_json("KEYPILOT.HLP", "unchanged"),
                  product_json("KEYPILOT.EXE", "unchanged"),
                  "{\"dos\": \"C:\\\\ACAD\\\\ACAD.LSP\", \"path\": \"{R}/ACAD/ACAD.LSP\", "
                  "\"result\": \"already tagged\"}"}),
       "install: C:\\ACAD ({R}/ACAD), status 0, nothing changed\n"
       "unchanged: C:\\ACAD\\KEYPILOT\\KEYPILOT.HLP ({R}/ACAD/KEYPILOT/KEYPILOT.HLP)\n"
       "unchanged: C:\\ACAD\\KEYPILOT\\KEYPILOT.EXE ({R}/ACAD/KEYPILOT/KEYPILOT.EXE)\n"
       "already tagged: C:\\ACAD\\ACAD.LSP ({R}/ACAD/ACAD.LSP)\n"},
      {"a repeated installation of another add-on of the same size and startup files "
       "one of which is new",
       [](const InstallTree& tree) {
         install_before(tree);
         std::string addon(harness::kSampleAddon);
         // Replacing the last byte keeps the size, so a comparison by size alone would call the
         // file unchanged, while the case expects "copied". The help file is left as it was and
         // must come out "unchanged".
         addon.back() = 'X';
         harness::write_file(tree.dist + "/KEYPILOT.EXE", addon);
         // This startup file arrives after the first run and is expected as "tagged", next to the
         // one in C:\ACAD that the first run created and that is now "already tagged".
         harness::write_file(tree.host + "/SUPPORT/ACAD.LSP", "(princ)\r\n");
       },
       kUnattended, 0,
       acad_json(0, true,
                 {product_json("KEYPILOT.HLP", "unchanged"),
                  product_json("KEYPILOT.EXE", "copied"),
                  "{\"dos\": \"C:\\\\ACAD\\\\ACAD.LSP\", \"path\": \"{R}/ACAD/ACAD.LSP\", "
                  "\"result\": \"already tagged\"}",
                  "{\"dos\": \"C:\\\\ACAD\\\\SUPPORT\\\\ACAD.LSP\", \"path\": "
                  "\"{R}/ACAD/SUPPORT/ACAD.LSP\", \"result\": \"tagged\"}"}),
       "install: C:\\ACAD ({R}/ACAD), status 0, changed\n"
       "unchanged: C:\\ACAD\\KEYPILOT\\KEYPILOT.HLP ({R}/ACAD/KEYPILOT/KEYPILOT.HLP)\n"
       "copied: C:\\ACAD\\KEYPILOT\\KEYPILOT.EXE ({R}/ACAD/KEYPILOT/KEYPILOT.EXE)\n"
       "already tagged: C:\\ACAD\\ACAD.LSP ({R}/ACAD/ACAD.LSP)\n"
       "tagged: C:\\ACAD\\SUPPORT\\ACAD.LSP ({R}/ACAD/SUPPORT/ACAD.LSP)\n"},
      {"a run that fails at the add-on's copy, a link standing in its place: neither "
       "product file takes its name",
       [](const InstallTree& tree) {
         // The folder has to exist first, as symlink() does not create the directories above the
         // link.
         harness::make_dirs(tree.host + "/KEYPILOT");
         // The target is not created here, and symlink() does not mind. A check that follows the
         // link would find no file, so the run has to notice the link itself.
         ASSERT_EQ(symlink("elsewhere", (tree.host + "/KEYPILOT/KEYPILOT.EXE").c_str()), 0);
       },
       kUnattended, 1,
       acad_json(1, false,
                 {"{\"dos\": \"C:\\\\ACAD\\\\KEYPILOT\\\\KEYPILOT.EXE\", \"path\": "
                  "\"{R}/ACAD/KEYPILOT/KEYPILOT.EXE\", \"result\": \"failed\", \"reason\": "
                  "\"is a link, which the installer does not write through\"}"}),
       "install: C:\\ACAD ({R}/ACAD), status 1, nothing changed\n"
       "failed: C:\\ACAD\\KEYPILOT\\KEYPILOT.EXE ({R}/ACAD/KEYPILOT/KEYPILOT.EXE): is a link, "
       "which the installer does not write through\n"},
      {"a run that fails at a startup file, after the product files",
       [](const InstallTree& tree) {
         // The text stops at the last letter of the add-on's name, with no byte after it, which is
         // the condition the expected reason names. The product files are copied by then, hence
         // status 1 together with "changed".
         harness::write_file(tree.host + "/SUPPORT/ACAD.LSP", "(princ) KEYPILOT.EXE");
       },
       kUnattended, 1,
       acad_json(1, true,
                 {product_json("KEYPILOT.HLP", "copied"),
                  product_json("KEYPILOT.EXE", "copied"),
                  "{\"dos\": \"C:\\\\ACAD\\\\SUPPORT\\\\ACAD.LSP\", \"path\": "
                  "\"{R}/ACAD/SUPPORT/ACAD.LSP\", \"result\": \"failed\", \"reason\": "
                  "\"ends right after the name KEYPILOT.EXE\"}"}),
       "install: C:\\ACAD ({R}/ACAD), status 1, changed\n"
       "copied: C:\\ACAD\\KEYPILOT\\KEYPILOT.HLP ({R}/ACAD/KEYPILOT/KEYPILOT.HLP)\n"
       "copied: C:\\ACAD\\KEYPILOT\\KEYPILOT.EXE ({R}/ACAD/KEYPILOT/KEYPILOT.EXE)\n"
       "failed: C:\\ACAD\\SUPPORT\\ACAD.LSP ({R}/ACAD/SUPPORT/ACAD.LSP): ends right after the "
       "name KEYPILOT.EXE\n"},
      {"a startup file below a folder whose name is not UTF-8",
       [](const InstallTree& tree) {
         // The byte 0xFF cannot occur in UTF-8. The JSON report must show U+FFFD in its place, the
         // bytes EF BF BD, and the text report a question mark. A hex escape takes in all hex
         // digits that follow it, so the character after \xff must not be one; here it is a slash.
         harness::write_file(tree.host + "/SUB\xff/ACAD.LSP", "(princ)\r\n");
       },
       kUnattended, 0,
       acad_json(0, true,
                 {product_json("KEYPILOT.HLP", "copied"),
                  product_json("KEYPILOT.EXE", "copied"),
                  "{\"dos\": \"C:\\\\ACAD\\\\SUB\xef\xbf\xbd\\\\ACAD.LSP\", \"path\": "
                  "\"{R}/ACAD/SUB\xef\xbf\xbd/ACAD.LSP\", \"result\": \"tagged\"}"}),
       "install: C:\\ACAD ({R}/ACAD), status 0, changed\n"
       "copied: C:\\ACAD\\KEYPILOT\\KEYPILOT.HLP ({R}/ACAD/KEYPILOT/KEYPILOT.HLP)\n"
       "copied: C:\\ACAD\\KEYPILOT\\KEYPILOT.EXE ({R}/ACAD/KEYPILOT/KEYPILOT.EXE)\n"
       "tagged: C:\\ACAD\\SUB?\\ACAD.LSP ({R}/ACAD/SUB?/ACAD.LSP)\n"},
      {"a run that fails at the host verification", [](const InstallTree&) {},
       {"--host", "C:\\NONE", "--accept-terms"}, 1,
       "{\n"
       "  \"action\": \"install\",\n"
       "  \"dry_run\": false,\n"
       "  \"host\": \"C:\\\\NONE\",\n"
       "  \"host_path\": \"{R}/NONE\",\n"
       "  \"status\": 1,\n"
       "  \"changed\": false,\n"
       "  \"files\": [\n"
       "    {\"dos\": \"C:\\\\NONE\\\\ACAD.EXE\", \"path\": \"{R}/NONE/ACAD.EXE\", "
       "\"result\": \"failed\", \"reason\": \"no such file\"}\n"
       "  ]\n"
       "}\n",
       "install: C:\\NONE ({R}/NONE), status 1, nothing changed\n"
       "failed: C:\\NONE\\ACAD.EXE ({R}/NONE/ACAD.EXE): no such file\n"},
      {"a run that ends in the dialog", [](const InstallTree&) {}, {}, 1,
       "{\n"
       "  \"action\": \"install\",\n"
       "  \"dry_run\": false,\n"
       "  \"host\": null,\n"
       "  \"host_path\": null,\n"
       "  \"status\": 1,\n"
       "  \"changed\": false,\n"
       "  \"files\": []\n"
       "}\n",
       "install: no host, status 1, nothing changed\n"},
  };
}

// Standard output holds the report alone; the run's transcript goes to
// standard error.
TEST(RunReportTest, JsonAndTextOnStandardOutput) {
  for (const ReportCase& c : report_cases()) {
    for (const char* format : {"json", "text"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + format);
      // A new tree for each format: in a shared one the second run of "a first installation" would
      // find the files of the first and report them unchanged.
      InstallTree tree;
      c.prepare(tree);
      harness::RunOptions options = tree.options();
      options.args = c.args;
      options.args.insert(options.args.end(), {"--report", format});
      // The dialog's case gets an empty drive answer.
      const harness::PipedResult result = harness::run_piped(options, "\n");
      EXPECT_EQ(result.status, c.status) << result.err;
      // The conversion to std::string makes this a comparison of characters; == on two char
      // pointers would compare addresses.
      const std::string& expected = std::string(format) == "json" ? c.json : c.text;
      // The whole output is compared, so a single transcript line that strayed to standard output
      // fails the case.
      EXPECT_EQ(result.out, in_tree(expected, tree.scratch.path()));
      // Finding a line of the transcript here shows that it was moved, not merely silenced, in the
      // failing runs too.
      EXPECT_NE(result.err.find("VELLUMWORKS: (800) 555-0199"), std::string::npos)
          << result.err;
    }
  }
}

// On a terminal the report follows the run once the terminal is given
// back: below the completion screen, in the terminal's own colours.
TEST(RunReportTest, OnATerminalTheReportFollowsTheScreen) {
  InstallTree tree;
  harness::RunOptions options = tree.options();
  options.args = kUnattended;
  options.args.insert(options.args.end(), {"--report", "text"});
  harness::PtyRun run(options);
  // The rows are read after the program has exited, when the screen and the report below it are
  // both complete.
  ASSERT_EQ(run.wait_exit(), 0) << run.screen_dump();
  EXPECT_EQ(run.row_trimmed(14), "The VELLUMWORKS:KEYPILOT Should Automatically Load.");
  EXPECT_EQ(run.row_trimmed(15),
            "install: C:\\ACAD (" + tree.scratch.path() + "/ACAD), status 0, changed");
  // The lines of the files, each as long as its paths make it.
  const std::string rest = run.rows_text(16, 25);
  // The patterns stop at the opening parenthesis, because the path behind it varies in length and
  // may run over the end of a row.
  const std::size_t help = rest.find("copied: C:\\ACAD\\KEYPILOT\\KEYPILOT.HLP (");
  const std::size_t addon = rest.find("\ncopied: C:\\ACAD\\KEYPILOT\\KEYPILOT.EXE (");
  const std::size_t created = rest.find("\ncreated: C:\\ACAD\\ACAD.LSP (");
  EXPECT_EQ(help, 0u) << run.screen_dump();
  // Both npos tests are needed: npos is the largest value, so a missing "created" line would still
  // satisfy addon < created.
  EXPECT_TRUE(addon != std::string::npos && created != std::string::npos && addon < created)
      << run.screen_dump();
  EXPECT_TRUE(run.cell(1, 15).fg_default && run.cell(1, 15).bg_default);
}

// The report not delivered is a failure of the run, said on standard
// error, after the installation itself went through.
TEST(RunReportTest, AReportThatCannotBeWrittenEndsWithStatus1) {
  InstallTree tree;
  harness::RunOptions options = tree.options();
  // After -c and the script, bash takes the next argument as $0 and the rest as $@, so the
  // installer's path must be read here, before options.program becomes "bash". With exec the
  // installer replaces the shell, and the status and standard error are its own. Writes to
  // /dev/full fail for lack of space.
  options.args = {"-c", "exec \"$0\" \"$@\" >/dev/full", options.program};
  options.args.insert(options.args.end(), kUnattended.begin(), kUnattended.end());
  options.args.insert(options.args.end(), {"--report", "json"});
  options.program = "bash";
  const harness::PipedResult result = harness::run_piped(options, "");
  EXPECT_EQ(result.status, 1);
  const std::string line = "setupkit: cannot write standard output: no space left on the device\n";
  // Guards the subtraction below: with a shorter text the unsigned difference would wrap around
  // and substr would throw.
  ASSERT_GE(result.err.size(), line.size());
  // The transcript comes first on standard error, so the message is looked for at the very end.
  EXPECT_EQ(result.err.substr(result.err.size() - line.size()), line);
  EXPECT_TRUE(harness::exists(tree.host + "/KEYPILOT/KEYPILOT.EXE"));
}

}  // namespace
