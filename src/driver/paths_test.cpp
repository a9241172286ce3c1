/*
 * Runs the path helpers against tables of cases, each row holding the inputs and the results
 * expected. Composing, splitting and the product directory need nothing but strings. The entry
 * tests work on a real temporary tree that their fixture fills, and reach it by DOS paths once a
 * drive table maps C: to the tree's root.
 */
#include "driver/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/find.h"
#include "platform/test_tree.h"
#include "support/platform_fixture.h"

namespace {

TEST(Fnmerge, ComposesThePartsGiven) {
  struct Case {
    const char* drive;
    const char* dir;
    const char* name;
    const char* ext;
    std::string expected;
  };
  // An empty directory adds no backslash, just as a null one, so C: with four empty or absent
  // parts stays C: and does not become the root.
  const std::vector<Case> cases = {
      {"c", "\\ACAD", "X", "EXE", "c:\\ACAD\\X.EXE"},
      {"c", "\\ACAD\\", "X", "EXE", "c:\\ACAD\\X.EXE"},
      {"c", "\\ACAD", "X", ".EXE", "c:\\ACAD\\X.EXE"},
      {"C:", "\\ACAD", "", "", "C:\\ACAD\\"},
      {"C:\\ACAD", "\\SETUP\\", nullptr, nullptr, "C:\\SETUP\\"},
      {"C:", "\\ACAD/", "", "", "C:\\ACAD/"},
      {"C:", "\\", "ACAD", "LSP", "C:\\ACAD.LSP"},
      {"C:", "\\ACAD\\", "*", "", "C:\\ACAD\\*"},
      {"", "\\ACAD", "X", "", "\\ACAD\\X"},
      {nullptr, nullptr, "X", "EXE", "X.EXE"},
      {"C:", nullptr, "X", nullptr, "C:X"},
      {"C:", "", "", "", "C:"},
      {nullptr, nullptr, nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    // Starts from old text, so a function that appended to the string instead of replacing it
    // would fail in every row.
    std::string path = "old";
    fnmerge(&path, c.drive, c.dir, c.name, c.ext);
    EXPECT_EQ(path, c.expected) << c.expected;
  }
}

TEST(Fnsplit, SplitsDriveDirectoryNameAndExtension) {
  struct Case {
    std::string path;
    std::string drive, dir, name, ext;
  };
  // 72 characters, of which the first 65 (the backslash and 64 times D) are expected; the 7 cut
  // off must not turn up in the name.
  const std::string long_dir = "\\" + std::string(70, 'D') + "\\";
  // The last row is 83 characters long: 3 for the drive and root, 76 for the name, 4 for .EXT. The
  // cut at 80 leaves just the dot of the extension. A digit before a colon is no drive, so it
  // stays in the directory.
  const std::vector<Case> cases = {
      {"C:\\", "C:", "\\", "", ""},
      {"C:\\SETUP\\", "C:", "\\SETUP\\", "", ""},
      {"c:\\ACAD\\SUPPORT\\", "c:", "\\ACAD\\SUPPORT\\", "", ""},
      {"C:\\ACAD\\ACAD.EXE", "C:", "\\ACAD\\", "ACAD", ".EXE"},
      {"C:/ACAD/sub\\X", "C:", "/ACAD/sub\\", "X", ""},
      {"   C:\\ACAD\\", "C:", "\\ACAD\\", "", ""},
      {"\\ACAD\\X.Y.Z", "", "\\ACAD\\", "X.Y", ".Z"},
      {"C:ACAD.LSP", "C:", "", "ACAD", ".LSP"},
      {"1:\\X", "", "1:\\", "X", ""},
      {"ACAD", "", "", "ACAD", ""},
      {"", "", "", "", ""},
      // The directory part is cut to 65 characters.
      {"C:" + long_dir, "C:", long_dir.substr(0, 65), "", ""},
      // At most 80 characters are looked at.
      {"C:\\" + std::string(76, 'N') + ".EXT", "C:", "\\", std::string(76, 'N'),
       "."},
  };
  for (const Case& c : cases) {
    // Marks that no row expects, so an output left unwritten for an empty part shows up.
    std::string drive = "?", dir = "?", name = "?", ext = "?";
    fnsplit(c.path.c_str(), &drive, &dir, &name, &ext);
    EXPECT_EQ(drive, c.drive) << c.path;
    EXPECT_EQ(dir, c.dir) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
    EXPECT_EQ(ext, c.ext) << c.path;
  }
  std::string dir;
  fnsplit("C:\\ACAD\\X", nullptr, &dir, nullptr, nullptr);
  EXPECT_EQ(dir, "\\ACAD\\");
}

class FileTests : public dos::testing::TempTree {
 protected:
  void SetUp() override {
    TempTree::SetUp();
    make_dir("ACAD/SUPPORT");
    make_file("ACAD/Acad.Exe");
    make_file("ACAD/KEYPILOT");
    make_file("ACAD/.ACAD.PGP");
    // Without the pipe its 0 would come from a missing entry and prove nothing, hence the
    // assertion.
    ASSERT_EQ(mkfifo(host("ACAD/PIPE").c_str(), 0666), 0);
  }
};

TEST_F(FileTests, FsAndDs) {
  struct Case {
    const char* path;
    int fs0;
    int ds;
  };
  const std::vector<Case> cases = {
      {"C:\\ACAD\\ACAD.EXE", 1, 1},
      {"c:\\acad\\acad.exe", 1, 1},
      {"C:\\ACAD\\*.EXE", 1, 1},
      {"C:\\ACAD\\SUPPORT", 0, 1},
      {"C:\\ACAD\\KEYPILOT", 1, 1},   // a plain file passes ds
      {"C:\\ACAD\\.ACAD.PGP", 0, 0},  // hidden
      {"C:\\ACAD\\PIPE", 0, 0},       // system
      {"C:\\ACAD\\ACAD.OVL", 0, 0},
      {"C:\\NONE\\ACAD.EXE", 0, 0},
      {"C:\\ACAD\\ACAD.EXE\\X", 0, 0},
      {"D:\\ACAD\\ACAD.EXE", 0, 0},
      {"ACAD.EXE", 0, 0},
  };
  dos::DriveTable table;
  table.set('C', root_);
  table.set('D', std::nullopt);
  dos::set_drives(table);
  for (const Case& c : cases) {
    EXPECT_EQ(fs(c.path, 0), c.fs0) << c.path;
    EXPECT_EQ(ds(c.path), c.ds) << c.path;
  }
  // The same two entries are found once the mask names their attribute, so their zeros in the
  // table come from the mask and not from the path.
  EXPECT_EQ(fs("C:\\ACAD\\.ACAD.PGP", dos::FA_HIDDEN), 1);
  EXPECT_EQ(fs("C:\\ACAD\\PIPE", dos::FA_SYSTEM), 1);
}

}  // namespace

TEST(DestinationDirectory, OneBackslashBeforeTheProductDirectory) {
  make_names_plain();
  struct Case {
    const char* dir;
    const char* expected;
  };
  // The root is itself a final backslash and gets no second one, while \ACAD/ gets one after its
  // slash, where fnmerge would add none.
  for (const Case c : {Case{"\\ACAD", "\\ACAD\\KEYPILOT"}, {"\\ACAD\\", "\\ACAD\\KEYPILOT"},
                       {"\\", "\\KEYPILOT"}, {"\\ACAD/", "\\ACAD/\\KEYPILOT"}}) {
    EXPECT_EQ(destination_directory(c.dir), c.expected) << c.dir;
  }
}
