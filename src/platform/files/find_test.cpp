/*
 * Checks findfirst and findnext against real files in a scratch tree reached as drive C. Most
 * tests go through list(), which runs a search to its end, so that one comparison covers the
 * filtering, the order and the attribute bits. Find lays out the basic tree and Links adds
 * symbolic links to it. For conditions that are hard to make with real files, or to count system
 * calls, a FaultyOs is installed once the tree is complete.
 */
#include "platform/files/find.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// A failed search and one without matches both give an empty listing. Each name is copied out
// before findnext overwrites the block.
Listing list(const std::string& path, int attrib) {
  Listing out;
  ffblk blk;
  for (int rc = findfirst(path.c_str(), &blk, attrib); rc == 0;
       rc = findnext(&blk)) {
    out.emplace_back(blk.ff_name, blk.ff_attrib);
  }
  return out;
}

// ACAD.LSP and acad.lsp must be two files, so the scratch tree needs a case-sensitive file system.
// The folder is Acad while most tests ask for ACAD, which also exercises the lookup of directories
// without regard to case.
class Find : public ScratchTree {
 protected:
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
  // Byte order puts capitals before small letters, so acad.lsp comes after README. "*" takes only
  // names without an extension, while "*.*" takes README as well.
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

TEST_F(Find, NothingWhereThereIsNoDirectory) {
  // Among these are paths through the plain file README, one without a drive, and one ending in
  // its separator, which leaves an empty pattern that matches no name.
  for (const char* path :
       {"C:\\NONE\\*.*", "C:\\ACAD\\README\\*.*", "C:\\ACAD\\README\\",
        "ACAD\\*.*", "C:\\ACAD\\", "Q", ""}) {
    ffblk blk;
    EXPECT_EQ(findfirst(path, &blk, FA_DIREC), -1) << path;
    // findfirst empties the block before it opens anything, so a failed search leaves nothing for
    // findnext to hand out.
    EXPECT_EQ(findnext(&blk), -1) << path;
  }
  // With C in the table this search would find Acad; without it, opening the directory already
  // fails.
  DriveTable table;
  table.set('C', std::nullopt);
  set_drives(table);
  ffblk blk;
  EXPECT_EQ(findfirst("C:\\*.*", &blk, FA_DIREC), -1);
}

TEST_F(Find, UnreadableDirectoryListsNothing) {
  FaultyOs failing;
  // The directory exists and has matching entries, so the -1 can only come from the failed
  // reading.
  failing.fail_listing = true;
  set_os(&failing);
  ffblk blk;
  EXPECT_EQ(findfirst("C:\\ACAD\\*.*", &blk, FA_DIREC), -1);
}

TEST_F(Find, DriveWithoutDirectoryPartListsItsRoot) {
  // With no separator in the path, the split falls after the colon: "C:" is the directory and "*"
  // the pattern.
  EXPECT_EQ(list("C:*", FA_DIREC), (Listing{{"Acad", FA_DIREC}}));
}

TEST_F(Find, SpecialFilesAreSystem) {
  ASSERT_EQ(mkfifo(path("Acad/PIPE").c_str(), 0666), 0);
  EXPECT_EQ(list("C:\\ACAD\\PIPE", 0), Listing{});
  EXPECT_EQ(list("C:\\ACAD\\PIPE", FA_DIREC), Listing{});
  EXPECT_EQ(list("C:\\ACAD\\PIPE", FA_SYSTEM), (Listing{{"PIPE", FA_SYSTEM}}));
}

TEST_F(Find, FileTheUserMayNotWriteIsReadOnlyAndStillListed) {
  FaultyOs read_only;
  read_only.read_only = "/ACAD.EXE";
  set_os(&read_only);
  // The mask is 0, yet FA_RDONLY is reported: the bit is added after the mask has been applied and
  // never filters an entry.
  EXPECT_EQ(
      list("C:\\ACAD\\ACAD.*", 0),
      (Listing{{"ACAD.EXE", FA_RDONLY}, {"ACAD.LSP", 0}, {"acad.lsp", 0}}));
}

TEST_F(Find, ModeBitsMakeReadOnlyForAnOrdinaryUser) {
  ASSERT_EQ(chmod(path("Acad/ACAD.EXE").c_str(), 0444), 0);
  const Listing expected{{"ACAD.EXE", FA_RDONLY}};
  if (geteuid() != 0) {
    EXPECT_EQ(list("C:\\ACAD\\ACAD.EXE", 0), expected);
    return;
  }
  // Root may write every file: the listing is made as the user nobody.
  ASSERT_EQ(chmod(root().c_str(), 0755), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Groups and group ids go first, because a process that has given up user 0 may no longer
    // change them. The real ids must change too, since faccessat without flags checks those and
    // not the effective ones.
    if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
        setresuid(65534, 65534, 65534) != 0) {
      _exit(2);
    }
    // _exit keeps the child from running the parent's exit handlers and flushing its buffered
    // output a second time. Status 1 means a wrong listing, 2 that the ids could not be changed.
    _exit(list("C:\\ACAD\\ACAD.EXE", 0) == expected ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

class Links : public Find {
 protected:
  void SetUp() override {
    Find::SetUp();
    // The targets are relative, so they are resolved from Acad, where the links lie.
    ASSERT_EQ(symlink("ACAD.EXE", path("Acad/TOFILE").c_str()), 0);
    ASSERT_EQ(symlink("SUPPORT", path("Acad/TODIR").c_str()), 0);
    ASSERT_EQ(symlink("MISSING", path("Acad/DANGLING").c_str()), 0);
  }
};

TEST_F(Links, ReadingSeesWhatTheyPointTo) {
  EXPECT_EQ(list("C:\\ACAD\\*", FA_DIREC | FA_SYSTEM | FA_HIDDEN),
            (Listing{{"README", 0},
                     {"SUPPORT", FA_DIREC},
                     {"TODIR", FA_DIREC},
                     {"TOFILE", 0}}));
}

TEST_F(Links, NamesThatNoDosPathCanHoldAreSystemEntries) {
  // Each name is used for a directory and for a .LSP file. The first is a single POSIX name that
  // would climb two levels if it were joined into a DOS path.
  for (const char* name : {"X\\..\\..", "tab\there", "bell\a"}) {
    put_dir(path(std::string("Acad/") + name));
    put_file(path(std::string("Acad/") + name + ".LSP"), "");
  }
  EXPECT_EQ(list("C:\\ACAD\\*", FA_DIREC), (Listing{{"README", 0},
                                                     {"SUPPORT", FA_DIREC},
                                                     {"TODIR", FA_DIREC},
                                                     {"TOFILE", 0}}));
  EXPECT_EQ(list("C:\\ACAD\\*.LSP", 0).size(), 2u);  // ACAD.LSP, acad.lsp
  // The entry is a directory but comes back without FA_DIREC, because its type is not looked up
  // for such a name. Its .LSP sibling has an extension, which "X*" does not match.
  EXPECT_EQ(list("C:\\ACAD\\X*", FA_SYSTEM | FA_DIREC),
            (Listing{{"X\\..\\..", FA_SYSTEM}}));
}

TEST_F(Links, OnlyMatchingEntriesAreLookedAt) {
  for (int i = 0; i < 50; ++i) {
    put_dir(path("Acad/DIR" + std::to_string(i)));
    put_file(path("Acad/FILE" + std::to_string(i) + ".DWG"), "");
    put_file(path("Acad/NOTE" + std::to_string(i)), "");
  }
  FaultyOs counting;
  set_os(&counting);
  // The directory needs one look, each of the two matching files one more,
  // for its read-only bit.
  EXPECT_EQ(list("C:\\Acad\\ACAD.LSP", 0).size(), 2u);
  // The pattern is tried before the attributes. In the other order, the write check alone would
  // add a look for each of the 100 new files.
  EXPECT_EQ(counting.entry_looks, 1 + 2);
}

}  // namespace
}  // namespace dos
