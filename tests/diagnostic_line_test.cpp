// The line on standard error after a fatal message: what failed, for each
// message, with the paths it concerns and the system's reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "harness/pty_run.h"
#include "harness/scratch.h"
#include "support/messages.h"

namespace {

using harness::InstallTree;

// Drive, directory, confirmation and one empty line, in the order of the prompts; a case that ends
// sooner can give fewer lines.
constexpr char kAnswers[] = "C\n\\ACAD\ny\n\n";

// One way to make a run fail: `spoil` changes a fresh tree or the run's options, `input` is piped
// in, and the run must then exit with 1, show `message` somewhere on standard output and write
// exactly `line` to standard error.
struct Case {
  const char* what;
  std::function<void(const InstallTree&, harness::RunOptions&)> spoil;
  std::string input;
  const char* message;  // on standard output
  // The line, "<root>" standing for the scratch root.
  std::string line;
};

// Puts the scratch root, which is known only once the tree exists, into an expected line: with
// root /tmp/x, "<root>/DIST" becomes "/tmp/x/DIST". The search resumes at the start of the
// inserted root, so a root must not contain "<root>" itself, or the loop would not end.
std::string with_root(std::string text, const std::string& root) {
  for (std::size_t at = text.find("<root>"); at != std::string::npos; at = text.find("<root>", at)) {
    text.replace(at, 6, root);
  }
  return text;
}

// Each case gets a tree of its own, so no damage carries over to the next. The unspoiled run at
// the end is the control: the same answers on a whole tree give status 0 and an empty standard
// error.
TEST(DiagnosticLineTest, NamesWhatFailedForEachMessage) {
  const auto none = [](const InstallTree&, harness::RunOptions&) {};
  // Builds a `spoil` that deletes one file, named relative to the scratch root. The inner lambda
  // keeps only the pointer `rel`, so pass a string literal or something else that outlives the
  // table.
  const auto remove = [](const char* rel) {
    return [rel](const InstallTree& tree, harness::RunOptions&) {
      // A failed ASSERT returns from this lambda alone; the case is marked as failed, but its run
      // still goes ahead.
      ASSERT_EQ(::unlink((tree.scratch / rel).c_str()), 0) << rel;
    };
  };
  // The first rows fail through their input alone, so `none` leaves their tree whole. The row with
  // the unmapped drive D: looks below the real root directory and needs a machine that has no
  // /ACAD/ACAD.EXE.
  const std::vector<Case> cases = {
      {"an empty drive answer", none, "\n", messages::kImproperInput,
       "setupkit: the drive answer is empty: type the drive of ACAD.EXE, as in C"},
      {"an empty directory answer", none, "C\n\n", messages::kImproperInput,
       "setupkit: the directory answer is empty: type the directory of ACAD.EXE, as in \\ACAD"},
      {"a refused path", none, "C\n\\ACAD\nn\n", messages::kImproperInput,
       "setupkit: the confirmation is not y, so the path was not confirmed"},
      {"an empty confirmation", none, "C\n\\ACAD\n\n", messages::kImproperInput,
       "setupkit: the confirmation is not y, so the path was not confirmed"},
      {"the end of input at the drive", none, "", messages::kImproperInput,
       "setupkit: end of input at the drive prompt"},
      {"the end of input at the directory", none, "C\n", messages::kImproperInput,
       "setupkit: end of input at the directory prompt"},
      {"the end of input at the confirmation", none, "C\n\\ACAD\n", messages::kImproperInput,
       "setupkit: end of input at the confirmation"},
      {"a directory too long", none, "C\n\\" + std::string(60, 'D') + "\n", messages::kImproperInput,
       "setupkit: the directory is too long for the paths DOS can hold"},
      {"a missing overlay", remove("ACAD/ACAD.OVL"), kAnswers, messages::kHostNotFound,
       "setupkit: C:\\ACAD\\ACAD.OVL (<root>/ACAD/ACAD.OVL): no such file"},
      {"a drive letter not mapped", none, "D\n\\ACAD\ny\n\n", messages::kHostNotFound,
       "setupkit: D:\\ACAD\\ACAD.EXE (/ACAD/ACAD.EXE): no such file; drive D: is not mapped, so it "
       "meant /; map it with SETUPKIT_DRIVE_D=DIR"},
      {"a drive mapped to nothing",
       [](const InstallTree& tree, harness::RunOptions& options) {
         // Nothing creates "nowhere", so the line must explain the drive as well as the file that
         // was not found.
         options.env["SETUPKIT_DRIVE_D"] = tree.scratch / "nowhere";
       },
       "D\n\\ACAD\ny\n\n", messages::kHostNotFound,
       "setupkit: D:\\ACAD\\ACAD.EXE (<root>/nowhere/ACAD/ACAD.EXE): no such file; drive D: is "
       "<root>/nowhere (SETUPKIT_DRIVE_D), which does not exist"},
      {"a missing distribution file", remove("DIST/KEYPILOT.HLP"), kAnswers, messages::kSourceNotFound,
       "setupkit: KEYPILOT.HLP is not in <root>/DIST (C:\\DIST), the folder setupkit was started "
       "in; start setupkit in the folder of the distribution files KEYPILOT.HLP, KEYPILOT.EXE and "
       "SETUPKIT.EXE"},
      {"started outside the distribution files' folder",
       [](const InstallTree& tree, harness::RunOptions& options) {
         // This folder is inside the scratch root and therefore still on drive C:, so the line can
         // give its DOS path too.
         options.cwd = tree.scratch / "ACAD/SUPPORT";
       },
       kAnswers, messages::kSourceNotFound,
       "setupkit: KEYPILOT.HLP is not in <root>/ACAD/SUPPORT (C:\\ACAD\\SUPPORT), the folder "
       "setupkit was started in; start setupkit in the folder of the distribution files "
       "KEYPILOT.HLP, KEYPILOT.EXE and SETUPKIT.EXE"},
      {"started on no drive",
       [](const InstallTree& tree, harness::RunOptions& options) {
         // C: is now the host directory itself, which is why this case answers "\" for the
         // directory: the host is still found, but DIST lies outside the drive.
         options.env["SETUPKIT_DRIVE_C"] = tree.scratch / "ACAD";
         // The other 25 letters are set as well, D and E here, F to Z in the loop and then A and
         // B, so that none is left to cover DIST.
         options.env["SETUPKIT_DRIVE_D"] = "";
         options.env["SETUPKIT_DRIVE_E"] = "";
         for (char letter = 'F'; letter <= 'Z'; ++letter) {
           options.env[std::string("SETUPKIT_DRIVE_") + letter] = "";
         }
         options.env["SETUPKIT_DRIVE_A"] = "";
         options.env["SETUPKIT_DRIVE_B"] = "";
       },
       "C\n\\\ny\n\n", messages::kSourceNotFound,
       "setupkit: setupkit was started in <root>/DIST, which is on no drive; start setupkit in the "
       "folder of the distribution files, on a drive that SETUPKIT_DRIVE_<L>=DIR or the DOSBox "
       "configuration mounts"},
      {"a missing ACAD.PGP", remove("ACAD/ACAD.PGP"), kAnswers, messages::kFileError,
       "setupkit: C:\\ACAD\\ACAD.PGP (<root>/ACAD/ACAD.PGP): no such file"},
      {"a product directory that is a file",
       [](const InstallTree& tree, harness::RunOptions&) {
         // The name is taken by a regular file before the run starts, so it can be neither created
         // nor opened as a directory.
         harness::write_file(tree.host + "/KEYPILOT", "not a directory");
       },
       "C\n\\ACAD\ny\n", messages::kFileError,
       // The product directory is opened as a directory before any file in it.
       "setupkit: C:\\ACAD\\KEYPILOT (<root>/ACAD/KEYPILOT): a part of the path is not a "
       "directory"},
      {"a startup file that is a FIFO",
       [](const InstallTree& tree, harness::RunOptions&) {
         // A plain open of a FIFO for reading waits for a writer, and none comes here, so a run
         // that tried it would hang instead of printing the line.
         ASSERT_EQ(::mkfifo((tree.host + "/ACAD.LSP").c_str(), 0644), 0);
       },
       kAnswers, messages::kFileError,
       "setupkit: C:\\ACAD\\ACAD.LSP (<root>/ACAD/ACAD.LSP): is not a regular file, which the "
       "installer never opens"},
      {"a startup file that is a link",
       [](const InstallTree& tree, harness::RunOptions&) {
         // The target is an ordinary, readable startup file, so the link is the one thing left to
         // refuse.
         harness::write_file(tree.scratch / "elsewhere.lsp", "(princ)");
         ASSERT_EQ(::symlink((tree.scratch / "elsewhere.lsp").c_str(), (tree.host + "/ACAD.LSP").c_str()), 0);
       },
       kAnswers, messages::kFileError,
       "setupkit: C:\\ACAD\\ACAD.LSP (<root>/ACAD/ACAD.LSP): is a link, which the installer "
       "never reads"},
      {"a distribution file that is a link",
       [](const InstallTree& tree, harness::RunOptions&) {
         harness::write_file(tree.scratch / "secret", "root's own");
         // symlink fails with EEXIST on a name that exists, so the real file has to go first.
         ASSERT_EQ(::unlink((tree.dist + "/KEYPILOT.HLP").c_str()), 0);
         ASSERT_EQ(::symlink((tree.scratch / "secret").c_str(), (tree.dist + "/KEYPILOT.HLP").c_str()), 0);
       },
       kAnswers, messages::kSourceNotFound,
       "setupkit: C:\\DIST\\KEYPILOT.HLP (<root>/DIST/KEYPILOT.HLP): is a link, which the "
       "installer never reads"},
      {"a distribution file that is a FIFO",
       [](const InstallTree& tree, harness::RunOptions&) {
         // KEYPILOT.HLP stays whole, which lets the case show that the second distribution file is
         // checked and named as well.
         ASSERT_EQ(::unlink((tree.dist + "/KEYPILOT.EXE").c_str()), 0);
         ASSERT_EQ(::mkfifo((tree.dist + "/KEYPILOT.EXE").c_str(), 0644), 0);
       },
       kAnswers, messages::kSourceNotFound,
       "setupkit: C:\\DIST\\KEYPILOT.EXE (<root>/DIST/KEYPILOT.EXE): is not a regular file, "
       "which the installer never opens"},
      // A product file that cannot be replaced: a link, a hard link, a FIFO.
      {"a product file that is a symbolic link",
       [](const InstallTree& tree, harness::RunOptions&) {
         harness::make_dirs(tree.host + "/KEYPILOT");
         // A relative target counts from the link's own directory: ACAD/KEYPILOT/../../DIST is
         // DIST, so the link leads to the very file the run copies from.
         ASSERT_EQ(::symlink("../../DIST/KEYPILOT.HLP", (tree.host + "/KEYPILOT/KEYPILOT.HLP").c_str()), 0);
       },
       kAnswers, messages::kFileError,
       "setupkit: C:\\ACAD\\KEYPILOT\\KEYPILOT.HLP (<root>/ACAD/KEYPILOT/KEYPILOT.HLP): is a "
       "link, which the installer does not write through"},
      {"a product file with a second hard link",
       [](const InstallTree& tree, harness::RunOptions&) {
         harness::make_dirs(tree.host + "/KEYPILOT");
         harness::write_file(tree.scratch / "elsewhere", "someone's file");
         // Both names now belong to one regular file with a link count of 2; the count alone tells
         // it from an ordinary product file.
         ASSERT_EQ(::link((tree.scratch / "elsewhere").c_str(), (tree.host + "/KEYPILOT/KEYPILOT.HLP").c_str()), 0);
       },
       kAnswers, messages::kFileError,
       "setupkit: C:\\ACAD\\KEYPILOT\\KEYPILOT.HLP (<root>/ACAD/KEYPILOT/KEYPILOT.HLP): has more "
       "than one link, which the installer does not write through"},
      {"a product file that is a FIFO",
       [](const InstallTree& tree, harness::RunOptions&) {
         harness::make_dirs(tree.host + "/KEYPILOT");
         // Opening a FIFO for writing waits for a reader, so here too a plain open would hang the
         // run.
         ASSERT_EQ(::mkfifo((tree.host + "/KEYPILOT/KEYPILOT.HLP").c_str(), 0644), 0);
       },
       kAnswers, messages::kFileError,
       "setupkit: C:\\ACAD\\KEYPILOT\\KEYPILOT.HLP (<root>/ACAD/KEYPILOT/KEYPILOT.HLP): is not a "
       "regular file, which the installer never opens"},
      // The copy is made as a new hidden file; the line names the product
      // file that it was to replace.
      {"a product file that meets the file-size limit",
       [](const InstallTree& tree, harness::RunOptions& options) {
         // 65536 bytes are well over the limit of 16 blocks, whether the shell counts them as 512
         // bytes (8192) or 1024 (16384).
         harness::write_file(tree.dist + "/KEYPILOT.EXE", std::string(64 << 10, 'k'));
         // An ignored signal stays ignored across exec, so a write past the limit fails with
         // EFBIG, the "file too large" of the line, where SIGXFSZ would have killed the run. "$0"
         // is the argument after the script: the installer's path, which must be copied here
         // before the next statement replaces options.program.
         options.args = {"-c", "trap '' XFSZ; ulimit -f 16 && exec \"$0\"", options.program};
         options.program = "/bin/sh";
       },
       kAnswers, messages::kFileError,
       "setupkit: C:\\ACAD\\KEYPILOT\\KEYPILOT.EXE (<root>/ACAD/KEYPILOT/KEYPILOT.EXE): file too "
       "large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstallTree tree;
    harness::RunOptions options = tree.options();
    // The changes must be in place before the run starts; `options` belongs to this case, so a
    // changed environment or folder ends with it.
    c.spoil(tree, options);
    const harness::PipedResult result = harness::run_piped(options, c.input);
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_NE(result.out.find(c.message), std::string::npos) << result.out;
    // The whole of standard error is compared, so a second line or a missing newline fails the
    // case, while the message above may stand anywhere in the output.
    EXPECT_EQ(result.err, with_root(c.line, tree.scratch.path()) + "\n");
  }

  InstallTree tree;
  const harness::PipedResult result = harness::run_piped(tree.options(), kAnswers);
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.err, "") << "a run that succeeds says nothing on standard error";
}

// On a terminal the line follows the message screen, the terminal given
// back and the cursor at the start of the line after the message.
TEST(DiagnosticLineTest, FollowsTheMessageScreenOnTheTerminal) {
  InstallTree tree;
  ASSERT_EQ(::unlink((tree.host + "/ACAD.OVL").c_str()), 0);
  harness::PtyRun run(tree.options());
  for (const char* answer : {"C", "\\ACAD", "y"}) {
    // Typing waits until the output has settled, so that each answer meets its own prompt.
    run.wait_quiet(50);
    run.type_line(answer);
  }
  // Three answers are enough: the missing overlay ends the run after the confirmation, before any
  // further line is needed.
  ASSERT_EQ(run.wait_exit(), 1) << run.screen_dump();
  EXPECT_EQ(run.row_trimmed(3), messages::kHostNotFound);
  // The text around tree.host takes 52 characters; the line has to fit on one row, since a wrapped
  // one would fail here and move the cursor below row 5.
  EXPECT_EQ(run.row_trimmed(4), "setupkit: C:\\ACAD\\ACAD.OVL (" + tree.host + "/ACAD.OVL): no such file");
  // Default colours show that the installer's own were reset before the line was written; the
  // first 20 columns stand for the row.
  for (int c = 1; c <= 20; ++c) {
    EXPECT_TRUE(run.cell(c, 4).fg_default && run.cell(c, 4).bg_default) << "column " << c;
  }
  // The line ends with a newline, so whatever the shell prints next starts on a row of its own.
  EXPECT_EQ(run.cursor_row(), 5);
  EXPECT_EQ(run.cursor_column(), 1);
  EXPECT_TRUE(run.cursor_visible());
}

}  // namespace
