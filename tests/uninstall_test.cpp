// Whole uninstallations: an installation then an uninstallation gives the
// host tree back byte for byte, keeps what others added, and leaves (and
// names) what it cannot prove the installation put there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/tree_snapshot.h"
#include "uninstall_support.h"

namespace {

using harness::InstallTree;
using harness::PtyRun;
using reliability::Snapshot;

// One file planted below the host directory before anything is installed. The path may go through
// directories that do not exist yet, as SUPPORT/R12/LISP/ACAD.LSP does; build makes none itself
// and leaves that to write_file.
struct StartupFile {
  std::string path;  // below the host directory
  std::string bytes;
  // Set with chmod after the file is written, so the umask of the test run has no say in it.
  mode_t mode = 0644;
};

// One parameter of the suite below. The name becomes the last part of the test's name, so it must
// be unique and made of letters and digits. An empty list of files means that the installation
// finds no startup file and has to create one.
struct GivenBack {
  const char* name;
  std::vector<StartupFile> files;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failure would show the raw bytes of the structure.
void PrintTo(const GivenBack& tree, std::ostream* out) { *out << tree.name; }

// Call this before the first snapshot and before installing, so that these files count as the
// user's own.
void build(const InstallTree& tree, const std::vector<StartupFile>& files) {
  for (const StartupFile& file : files) {
    const std::string path = tree.host + "/" + file.path;
    harness::write_file(path, file.bytes);
    chmod(path.c_str(), file.mode);
  }
}

// Nineteen bytes with no line end after the last parenthesis, so a block added here starts right
// behind it; cases that want another ending append it. It holds a "(princ)" of its own, so a
// search for that text in a tagged copy of this file meets this one before the block's.
const std::string kLisp = "(setq a 1)\r\n(princ)";

// The cases differ mainly in how a startup file ends, as that is where the block is joined on.
// CaseVariants puts acad.lsp and ACAD.LSP in one directory and so needs a file system that tells
// case apart. When adding a case, mind that a hex escape takes in all hex digits behind it:
// "\x1a(b)" is the mark and then "(b)", but "\x1ab" would not be the mark and then "b".
std::vector<GivenBack> given_back_trees() {
  return {
      {"EndingInAParenthesis", {{"ACAD.LSP", kLisp}}},
      {"EndingInCrLf", {{"SUPPORT/ACAD.LSP", kLisp + "\r\n"}}},
      {"EndingInTheEndOfFileMark", {{"ACAD.LSP", kLisp + "\r\n\x1a"}}},
      {"Empty", {{"ACAD.LSP", ""}}},
      {"EndOfFileMarkInTheMiddle", {{"ACAD.LSP", "(a)\r\n\x1a(b)\r\n\x1a"}}},
      {"Nested",
       {{"ACAD.LSP", kLisp, 0600},
        {"SUPPORT/ACAD.LSP", "(b)\x1a", 0640},
        {"SUPPORT/R12/LISP/ACAD.LSP", ""},
        {"SUPPORT/R12/ACAD.LSP", "; only a comment"}}},
      {"NoneSoOneIsCreated", {}},
      {"CaseVariants",
       {{"acad.lsp", kLisp},
        {"ACAD.LSP", "(upper)\x1a"},
        {"SUPPORT/Acad.Lsp", "(mixed)\r\n"},
        {"support2/aCaD.lSp", ""}}},
  };
}

class UninstallGivesBack : public ::testing::TestWithParam<GivenBack> {};

// The snapshots cover the whole scratch directory and not just the host below it, so something
// dropped beside the host tree fails the test too.
TEST_P(UninstallGivesBack, TheTreeByteForByte) {
  InstallTree tree;
  build(tree, GetParam().files);
  const Snapshot before = reliability::snapshot(tree.scratch.path());
  ASSERT_EQ(reliability::install_calmly(tree.options()), 0);
  // Guards the comparison that follows: if the installation had changed nothing, an uninstallation
  // that did nothing would pass.
  ASSERT_NE(reliability::snapshot(tree.scratch.path()), before);
  ASSERT_EQ(uninstall::uninstall_calmly(tree.options()), 0);
  const Snapshot after = reliability::snapshot(tree.scratch.path());
  // Compared inside EXPECT_TRUE so that a failure prints the differences and not two whole
  // snapshots.
  EXPECT_TRUE(after == before) << reliability::differences(after, before);
  // A second one finds nothing to do.
  ASSERT_EQ(uninstall::uninstall_calmly(tree.options()), 0);
  EXPECT_TRUE(reliability::snapshot(tree.scratch.path()) == before);
}

INSTANTIATE_TEST_SUITE_P(Trees, UninstallGivesBack, ::testing::ValuesIn(given_back_trees()),
                         [](const ::testing::TestParamInfo<GivenBack>& info) {
                           // Gives names such as
                           // Trees/UninstallGivesBack.TheTreeByteForByte/Empty, which can be
                           // picked with a filter; the default would be a bare index that shifts
                           // when a case is inserted.
                           return std::string(info.param.name);
                         });

TEST(Uninstall, ShowsEachStepThenTheClosingBoxInTheNormalColours) {
  InstallTree tree;
  build(tree, {{"ACAD.LSP", kLisp}});
  ASSERT_EQ(reliability::install_calmly(tree.options()), 0);
  PtyRun run(uninstall::uninstalling(tree.options()));
  ASSERT_TRUE(reliability::answer_dialog(run));
  // The line may be shown and replaced before the harness looks, so a run that has already ended
  // is accepted here as well; the exit status and the closing screen are checked next in either
  // case.
  ASSERT_TRUE(run.wait_for_text("Removing KEYPILOT from the startup files . . .") ||
              run.exited());
  ASSERT_EQ(run.wait_exit(), 0) << run.screen_dump();
  EXPECT_EQ(run.row_trimmed(2), "   ║ KEYPILOT REMOVED ║") << run.screen_dump();
  EXPECT_EQ(run.row_trimmed(4), "The VELLUMWORKS:KEYPILOT Will No Longer Load With ACAD.EXE.");
  // Column first, then row: this cell is on the row of the box's title. Colour 7 on 0 is the
  // terminal's usual light grey on black.
  const harness::ScreenCell cell = run.cell(5, 2);
  EXPECT_EQ(cell.fg, 7);
  EXPECT_EQ(cell.bg, 0);
  EXPECT_TRUE(run.cursor_visible());
  EXPECT_FALSE(harness::exists(tree.host + "/KEYPILOT"));
}

// The installed files are edited around the block, which itself stays whole, so it is still
// recognised and cut out of the middle.
TEST(Uninstall, KeepsLinesAddedBeforeAndAfterTheBlock) {
  InstallTree tree;
  build(tree, {{"ACAD.LSP", kLisp}, {"SUPPORT/ACAD.LSP", "(b)\x1a"}});
  ASSERT_EQ(reliability::install_calmly(tree.options()), 0);
  const std::string top = harness::read_file(tree.host + "/ACAD.LSP");
  // Here the file is "(before)", the old text, the block, then a line break and "(after)". The
  // break in front of "(after)" belongs to the added text and must survive, while whatever the
  // block brought to join itself on must go.
  harness::write_file(tree.host + "/ACAD.LSP", "(before)\r\n" + top + "\r\n(after)\r\n");
  const std::string support = harness::read_file(tree.host + "/SUPPORT/ACAD.LSP");
  // The installed file no longer ends in the 0x1A it was built with. With nothing added behind the
  // block the mark would be put back, as the EndingInTheEndOfFileMark case shows.
  harness::write_file(tree.host + "/SUPPORT/ACAD.LSP", support + "\r\n(after)");
  ASSERT_EQ(uninstall::uninstall_calmly(tree.options()), 0);
  EXPECT_EQ(harness::read_file(tree.host + "/ACAD.LSP"), "(before)\r\n" + kLisp + "\r\n(after)\r\n");
  // The 0x1A the block replaced does not come back in front of what was
  // added, which DOS would then no longer read.
  EXPECT_EQ(harness::read_file(tree.host + "/SUPPORT/ACAD.LSP"), "(b)\r\n(after)");
}

// One startup file is edited inside its block and the other is left alone, to show that a block
// which cannot be removed does not stop the rest of the work.
TEST(Uninstall, LeavesAndNamesABlockChangedByHand) {
  InstallTree tree;
  build(tree, {{"ACAD.LSP", kLisp}, {"SUPPORT/ACAD.LSP", "(b)"}});
  ASSERT_EQ(reliability::install_calmly(tree.options()), 0);
  std::string changed = harness::read_file(tree.host + "/SUPPORT/ACAD.LSP");
  // The file's own text is just "(b)", so the first "(princ)" is the block's. The 7 is the length
  // of "(princ)"; if the block ever lost that text, find would give npos and replace would throw.
  changed.replace(changed.find("(princ)"), 7, "(princ \"mine\")");
  harness::write_file(tree.host + "/SUPPORT/ACAD.LSP", changed);

  PtyRun run(uninstall::uninstalling(tree.options()));
  // Status 1 means that something still loads the add-on, although the other file has been given
  // back by then.
  EXPECT_EQ(uninstall::uninstall(run), 1);
  EXPECT_EQ(harness::read_file(tree.host + "/SUPPORT/ACAD.LSP"), changed);
  EXPECT_EQ(harness::read_file(tree.host + "/ACAD.LSP"), kLisp);
  // The message gives the DOS path and the path on this machine. It is looked for in the raw
  // output, where the wrapping of a long line on the screen does not matter.
  const std::string line = "setupkit: KEYPILOT still loads from C:\\ACAD\\SUPPORT\\ACAD.LSP (" +
                           tree.host + "/SUPPORT/ACAD.LSP): the block was changed";
  EXPECT_NE(run.raw_output().find(line), std::string::npos) << run.raw_output();
  // The record stays for a later run; the product files go.
  EXPECT_TRUE(harness::exists(tree.host + "/KEYPILOT/STARTUP.LST"));
  EXPECT_FALSE(harness::exists(tree.host + "/KEYPILOT/KEYPILOT.EXE"));
}

// A file that is merely left over does not load the add-on, so the status stays 0, unlike the run
// that leaves a changed block.
TEST(Uninstall, KeepsTheProductDirectoryThatHoldsAnotherFile) {
  InstallTree tree;
  ASSERT_EQ(reliability::install_calmly(tree.options()), 0);
  harness::write_file(tree.host + "/KEYPILOT/MINE.TXT", "mine");
  ASSERT_EQ(uninstall::uninstall_calmly(tree.options()), 0);
  // The complete listing is compared, so a forgotten STARTUP.LST or program file would fail here
  // as well.
  EXPECT_EQ(reliability::entry_names(tree.host + "/KEYPILOT"), std::vector<std::string>{"MINE.TXT"});
  EXPECT_FALSE(harness::exists(tree.host + "/ACAD.LSP"));
}

// Installed as drive C and uninstalled as drive D over the same directory, so whatever the
// installation noted under C: must not tie the removal to that letter.
TEST(Uninstall, CleansATreeMovedToAnotherDrive) {
  InstallTree tree;
  build(tree, {{"ACAD.LSP", kLisp}});
  ASSERT_EQ(reliability::install_calmly(tree.options()), 0);
  harness::RunOptions options = tree.options();
  options.env["SETUPKIT_DRIVE_D"] = tree.scratch.path();
  // The name must not stay among the variables to unset while it is also being set on the line
  // above.
  std::erase(options.unset_env, "SETUPKIT_DRIVE_D");
  PtyRun run(uninstall::uninstalling(options));
  ASSERT_EQ(uninstall::uninstall(run, "D"), 0) << run.screen_dump();
  EXPECT_EQ(harness::read_file(tree.host + "/ACAD.LSP"), kLisp);
}

TEST(Uninstall, LeavesAndNamesAStartupFileItMayNotWrite) {
  InstallTree tree;
  build(tree, {{"ACAD.LSP", kLisp}});
  ASSERT_EQ(reliability::install_calmly(tree.options()), 0);
  harness::RunOptions options = tree.options();
  // Permission bits do not hold root back, so a test run as root would see 0444 ignored. The
  // uninstaller is therefore run as an ordinary user, and where that cannot be arranged the reason
  // returned becomes the text of the skip.
  const std::string why = reliability::as_ordinary_user(&options);
  if (!why.empty()) GTEST_SKIP() << why;
  reliability::hand_over(tree.scratch.path());
  const std::string tagged = harness::read_file(tree.host + "/ACAD.LSP");
  // Still readable, so the block can be found, but not writable, so it cannot be taken out. The
  // bytes must then stay as the installation left them.
  chmod((tree.host + "/ACAD.LSP").c_str(), 0444);
  PtyRun run(uninstall::uninstalling(options));
  EXPECT_EQ(uninstall::uninstall(run), 1);
  EXPECT_EQ(harness::read_file(tree.host + "/ACAD.LSP"), tagged);
  EXPECT_NE(run.raw_output().find("C:\\ACAD\\ACAD.LSP"), std::string::npos);
  EXPECT_NE(run.raw_output().find("may not be written"), std::string::npos);
}

// Unattended: --host and --report json, with no terminal at all.
harness::RunOptions unattended(const InstallTree& tree, std::vector<std::string> more) {
  // The tree's environment is kept and its arguments are replaced whole. With --host giving the
  // directory there is no dialog to answer, which is why callers pass an empty standard input.
  harness::RunOptions options = tree.options();
  options.args = {"--host", "C:\\ACAD", "--plain"};
  options.args.insert(options.args.end(), more.begin(), more.end());
  return options;
}

// A run with `options` that must leave the tree byte for byte as it was.
harness::PipedResult run_changing_nothing(const InstallTree& tree,
                                          std::vector<std::string> options) {
  const std::string root = tree.scratch.path();
  const harness::TreeSnapshot before = harness::snapshot_tree(root);
  harness::PipedResult run = harness::run_piped(unattended(tree, std::move(options)), "", 30000);
  // A non-fatal check, so the result still reaches the caller, which can go on to test the status
  // and the text of the same run.
  EXPECT_EQ(harness::tree_differences(before, harness::snapshot_tree(root)), "");
  return run;
}

TEST(Uninstall, ReportsEachFileAndAFirstAndASecondRun) {
  InstallTree tree;
  build(tree, {{"ACAD.LSP", kLisp}, {"SUPPORT/ACAD.LSP", "(b)\x1a"}});
  ASSERT_EQ(harness::run_piped(unattended(tree, {"--accept-terms"}), "", 30000).status, 0);
  // Gives the report something to leave as well as things to remove: this file, and then the
  // directory that cannot go because of it.
  harness::write_file(tree.host + "/KEYPILOT/MINE.TXT", "mine");

  const std::string root = tree.scratch.path();
  const harness::PipedResult first =
      harness::run_piped(unattended(tree, {"--uninstall", "--report", "json"}), "", 30000);
  EXPECT_EQ(first.status, 0) << first.err;
  // The files in the order met, each line as the JSON writer puts it.
  const std::string host = "C:\\\\ACAD";
  // Backslashes are doubled twice, once for JSON and once for C++: C:\ACAD is written C:\\ACAD in
  // the report and needs four in the literal. The last entry takes in the closing brackets, so the
  // product directory must be the last one reported.
  const std::string lines[] = {
      "  \"action\": \"uninstall\",\n  \"dry_run\": false,\n  \"host\": \"" + host +
          "\",\n  \"host_path\": \"" + root + "/ACAD\",\n  \"status\": 0,\n  \"changed\": true,",
      "{\"dos\": \"" + host + "\\\\ACAD.LSP\", \"path\": \"" + root +
          "/ACAD/ACAD.LSP\", \"result\": \"block removed\"}",
      "{\"dos\": \"" + host + "\\\\SUPPORT\\\\ACAD.LSP\", \"path\": \"" + root +
          "/ACAD/SUPPORT/ACAD.LSP\", \"result\": \"block removed\"}",
      "{\"dos\": \"" + host + "\\\\KEYPILOT\\\\KEYPILOT.EXE\", \"path\": \"" + root +
          "/ACAD/KEYPILOT/KEYPILOT.EXE\", \"result\": \"removed\"}",
      "{\"dos\": \"" + host + "\\\\KEYPILOT\\\\KEYPILOT.HLP\", \"path\": \"" + root +
          "/ACAD/KEYPILOT/KEYPILOT.HLP\", \"result\": \"removed\"}",
      "{\"dos\": \"" + host + "\\\\KEYPILOT\\\\MINE.TXT\", \"path\": \"" + root +
          "/ACAD/KEYPILOT/MINE.TXT\", \"result\": \"left\", \"reason\": \"was not put there by "
          "the installer\"}",
      "{\"dos\": \"" + host + "\\\\KEYPILOT\", \"path\": \"" + root +
          "/ACAD/KEYPILOT\", \"result\": \"left\", \"reason\": \"is not empty\"}\n  ]\n}\n",
  };
  std::size_t at = 0;
  for (const std::string& line : lines) {
    const std::size_t found = first.out.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "\nin\n" << first.out;
    // The search resumes behind the line just found, which enforces the order while allowing other
    // entries in between. After a miss the position stays put, so one absent line does not make
    // the later ones fail too.
    if (found != std::string::npos) at = found + line.size();
  }
  EXPECT_EQ(harness::read_file(tree.host + "/SUPPORT/ACAD.LSP"), "(b)\x1a");

  // MINE.TXT and its directory are still there, yet this run counts as having nothing to do:
  // leftovers of others are neither a change nor a failure.
  const harness::PipedResult second =
      harness::run_piped(unattended(tree, {"--uninstall", "--report", "text"}), "", 30000);
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.out.find("uninstall: C:\\ACAD (" + root + "/ACAD), status 0, nothing changed"),
            std::string::npos)
      << second.out;
}

TEST(Uninstall, SaysOnStandardErrorWhatStillLoadsTheAddOn) {
  InstallTree tree;
  build(tree, {{"ACAD.LSP", kLisp}});
  ASSERT_EQ(harness::run_piped(unattended(tree, {"--accept-terms"}), "", 30000).status, 0);
  std::string changed = harness::read_file(tree.host + "/ACAD.LSP");
  // The old text has no "(defun", so the first one is in the block. Even a comment line, which
  // alters nothing that the block does, makes it a changed block that is left alone.
  changed.insert(changed.find("(defun"), "; mine\r\n");
  harness::write_file(tree.host + "/ACAD.LSP", changed);
  const harness::PipedResult run =
      harness::run_piped(unattended(tree, {"--uninstall", "--report", "json"}), "", 30000);
  EXPECT_EQ(run.status, 1);
  // The newline in front shows that the message has a line to itself, and ends_with that nothing
  // is written after it.
  EXPECT_TRUE(run.err.ends_with("\nsetupkit: KEYPILOT still loads from C:\\ACAD\\ACAD.LSP (" +
                                 tree.host + "/ACAD.LSP): the block was changed\n"))
      << run.err;
  EXPECT_NE(run.out.find("\"status\": 1"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"result\": \"left\", \"reason\": \"the block was changed\""),
            std::string::npos)
      << run.out;
  EXPECT_EQ(harness::read_file(tree.host + "/ACAD.LSP"), changed);
}

TEST(Uninstall, ADryRunSaysWhatItWouldDoAndChangesNothing) {
  InstallTree tree;
  build(tree, {{"ACAD.LSP", kLisp}, {"SUPPORT/ACAD.LSP", "(b)"}});
  ASSERT_EQ(harness::run_piped(unattended(tree, {"--accept-terms"}), "", 30000).status, 0);
  const std::string root = tree.scratch.path();
  {
    const harness::PipedResult run =
        run_changing_nothing(tree, {"--uninstall", "--dry-run", "--report", "text"});
    EXPECT_EQ(run.status, 0) << run.err;
    // A braced list in a range-for needs elements of a single type. The others are strings by
    // concatenation, so the bare literal has to be wrapped in std::string. "Would remove block" is
    // for files that existed before, "would remove" for what goes entirely.
    for (const std::string& line :
         {"uninstall (dry run): C:\\ACAD (" + root + "/ACAD), status 0, nothing changed",
          "would remove block: C:\\ACAD\\ACAD.LSP (" + root + "/ACAD/ACAD.LSP)",
          "would remove block: C:\\ACAD\\SUPPORT\\ACAD.LSP (" + root + "/ACAD/SUPPORT/ACAD.LSP)",
          std::string("would remove: C:\\ACAD\\KEYPILOT\\KEYPILOT.EXE ("),
          "would remove: C:\\ACAD\\KEYPILOT (" +
          root + "/ACAD/KEYPILOT)"}) {
      EXPECT_NE(run.out.find(line), std::string::npos) << line << "\nin\n" << run.out;
    }
  }
  // One that the real run would leave: named, status 1, still nothing changed.
  std::string changed = harness::read_file(tree.host + "/SUPPORT/ACAD.LSP");
  changed.replace(changed.find("(princ)"), 7, "(princ \"mine\")");
  harness::write_file(tree.host + "/SUPPORT/ACAD.LSP", changed);
  // The dry run must foretell the real run's status, so a block it would have to leave gives 1
  // here too.
  const harness::PipedResult run = run_changing_nothing(tree, {"--uninstall", "--dry-run"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("C:\\ACAD\\SUPPORT\\ACAD.LSP (" + tree.host +
                         "/SUPPORT/ACAD.LSP): left, the block was changed"),
            std::string::npos)
      << run.err;
}

// A dry run over the startup file that the installation created: it says it
// would remove it, and it is still there.
TEST(Uninstall, ADryRunLeavesTheStartupFileTheInstallationCreated) {
  InstallTree tree;
  ASSERT_EQ(harness::run_piped(unattended(tree, {"--accept-terms"}), "", 30000).status, 0);
  const std::string root = tree.scratch.path();
  const harness::PipedResult run =
      run_changing_nothing(tree, {"--uninstall", "--dry-run", "--report", "text"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The wording is "would remove", not "would remove block": nothing in this file comes from the
  // user, so the whole file would go.
  EXPECT_NE(run.out.find("would remove: C:\\ACAD\\ACAD.LSP (" + root + "/ACAD/ACAD.LSP)"),
            std::string::npos)
      << run.out;
}

// A startup file with a whole block and, after it, one changed by hand: the
// whole one goes, the changed one stays and is named.
TEST(Uninstall, ABlockChangedByHandBesideAWholeOneIsNamed) {
  InstallTree tree;
  build(tree, {{"ACAD.LSP", kLisp}});
  ASSERT_EQ(harness::run_piped(unattended(tree, {"--accept-terms"}), "", 30000).status, 0);
  const std::string tagged = harness::read_file(tree.host + "/ACAD.LSP");
  // What follows the old text is the block alone. Cutting the old text off first also makes the
  // search below hit the block's "(princ)" and not the one in kLisp.
  std::string changed = tagged.substr(kLisp.size());
  changed.replace(changed.find("(princ)"), 7, "(princ \"mine\")");
  // The file is now the old text, a whole block, then a changed block. Taking out the middle part
  // must leave the other two joined, which the last check compares.
  harness::write_file(tree.host + "/ACAD.LSP", tagged + changed);
  const harness::PipedResult run =
      harness::run_piped(unattended(tree, {"--uninstall"}), "", 30000);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("setupkit: KEYPILOT still loads from C:\\ACAD\\ACAD.LSP (" + tree.host +
                         "/ACAD.LSP): the block was changed"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(harness::read_file(tree.host + "/ACAD.LSP"), kLisp + changed);
}

// A startup file whose new bytes cannot all be written (a file-size limit
// here, as a full disk would) is left as the installation left it, and
// named; nothing is left beside it, and a later run without the limit
// completes the work.
TEST(Uninstall, AWriteThatFailsLeavesTheStartupFileAsItWas) {
  InstallTree tree;
  // 307202 bytes, which has to stay above the limit set below: 200 blocks are 102400 bytes in a
  // shell that counts in 512s and 204800 in one that counts in 1024s. The small ACAD.LSP fits
  // under either, so it is still given back.
  const std::string big = std::string(300 * 1024, ';') + "\r\n";
  build(tree, {{"ACAD.LSP", kLisp}, {"SUPPORT/ACAD.LSP", big + "(after)"}});
  ASSERT_EQ(harness::run_piped(unattended(tree, {"--accept-terms"}), "", 30000).status, 0);
  // Lines after the block, so that the file is written anew.
  const std::string tagged = harness::read_file(tree.host + "/SUPPORT/ACAD.LSP") + "(mine)";
  harness::write_file(tree.host + "/SUPPORT/ACAD.LSP", tagged);

  harness::RunOptions limited = unattended(tree, {"--uninstall"});
  // Going over the limit raises SIGXFSZ, which would kill the program; an ignored signal stays
  // ignored across exec, so the write fails with an error instead. The word after the script
  // becomes $0 and the rest "$@", so the shell turns into the original command. limited.program
  // has to be read here, before it is overwritten with the shell.
  limited.args.insert(limited.args.begin(),
                      {"-c", "trap '' XFSZ; ulimit -f 200 && exec \"$0\" \"$@\"", limited.program});
  limited.program = "/bin/sh";
  const harness::PipedResult cut = harness::run_piped(limited, "", 30000);
  EXPECT_EQ(cut.status, 1) << cut.out << cut.err;
  EXPECT_EQ(harness::read_file(tree.host + "/SUPPORT/ACAD.LSP"), tagged);
  EXPECT_EQ(harness::read_file(tree.host + "/ACAD.LSP"), kLisp);
  EXPECT_NE(cut.err.find("setupkit: KEYPILOT still loads from C:\\ACAD\\SUPPORT\\ACAD.LSP ("),
            std::string::npos)
      << cut.err;
  // The listing shows that no half-written copy stays behind in the directory.
  EXPECT_EQ(reliability::entry_names(tree.host + "/SUPPORT"), std::vector<std::string>{"ACAD.LSP"});

  ASSERT_EQ(harness::run_piped(unattended(tree, {"--uninstall"}), "", 30000).status, 0);
  EXPECT_EQ(harness::read_file(tree.host + "/SUPPORT/ACAD.LSP"), big + "(after)(mine)");
}

TEST(Uninstall, LeavesAndNamesAStartupFileWithAnotherLink) {
  InstallTree tree;
  build(tree, {{"SUPPORT/ACAD.LSP", kLisp}});
  ASSERT_EQ(harness::run_piped(unattended(tree, {"--accept-terms"}), "", 30000).status, 0);
  const std::string tagged = harness::read_file(tree.host + "/SUPPORT/ACAD.LSP");
  // A hard link, so both names are the same file and writing through one would change the other,
  // which lies outside the host directory. Both are below the scratch root because a hard link
  // cannot cross file systems.
  ASSERT_EQ(::link((tree.host + "/SUPPORT/ACAD.LSP").c_str(),
                   (tree.scratch / "ELSEWHERE.LSP").c_str()),
            0);
  const harness::PipedResult run =
      harness::run_piped(unattended(tree, {"--uninstall"}), "", 30000);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.err.ends_with(
      "): has more than one link, and nothing is written through a link\n"))
      << run.err;
  EXPECT_EQ(harness::read_file(tree.scratch / "ELSEWHERE.LSP"), tagged);
}

// Plain text writes the same lines as the screen.
TEST(Uninstall, PlainTextWritesTheSameLines) {
  InstallTree tree;
  ASSERT_EQ(harness::run_piped(unattended(tree, {"--accept-terms"}), "", 30000).status, 0);
  const harness::PipedResult run =
      harness::run_piped(unattended(tree, {"--uninstall"}), "", 30000);
  EXPECT_EQ(run.status, 0);
  const char* const lines[] = {
      "Removing KEYPILOT from the startup files . . .\n",
      "Removing the KEYPILOT program files . . .\n",
      "\u2551 KEYPILOT REMOVED \u2551\n",
      "The VELLUMWORKS:KEYPILOT Will No Longer Load With ACAD.EXE.\n",
  };
  std::size_t at = 0;
  for (const char* line : lines) {
    const std::size_t found = run.out.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "\nin\n" << run.out;
    // Enough to enforce the order, as the four lines differ. The box line is matched from its left
    // side on, so its indentation is not tested.
    if (found != std::string::npos) at = found;
  }
}

// A break in the dialog ends the run as an installation's does, before
// anything is written.
TEST(Uninstall, ABreakInTheDialogEndsItWithNothingChanged) {
  InstallTree tree;
  build(tree, {{"ACAD.LSP", kLisp}});
  ASSERT_EQ(reliability::install_calmly(tree.options()), 0);
  const Snapshot installed = reliability::snapshot(tree.scratch.path());
  PtyRun run(uninstall::uninstalling(tree.options()));
  ASSERT_TRUE(run.wait_for_text("Example==> C:")) << run.screen_dump();
  // Lets the prompt finish drawing, so that the break arrives while the program waits for an
  // answer.
  run.wait_quiet(50);
  run.ctrl_c();
  EXPECT_EQ(run.wait_exit(), 1) << run.screen_dump();
  EXPECT_TRUE(reliability::on_screen(run, messages::kImproperInput)) << run.screen_dump();
  EXPECT_TRUE(reliability::snapshot(tree.scratch.path()) == installed);
}

// Each step's line shows while the step works; in the removal a break only
// sounds the tone, and the work goes on.
TEST(Uninstall, ABreakWhileItRemovesSoundsTheToneAndItGoesOn) {
  InstallTree tree;
  build(tree, {{"ACAD.LSP", kLisp}, {"SUPPORT/ACAD.LSP", "(b)"}, {"SUPPORT/R12/ACAD.LSP", "(c)"}});
  const Snapshot before = reliability::snapshot(tree.scratch.path());
  ASSERT_EQ(reliability::install_calmly(tree.options()), 0);
  // Slows the writes down by 0.3 seconds, so that the removal is still going on when the break is
  // sent; at full speed the run could be over first.
  PtyRun run(reliability::with_faults(uninstall::uninstalling(tree.options()),
                                      {{"SETUPKIT_TEST_PACE_WRITE_NS", "300000000"}}));
  ASSERT_TRUE(reliability::answer_dialog(run));
  ASSERT_TRUE(run.wait_for_text("Removing KEYPILOT from the startup files . . .", 10000))
      << run.screen_dump();
  run.ctrl_c();
  ASSERT_TRUE(run.wait_for([](const PtyRun& r) { return r.bell_count() >= 1; }, 10000))
      << run.screen_dump();
  EXPECT_EQ(run.wait_exit(30000), 0) << run.screen_dump();
  // One break, one tone: the finished removal must not sound it again.
  EXPECT_EQ(run.bell_count(), 1);
  EXPECT_EQ(run.row_trimmed(2), "   ║ KEYPILOT REMOVED ║") << run.screen_dump();
  const Snapshot after = reliability::snapshot(tree.scratch.path());
  EXPECT_TRUE(after == before) << reliability::differences(after, before);
}

// One installer or uninstaller at a time on a host tree: uninstallers
// started together each end with status 0, and the tree comes back once.
TEST(Uninstall, SeveralAtOnceGiveTheTreeBackOnce) {
  InstallTree tree;
  build(tree, {{"ACAD.LSP", kLisp}, {"SUPPORT/ACAD.LSP", "(b)\x1a"}});
  const Snapshot before = reliability::snapshot(tree.scratch.path());
  ASSERT_EQ(harness::run_piped(unattended(tree, {"--accept-terms"}), "", 30000).status, 0);
  std::vector<std::future<harness::PipedResult>> runs;
  for (int i = 0; i < 6; ++i) {
    // The launch policy is named because the default may put a run off until get is called, which
    // would run them one after another. Default arguments do not apply through a function pointer,
    // so all of them are passed, with a longer timeout because the runs wait for each other.
    runs.push_back(std::async(std::launch::async, harness::run_piped,
                              unattended(tree, {"--uninstall"}), "", 60000));
  }
  for (std::future<harness::PipedResult>& one : runs) {
    // Whichever run gets the tree first does the work; those after it find nothing to remove and
    // must still end with 0.
    const harness::PipedResult result = one.get();
    EXPECT_EQ(result.status, 0) << result.err;
  }
  const Snapshot after = reliability::snapshot(tree.scratch.path());
  EXPECT_TRUE(after == before) << reliability::differences(after, before);
}

}  // namespace
