/*
 * Builds small host trees with regular files, links, a fifo and a directory under the startup
 * file's name, and checks how each is classified. The first two tests go through the walk, without
 * and with the question about write permission. The last asks for the file that would be made when
 * the walk counts none, then puts a link in its place and asks again.
 */
#include "hook/startup_look.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/files/directory.h"
#include "support/scratch_tree.h"

namespace setupkit {

namespace {

using Found = StartupFileLook::Found;

class StartupLook : public ScratchTree {
 protected:
  std::vector<StartupFileLook> look(bool writes) {
    const std::optional<dos::Directory> host = dos::open_directory("C:\\ACAD");
    EXPECT_TRUE(host);
    // The gtest ASSERT macros need a function that returns void, so a failed open is reported by
    // EXPECT and left here by hand.
    if (!host) return {};
    return look_at_startup_files(*host, HostLocation{"C:", "\\ACAD", "C:\\ACAD\\ACAD.EXE"}, writes);
  }
};

TEST_F(StartupLook, NamesEachStartupFileTheWalkMeetsAsItFindsIt) {
  // The contents differ in what surrounds the name: a quote follows it in the first file, 0x1A
  // comes before it in B, and in C the file ends right after it. SUPPORT.OLD has no row in the
  // expected list, so the walk has to pass it over.
  put_files({{"ACAD/ACAD.LSP", "(xload \"KEYPILOT.EXE\")"},
             {"ACAD/A/ACAD.LSP", "(princ)"},
             {"ACAD/B/ACAD.LSP", "(princ)\x1A(xload \"KEYPILOT.EXE\")"},
             {"ACAD/C/ACAD.LSP", "; KEYPILOT.EXE"},
             {"ACAD/H/ACAD.LSP", "(princ)"},
             {"ACAD/SUPPORT.OLD/ACAD.LSP", "(princ)"}});
  put_tree({"ACAD/D/", "ACAD/F/", "ACAD/L/"});
  // The second name raises the link count to 2, which alone makes the file unreachable. OTHER.LSP
  // is no startup file name and so adds no look of its own.
  ASSERT_EQ(::link(path("ACAD/H/ACAD.LSP").c_str(), path("ACAD/H/OTHER.LSP").c_str()), 0);
  // The target is a regular, untagged file, so following the link would give kUntagged instead of
  // kNotReachable.
  ASSERT_EQ(::symlink("../A/ACAD.LSP", path("ACAD/L/ACAD.LSP").c_str()), 0);
  ASSERT_EQ(::mkfifo(path("ACAD/F/ACAD.LSP").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir(path("ACAD/D/ACAD.LSP").c_str(), 0755), 0);

  struct Expected {
    const char* dos;
    Found found;
    const char* reason;
  };
  // The order matters, as looks are compared by index: the host directory's own file first, then
  // the subdirectories by name.
  const Expected expected[] = {
      {"C:\\ACAD\\ACAD.LSP", Found::kTagged, ""},
      {"C:\\ACAD\\A\\ACAD.LSP", Found::kUntagged, ""},
      {"C:\\ACAD\\B\\ACAD.LSP", Found::kTaggedPastEnd, ""},
      {"C:\\ACAD\\C\\ACAD.LSP", Found::kEndsAfterMarker, ""},
      {"C:\\ACAD\\D\\ACAD.LSP", Found::kNotReachable, "is not a regular file"},
      {"C:\\ACAD\\F\\ACAD.LSP", Found::kNotReachable, "is not a regular file"},
      {"C:\\ACAD\\H\\ACAD.LSP", Found::kNotReachable, "more than one link"},
      {"C:\\ACAD\\L\\ACAD.LSP", Found::kNotReachable, "is a link"},
  };
  const std::vector<StartupFileLook> looks = look(false);
  // Stops the test on a wrong count, so that the loop cannot index past `expected`.
  ASSERT_EQ(looks.size(), std::size(expected));
  for (std::size_t i = 0; i < looks.size(); ++i) {
    EXPECT_EQ(looks[i].dos_path, expected[i].dos);
    EXPECT_EQ(looks[i].found, expected[i].found) << expected[i].dos;
    // Only a part of the reason is looked for, which leaves its full wording free.
    EXPECT_NE(looks[i].reason.find(expected[i].reason), std::string::npos) << looks[i].reason;
    EXPECT_EQ(counts_as_found(looks[i]), expected[i].found != Found::kNotReachable);
  }
  EXPECT_EQ(looks[1].host_path, path("ACAD/A/ACAD.LSP"));
}

TEST_F(StartupLook, AskedForWritesTellsWhyAFileThatWantsTheBlockMayNotBeWritten) {
  put_files({{"ACAD/ACAD.LSP", "(xload \"KEYPILOT.EXE\")"}, {"ACAD/A/ACAD.LSP", "(princ)"},
             {"ACAD/B/ACAD.LSP", "(princ)"}});
  const std::string read_only = path("ACAD/B/ACAD.LSP");
  // Without write bits the file can still be read, so it is classified as untagged and then fails
  // the write check.
  ASSERT_EQ(::chmod(read_only.c_str(), 0444), 0);
  const std::vector<StartupFileLook> looks = look(true);
  ASSERT_EQ(looks.size(), 3u);
  EXPECT_EQ(looks[0].not_writable, "") << "a tagged file is not written";
  EXPECT_EQ(looks[1].not_writable, "");
  // Root may write what its mode bits forbid, as the installation would.
  EXPECT_EQ(looks[2].not_writable, ::geteuid() == 0 ? "" : "permission denied");
}

TEST_F(StartupLook, ATreeWithoutOneWouldGetANewFileUnlessAnEntryBearsItsName) {
  put_tree({"ACAD/SUPPORT/"});
  const std::optional<dos::Directory> host = dos::open_directory("C:\\ACAD");
  ASSERT_TRUE(host);
  const StartupFileLook made = look_at_new_startup_file(*host);
  EXPECT_TRUE(made.is_new);
  EXPECT_EQ(made.found, Found::kUntagged);
  EXPECT_EQ(made.dos_path, "C:\\ACAD\\ACAD.LSP");

  // The link's target does not exist. A check that followed it would find nothing and promise a
  // new file, so this shows that the entry itself is examined.
  ASSERT_EQ(::symlink("SUPPORT/X.LSP", path("ACAD/ACAD.LSP").c_str()), 0);
  const StartupFileLook linked = look_at_new_startup_file(*host);
  EXPECT_FALSE(linked.is_new);
  EXPECT_EQ(linked.found, Found::kUnreadable);
  EXPECT_NE(linked.reason.find("is a link"), std::string::npos) << linked.reason;
}

}  // namespace

}  // namespace setupkit
