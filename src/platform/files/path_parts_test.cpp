/*
 * Runs path joining and splitting through two tables, each row holding the input of one call and
 * the exact result it must give. The rows fix the edges of both functions: null and empty parts,
 * either slash, drive letters and length limits. Output strings start with junk, so a part left
 * unset by the call fails its row.
 */
#include "platform/files/path_parts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dos {
namespace {

TEST(Fnmerge, ComposesThePartsGiven) {
  struct Case {
    const char* drive;
    const char* dir;
    const char* name;
    const char* ext;
    std::string expected;
  };
  // A separator is added after the directory only when it ends in neither slash, and a dot only
  // when the extension lacks one. Of a longer drive argument just the letter and colon count.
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
  // 72 characters with both separators, so that the path, 74 with its drive, stays below the
  // 80-character limit and meets only the directory's.
  const std::string long_dir = "\\" + std::string(70, 'D') + "\\";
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
    std::string drive = "?", dir = "?", name = "?", ext = "?";
    fnsplit(c.path.c_str(), &drive, &dir, &name, &ext);
    EXPECT_EQ(drive, c.drive) << c.path;
    EXPECT_EQ(dir, c.dir) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
    EXPECT_EQ(ext, c.ext) << c.path;
  }
  // Callers may pass null for the parts they don't want.
  std::string dir;
  fnsplit("C:\\ACAD\\X", nullptr, &dir, nullptr, nullptr);
  EXPECT_EQ(dir, "\\ACAD\\");
}

}  // namespace
}  // namespace dos
