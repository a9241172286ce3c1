/*
 * Checks the file tests against a real scratch tree mapped to drive C, and the path composition
 * against literal results or against fnmerge and fnsplit. The lookups go through a helper that
 * opens and lists the directory in the same order as the code under test needs it: hold, list,
 * then match.
 */
#include "core/host_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/files/directory.h"
#include "platform/files/find.h"
#include "platform/files/path_parts.h"
#include "support/scratch_tree.h"

namespace setupkit {

namespace {

// entry_exists on the held directory of `path`'s directory part, for the
// last element of `path`; 0 when that directory cannot be held or listed.
int entry_exists_at(const std::string& path, int attrib) {
  // Cuts after the last backslash or colon: "C:\ACAD\ACAD.EXE" gives "C:\ACAD\" and "ACAD.EXE",
  // while a bare "ACAD.EXE" leaves the directory empty.
  const std::size_t cut = path.find_last_of("\\:");
  const std::string dir = cut == std::string::npos ? "" : path.substr(0, cut + 1);
  const std::string name = path.substr(dir.size());
  const std::optional<dos::Directory> held = dos::open_directory(dir);
  std::vector<dos::DirEntry> entries;
  if (!held || !dos::list_entries(*held, &entries)) return 0;
  // The FA_DIREC case goes through directory_or_file_exists, so one table of paths covers both
  // functions.
  return attrib == dos::FA_DIREC ? directory_or_file_exists(*held, entries, name.c_str())
                                 : entry_exists(*held, entries, name.c_str(), attrib);
}

class FileTests : public ScratchTree {
 protected:
  void SetUp() override {
    ScratchTree::SetUp();
    // The mixed case of Acad.Exe makes both the upper-case and the lower-case lookup depend on
    // case folding. KEYPILOT has no closing slash and is a plain file, although the product
    // directory bears the same name.
    put_tree({"ACAD/SUPPORT/", "ACAD/Acad.Exe", "ACAD/KEYPILOT", "ACAD/.ACAD.PGP"});
    // The pipe serves as the entry with the system attribute.
    ASSERT_EQ(mkfifo(path("ACAD/PIPE").c_str(), 0666), 0);
  }
};

TEST_F(FileTests, EntryExistsAndDirectoryOrFileExists) {
  struct Case {
    const char* path;
    int exists;  // entry_exists with no attributes
    int dir_or_file;
  };
  const std::vector<Case> cases = {
      {"C:\\ACAD\\ACAD.EXE", 1, 1},
      {"c:\\acad\\acad.exe", 1, 1},
      {"C:\\ACAD\\*.EXE", 1, 1},
      {"C:\\ACAD\\SUPPORT", 0, 1},
      {"C:\\ACAD\\KEYPILOT", 1, 1},   // a plain file passes
      {"C:\\ACAD\\.ACAD.PGP", 0, 0},  // hidden
      {"C:\\ACAD\\PIPE", 0, 0},       // system
      {"C:\\ACAD\\ACAD.OVL", 0, 0},
      {"C:\\NONE\\ACAD.EXE", 0, 0},
      {"C:\\ACAD\\ACAD.EXE\\X", 0, 0},
      {"D:\\ACAD\\ACAD.EXE", 0, 0},
      {"ACAD.EXE", 0, 0},
  };
  // C stands for the scratch tree and D has no directory behind it, so the D path fails when its
  // directory is opened, before any name is matched.
  dos::DriveTable table;
  table.set('C', root());
  table.set('D', std::nullopt);
  dos::set_drives(table);
  for (const Case& c : cases) {
    EXPECT_EQ(entry_exists_at(c.path, 0), c.exists) << c.path;
    EXPECT_EQ(entry_exists_at(c.path, dos::FA_DIREC), c.dir_or_file) << c.path;
  }
  // Both entries gave 0 above; finding them under the matching attribute shows that the mask hid
  // them, not that they were missing.
  EXPECT_EQ(entry_exists_at("C:\\ACAD\\.ACAD.PGP", dos::FA_HIDDEN), 1);
  EXPECT_EQ(entry_exists_at("C:\\ACAD\\PIPE", dos::FA_SYSTEM), 1);
}

// The directory part that the walk begins with is what fnsplit makes of
// the merged host path.
TEST(HostDirPart, IsTheDirectoryPartOfTheMergedHostPath) {
  // The list covers a missing separator, either kind of closing separator, the root alone, a
  // nested directory and a name with a blank.
  for (const char* dir : {"\\ACAD", "\\ACAD\\", "\\ACAD/", "\\", "\\R12\\ACAD", "\\MY ACAD"}) {
    const HostLocation location{"C", dir, ""};
    std::string merged, drive, part;
    dos::fnmerge(&merged, location.drive.c_str(), location.dir.c_str(), "", "");
    dos::fnsplit(merged.c_str(), &drive, &part, nullptr, nullptr);
    EXPECT_EQ(host_dir_part(location), part) << dir;
  }
}

TEST(AddBackslashes, WritesEveryBackslashTwice) {
  struct Case {
    const char* source;
    const char* expected;
  };
  const Case cases[] = {
      {"", ""},
      {"KEYPILOT.EXE", "KEYPILOT.EXE"},
      {R"(\)", R"(\\)"},
      {R"(C:\ACAD\KEYPILOT\KEYPILOT.EXE)", R"(C:\\ACAD\\KEYPILOT\\KEYPILOT.EXE)"},
      {R"(C:\A/\\B)", R"(C:\\A/\\\\B)"},
  };
  for (const Case& c : cases) {
    // The old text must be replaced, not added to.
    std::string destination = "old text";
    add_backslashes(&destination, c.source);
    EXPECT_EQ(destination, c.expected) << c.source;
  }
}

}  // namespace

TEST(DestinationDirectory, OneBackslashBeforeTheProductDirectory) {
  // compose_destination_directory reads product_dir_part, which is unreadable until the table is
  // made plain.
  make_names_plain();
  struct Case {
    const char* dir;
    const char* expected;
  };
  for (const Case c : {Case{"\\ACAD", "\\ACAD\\KEYPILOT"}, {"\\ACAD\\", "\\ACAD\\KEYPILOT"},
                       {"\\", "\\KEYPILOT"}, {"\\ACAD/", "\\ACAD/\\KEYPILOT"}}) {
    EXPECT_EQ(compose_destination_directory(c.dir), c.expected) << c.dir;
  }
}

}  // namespace setupkit
