/*
 * Runs the directory calls on a scratch tree and compares whole listings, so a missing, extra or
 * misplaced entry fails the case. The Find fixture fills the tree before each test, and Links adds
 * symbolic links and the view for a walk. Where a test needs a failure, a read-only file or a
 * count of looks, it installs a FaultyOs before it lists. Expected entries stand in byte order,
 * capitals before small letters.
 */
#include "platform/find.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "support/faulty_os.h"
#include "support/scratch_tree.h"

namespace dos {
namespace {

using Listing = std::vector<std::pair<std::string, int>>;

// Drains one listing through a single ffblk, which carries the state from findfirst to each
// findnext. A findfirst that fails gives an empty Listing, so a test that must see the -1 itself
// calls findfirst directly.
Listing list(const std::string& path, int attrib, ListingView view = {}) {
  Listing out;
  ffblk blk;
  for (int rc = findfirst(path.c_str(), &blk, attrib, view); rc == 0;
       rc = findnext(&blk)) {
    out.emplace_back(blk.ff_name, blk.ff_attrib);
  }
  return out;
}

class Find : public ScratchTree {
 protected:
  // ACAD.LSP and acad.lsp differ only in case, so the scratch directory has to be on a
  // case-sensitive file system.
  void SetUp() override {
    ScratchTree::SetUp();
    put_tree({"Acad/SUPPORT/", "Acad/support.old/", "Acad/.hidden/",
              "Acad/ACAD.LSP", "Acad/acad.lsp", "Acad/ACAD.EXE", "Acad/README",
              "Acad/.profile"});
  }
};

TEST_F(Find, MaskDecidesWhichSpecialEntriesAreListed) {
  struct Case {
    std::string path;
    int attrib;
    Listing expected;
  };
  // "*" has no dot and so reaches only README and SUPPORT. A name like .profile splits into an
  // empty base and the extension "profile", which ".*" matches; "*.*" matches it as well, but
  // without FA_HIDDEN in the mask it stays out.
  const std::vector<Case> cases = {
      {"C:\\ACAD\\*.*",
       0,
       {{"ACAD.EXE", 0}, {"ACAD.LSP", 0}, {"README", 0}, {"acad.lsp", 0}}},
      {"C:\\ACAD\\*", 0, {{"README", 0}}},
      {"C:\\ACAD\\*", FA_DIREC, {{"README", 0}, {"SUPPORT", FA_DIREC}}},
      {"C:\\ACAD\\*.*",
       FA_DIREC,
       {{"ACAD.EXE", 0},
        {"ACAD.LSP", 0},
        {"README", 0},
        {"SUPPORT", FA_DIREC},
        {"acad.lsp", 0},
        {"support.old", FA_DIREC}}},
      // A dot-file is hidden; it needs FA_HIDDEN, a hidden directory both.
      {"C:\\ACAD\\.*", FA_HIDDEN, {{".profile", FA_HIDDEN}}},
      {"C:\\ACAD\\.*",
       FA_HIDDEN | FA_DIREC,
       {{".hidden", FA_HIDDEN | FA_DIREC}, {".profile", FA_HIDDEN}}},
      {"C:\\ACAD\\.*", FA_DIREC, {}},
      {"C:\\ACAD\\.*", 0, {}},
      // Names differing only in case are entries of their own.
      {"C:\\acad\\Acad.Lsp", 0, {{"ACAD.LSP", 0}, {"acad.lsp", 0}}},
      {"c:/acad/acad.ovl", 0, {}},
      // The read-only and archive (0x20) bits in the mask change nothing.
      {"C:\\ACAD\\*", FA_RDONLY | 0x20, {{"README", 0}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list(c.path, c.attrib), c.expected)
        << c.path << " mask " << c.attrib;
  }
}

// The paths fail for different reasons: a missing directory, a plain file used as a directory,
// nothing after the last separator, or no drive. After a failed findfirst, findnext has to return
// -1 too.
TEST_F(Find, NothingWhereThereIsNoDirectory) {
  for (const char* path :
       {"C:\\NONE\\*.*", "C:\\ACAD\\README\\*.*", "C:\\ACAD\\README\\",
        "ACAD\\*.*", "C:\\ACAD\\", "Q", ""}) {
    ffblk blk;
    EXPECT_EQ(findfirst(path, &blk, FA_DIREC), -1) << path;
    EXPECT_EQ(findnext(&blk), -1) << path;
  }
  DriveTable table;
  // A drive letter that stands for no directory lists nothing, not even its root.
  table.set('C', std::nullopt);
  set_drives(table);
  ffblk blk;
  EXPECT_EQ(findfirst("C:\\*.*", &blk, FA_DIREC), -1);
}

TEST_F(Find, UnreadableDirectoryListsNothing) {
  FaultyOs failing;
  failing.fail_listing = true;
  set_os(&failing);
  ffblk blk;
  EXPECT_EQ(findfirst("C:\\ACAD\\*.*", &blk, FA_DIREC), -1);
}

// "C:*" has no separator, so the part after the colon is already the pattern and is looked up in
// the drive's root.
TEST_F(Find, DriveWithoutDirectoryPartListsItsRoot) {
  EXPECT_EQ(list("C:*", FA_DIREC), (Listing{{"Acad", FA_DIREC}}));
}

// A FIFO is neither a regular file nor a directory, so FA_DIREC does not bring it in; only
// FA_SYSTEM does.
TEST_F(Find, SpecialFilesAreSystem) {
  ASSERT_EQ(mkfifo(path("Acad/PIPE").c_str(), 0666), 0);
  EXPECT_EQ(list("C:\\ACAD\\PIPE", 0), Listing{});
  EXPECT_EQ(list("C:\\ACAD\\PIPE", FA_DIREC), Listing{});
  EXPECT_EQ(list("C:\\ACAD\\PIPE", FA_SYSTEM), (Listing{{"PIPE", FA_SYSTEM}}));
}

// The FaultyOs makes the file read-only, so the test also holds for root, whom mode bits do not
// stop. The mask is 0 and the entry is still listed: FA_RDONLY is reported but never needed in the
// mask.
TEST_F(Find, FileTheUserMayNotWriteIsReadOnlyAndStillListed) {
  FaultyOs read_only;
  read_only.read_only = "/ACAD.EXE";
  set_os(&read_only);
  EXPECT_EQ(
      list("C:\\ACAD\\ACAD.*", 0),
      (Listing{{"ACAD.EXE", FA_RDONLY}, {"ACAD.LSP", 0}, {"acad.lsp", 0}}));
}

// The same read-only file as in the test before, but a walk reports it with attribute 0.
TEST_F(Find, WalkLeavesReadOnlyOut) {
  FaultyOs read_only;
  read_only.read_only = "/ACAD.EXE";
  set_os(&read_only);
  const std::optional<dev_t> device = device_of("C:\\ACAD");
  ASSERT_TRUE(device.has_value());
  EXPECT_EQ(list("C:\\ACAD\\ACAD.*", 0, {.walk = true, .device = *device}),
            (Listing{{"ACAD.EXE", 0}, {"ACAD.LSP", 0}, {"acad.lsp", 0}}));
}

TEST_F(Find, ModeBitsMakeReadOnlyForAnOrdinaryUser) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write every file";
  ASSERT_EQ(chmod(path("Acad/ACAD.EXE").c_str(), 0444), 0);
  EXPECT_EQ(list("C:\\ACAD\\ACAD.EXE", 0), (Listing{{"ACAD.EXE", FA_RDONLY}}));
}

// The link targets are relative, so they resolve inside Acad: one to a file, one to a directory,
// one to nothing. walk_ takes the device of Acad itself, so that SUPPORT counts as being on the
// walk's file system.
class Links : public Find {
 protected:
  void SetUp() override {
    Find::SetUp();
    ASSERT_EQ(symlink("ACAD.EXE", path("Acad/TOFILE").c_str()), 0);
    ASSERT_EQ(symlink("SUPPORT", path("Acad/TODIR").c_str()), 0);
    ASSERT_EQ(symlink("MISSING", path("Acad/DANGLING").c_str()), 0);
    const std::optional<dev_t> device = device_of("C:\\ACAD");
    ASSERT_TRUE(device.has_value());
    walk_.walk = true;
    walk_.device = *device;
  }

  ListingView walk_;
};

// DANGLING is absent although the mask lets through every special kind, because it has no target
// whose attributes could be shown.
TEST_F(Links, ReadingSeesWhatTheyPointTo) {
  EXPECT_EQ(list("C:\\ACAD\\*", FA_DIREC | FA_SYSTEM | FA_HIDDEN),
            (Listing{{"README", 0},
                     {"SUPPORT", FA_DIREC},
                     {"TODIR", FA_DIREC},
                     {"TOFILE", 0}}));
}

// In a walk TODIR is FA_SYSTEM without FA_DIREC, so a mask of FA_DIREC alone leaves it out and a
// walk that descends into what it lists cannot loop through a link. DANGLING now appears, since
// the link itself is the entry.
TEST_F(Links, WalkNeverFollowsThem) {
  EXPECT_EQ(list("C:\\ACAD\\*", FA_DIREC, walk_),
            (Listing{{"README", 0}, {"SUPPORT", FA_DIREC}}));
  EXPECT_EQ(list("C:\\ACAD\\*", FA_DIREC | FA_SYSTEM, walk_),
            (Listing{{"DANGLING", FA_SYSTEM},
                     {"README", 0},
                     {"SUPPORT", FA_DIREC},
                     {"TODIR", FA_SYSTEM},
                     {"TOFILE", FA_SYSTEM}}));
}

// Adding 1 to the device number stands in for a second mounted file system. Only directories are
// compared with it, so README is still listed.
TEST_F(Links, WalkTakesADirectoryOnAnotherFileSystemForSystem) {
  ListingView elsewhere = walk_;
  elsewhere.device = walk_.device + 1;
  EXPECT_EQ(list("C:\\ACAD\\*", FA_DIREC, elsewhere), (Listing{{"README", 0}}));
  EXPECT_EQ(list("C:\\ACAD\\S*", FA_DIREC | FA_SYSTEM, elsewhere),
            (Listing{{"SUPPORT", FA_SYSTEM}}));
}

TEST_F(Links, OnlyMatchingEntriesAreLookedAt) {
  for (int i = 0; i < 50; ++i) {
    put_dir(path("Acad/DIR" + std::to_string(i)));
    put_file(path("Acad/FILE" + std::to_string(i) + ".DWG"), "");
    put_file(path("Acad/NOTE" + std::to_string(i)), "");
  }
  FaultyOs counting;
  set_os(&counting);
  // Spelled as the walk spells it, the directory needs one look; outside a
  // walk each of the two matching files one more, for its read-only bit.
  EXPECT_EQ(list("C:\\Acad\\ACAD.LSP", 0).size(), 2u);
  EXPECT_EQ(counting.entry_looks, 1 + 2);
  counting.entry_looks = 0;
  EXPECT_EQ(list("C:\\Acad\\ACAD.LSP", 0, walk_).size(), 2u);
  EXPECT_EQ(counting.entry_looks, 1);
  // The walk's second listing: each of the 51 directories needs a look for
  // its file system, the 51 extensionless plain files none.
  counting.entry_looks = 0;
  // The directories are the 50 made here and SUPPORT, the plain files the 50 NOTE files and
  // README; the .DWG files have an extension and do not match "*". The links are FA_SYSTEM,
  // outside this mask, and cost no look.
  EXPECT_EQ(list("C:\\Acad\\*", FA_DIREC, walk_).size(), 51u + 51);
  EXPECT_EQ(counting.entry_looks, 1 + 51);
}

TEST_F(Find, MkdirAndRemove) {
  // The parent is found without regard to case, but the new directory keeps the spelling it was
  // given, which the stat below checks.
  EXPECT_EQ(mkdir("C:\\acad\\KEYPILOT"), 0);
  struct stat st;
  ASSERT_EQ(::stat(path("Acad/KEYPILOT").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(mkdir("C:\\ACAD\\keypilot"), -1);  // exists in another case
  EXPECT_EQ(mkdir("C:\\NONE\\KEYPILOT"), -1);  // parent missing
  EXPECT_EQ(mkdir("KEYPILOT"), -1);

  EXPECT_EQ(remove("C:\\ACAD\\readme"), 0);
  EXPECT_NE(::access(path("Acad/README").c_str(), F_OK), 0);
  EXPECT_EQ(remove("C:\\ACAD\\README"), -1);
  EXPECT_EQ(remove("C:\\ACAD\\SUPPORT"), -1);  // a directory is no file

  DriveTable table;
  table.set('C', std::nullopt);
  set_drives(table);
  EXPECT_EQ(mkdir("C:\\NEW"), -1);
  EXPECT_EQ(device_of("C:\\"), std::nullopt);
}

}  // namespace
}  // namespace dos
