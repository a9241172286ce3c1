// A host directory answer is taken as DOS takes it: each of its names must
// be one that DOS shows as it is. A folder that DOS shows under a made-up
// short name is not found (code 2, nothing written), and the line on
// standard error says what DOS shows and what to do.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness/pty_run.h"
#include "harness/scratch.h"
#include "support/messages.h"

namespace {

namespace fs = std::filesystem;

// Every entry below `root`, relative to it.
std::vector<std::string> tree_of(const std::string& root) {
  // Paths are kept relative so that two listings of the same root compare equal entry by entry.
  // Only names are gathered: a file rewritten in place under the same name would not show.
  std::vector<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    entries.push_back(fs::relative(entry.path(), root).string());
  }
  // The directory iterator gives no fixed order, so without the sort two listings of an unchanged
  // tree could differ.
  std::sort(entries.begin(), entries.end());
  return entries;
}

TEST(HostNamesTest, AFolderDosShowsOtherwiseIsNotFound) {
  struct Case {
    const char* what;
    // Created in order, so a parent comes before the folder inside it.
    std::vector<std::string> folders;  // the host is moved to the last one
    std::string answer;                // the directory answer
    std::string line;                  // standard error after "setupkit: "
  };
  // The made-up name keeps six characters and adds ~1, while the suggested one drops the hyphen or
  // blank and cuts to eight: autocad-release12 is shown as AUTOCA~1 but suggested as AUTOCADR. An
  // extension is cut to three, so acad.r12dir gives ACAD.R12.
  const std::vector<Case> cases = {
      {"a long name", {"autocad-release12"}, "\\autocad-release12",
       "C:\\autocad-release12 (ROOT/autocad-release12): DOS shows this folder as AUTOCA~1, "
       "a name that changes with the folder's order; rename it to a DOS name such as AUTOCADR"},
      {"a long extension", {"acad.r12dir"}, "\\ACAD.R12DIR",
       "C:\\ACAD.R12DIR (ROOT/acad.r12dir): DOS shows this folder as ACAD~1.R12, a name that "
       "changes with the folder's order; rename it to a DOS name such as ACAD.R12"},
      {"a blank", {"AutoCAD R12"}, "\\AutoCAD R12",
       "C:\\AutoCAD R12 (ROOT/AutoCAD R12): DOS shows this folder as AUTOCA~1, a name that "
       "changes with the folder's order; rename it to a DOS name such as AUTOCADR"},
      {"a character DOS refuses", {"R12;ACAD"}, "\\R12;ACAD",
       "C:\\R12;ACAD (ROOT/R12;ACAD): DOS cannot use this name (the character ;, which DOS "
       "refuses in names); rename it to a DOS name such as R12ACAD"},
      {"a long name further down", {"CAD", "CAD/release-twelve"}, "\\CAD\\release-twelve",
       "C:\\CAD\\release-twelve (ROOT/CAD/release-twelve): DOS shows this folder as RELEAS~1, "
       "a name that changes with the folder's order; rename it to a DOS name such as RELEASET"},
      {"the short name DOS makes up", {"autocad-release12"}, "\\AUTOCA~1",
       "C:\\AUTOCA~1 (ROOT/AUTOCA~1): no folder has this name: DOS makes it up for "
       "autocad-release12, and it changes with the folder's order; rename that folder to a DOS "
       "name such as AUTOCADR"},
      {"a long name that names nothing", {"ACAD2"}, "\\acad-nowhere",
       "C:\\acad-nowhere (ROOT/acad-nowhere): no such folder, and no DOS name: more than 8 "
       "characters before the dot"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    harness::InstallTree tree;
    for (const std::string& folder : c.folders) fs::create_directories(tree.scratch / folder);
    const std::string host = tree.scratch / c.folders.back();
    // The loop above has just made this folder empty. Removing it keeps its parents, such as CAD,
    // and frees the name for the host tree.
    fs::remove(host);
    fs::rename(tree.host, host);
    // Listed after the move, so the comparison at the end sees only what the run itself did.
    const std::vector<std::string> before = tree_of(tree.scratch.path());

    const harness::PipedResult result =
        harness::run_piped(tree.options(), "C\n" + c.answer + "\ny\n\n");
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_NE(result.out.find(messages::kHostNotFound), std::string::npos) << result.out;
    std::string line = "setupkit: " + c.line + "\n";
    // Only the first ROOT is replaced, and a case line without one would make replace throw, so
    // each new case needs it exactly once.
    line.replace(line.find("ROOT"), 4, tree.scratch.path());
    // The whole of standard error is compared, so one extra warning fails the case.
    EXPECT_EQ(result.err, line);
    EXPECT_EQ(tree_of(tree.scratch.path()), before);
  }
}

TEST(HostNamesTest, DosNamesInAnyCaseAndAFolderThatBearsATildeNameAreFound) {
  for (const char* name : {"ACAD~1", "R12-ACAD", "Acad.R12"}) {
    SCOPED_TRACE(name);
    harness::InstallTree tree;
    fs::rename(tree.host, tree.scratch / name);
    // Both answers run on the same tree, so the second run meets the installation left by the
    // first and must also succeed.
    for (const std::string& answer : {std::string(name), std::string("\\") + name}) {
      const harness::PipedResult result =
          harness::run_piped(tree.options(), "C\n" + answer + "\ny\n\n");
      EXPECT_EQ(result.status, 0) << answer << "\n" << result.out << result.err;
    }
    // The path uses the folder's own spelling, so on a case-sensitive file system an installation
    // put into a new ACAD.R12 beside Acad.R12 would fail here.
    EXPECT_TRUE(fs::exists(tree.scratch / (std::string(name) + "/KEYPILOT/KEYPILOT.EXE")));
  }
}

}  // namespace
