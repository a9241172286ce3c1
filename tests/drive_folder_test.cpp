// A drive's folder is held once, and everything on the drive is reached
// from it: a folder swapped for a link to another tree while the run waits
// changes nothing, and a host directory reached only through a link below
// the folder is refused at the verification.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/pty_run.h"
#include "harness/scratch.h"
#include "reliability_support.h"
#include "support/dialog.h"
#include "support/messages.h"

namespace {

using harness::InstallTree;

// Drive C: is the folder <root>/drive, holding the host ACAD and the
// distribution DIST; <root>/other holds another host tree with a startup
// file of its own.
struct SwappableDrive {
  InstallTree tree;
  std::string drive = tree.scratch / "drive";
  std::string other = tree.scratch / "other";

  SwappableDrive() {
    harness::write_host_installation(drive + "/ACAD");
    harness::write_distribution(drive + "/DIST");
    harness::write_host_installation(other + "/ACAD");
    harness::write_file(other + "/ACAD/ACAD.LSP", "(other)");
  }

  harness::RunOptions options() const {
    harness::RunOptions options = tree.options();
    options.env["SETUPKIT_DRIVE_C"] = drive;
    options.cwd = drive + "/DIST";
    return options;
  }
};

TEST(DriveFolderTest, AFolderSwappedForALinkWhileTheDialogWaitsLeavesTheOtherTreeAlone) {
  SwappableDrive c;
  const reliability::Snapshot other_before = reliability::snapshot(c.other);
  harness::PtyRun run(c.options());
  const char* prompts[] = {"Example==> C:", "Example==> \\ACAD", "[y/n]"};
  const char* answers[] = {"C", "\\ACAD", "y"};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(run.wait_for_text(prompts[i])) << run.screen_dump();
    run.wait_quiet(50);
    if (i == 2) {
      // The user may write the folder that holds the drive's folder.
      ASSERT_EQ(std::rename(c.drive.c_str(), (c.drive + ".old").c_str()), 0);
      ASSERT_EQ(::symlink(c.other.c_str(), c.drive.c_str()), 0);
    }
    run.type_line(answers[i]);
  }
  agree_to_terms(run);
  EXPECT_EQ(run.wait_exit(), 0) << run.screen_dump();
  EXPECT_EQ(reliability::snapshot(c.other), other_before) << "the other tree is written";
  EXPECT_EQ(harness::read_file(c.drive + ".old/ACAD/KEYPILOT/KEYPILOT.EXE"),
            harness::kSampleAddon);
}

TEST(DriveFolderTest, AHostReachableOnlyThroughALinkIsRefusedAtTheVerification) {
  struct Case {
    const char* what;
    const char* link;    // below the drive's folder
    const char* target;  // what it points to, below <root>
    const char* dir;     // the directory answer
    const char* linked;  // the DOS path of the link
  };
  const std::vector<Case> cases = {
      {"the host directory", "drive/ACAD", "real", "\\ACAD", "C:\\ACAD"},
      {"a directory above it", "drive/TREE", "tree", "\\TREE\\ACAD", "C:\\TREE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SwappableDrive drive;
    const std::string target = drive.tree.scratch / c.target;
    harness::write_host_installation(std::string(c.target) == "real" ? target : target + "/ACAD");
    const std::string link = drive.tree.scratch / c.link;
    std::filesystem::remove_all(link);
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const reliability::Snapshot before = reliability::snapshot(target);
    const harness::PipedResult result =
        harness::run_piped(drive.options(), std::string("C\n") + c.dir + "\ny\n\n");
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_NE(result.out.find(messages::kHostNotFound), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find(messages::kTermsPromptStart), std::string::npos)
        << "refused before the terms page";
    EXPECT_EQ(result.err, std::string("setupkit: ") + c.linked + " (" + link +
                              "): is a link, which the installer never enters\n");
    EXPECT_EQ(reliability::snapshot(target), before) << "nothing is written through the link";
  }
}

}  // namespace
