/*
 * Checks how a drive table is read from the environment, how DOS paths become host paths, and how
 * the working directory becomes a DOS path again. The path tests build real entries in a temporary
 * tree and compare results with its host names, while the table in force and the Os are swapped to
 * control letters, times and working directory. The tree needs a file system that tells upper from
 * lower case, since names that differ only in case stand side by side in it.
 */
#include "platform/drives.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/test_tree.h"

namespace dos {
namespace {

using testing::TempTree;

// Sets an environment variable for one scope, or unsets it (nullptr).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv, which may invalidate the pointer getenv gave.
    if (const char* old = getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // An empty old_ means the variable was unset, which has to be restored as such: for a drive
    // variable, unset and empty mean different things.
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Not copied, so the name must outlive the object; the tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DriveTable, ReadsTheEnvironment) {
  ScopedEnv c("SETUPKIT_DRIVE_C", "/srv/c/");
  ScopedEnv d("SETUPKIT_DRIVE_D", "");
  ScopedEnv e("SETUPKIT_DRIVE_E", "disk/e");
  ScopedEnv f("SETUPKIT_DRIVE_F", nullptr);
  // The trailing slash of C is dropped, the empty D is no drive, the relative E is joined to the
  // start directory, and the unset F is "/". Characters that are no letters have no root.
  const DriveTable table = DriveTable::from_environment("/start");
  EXPECT_EQ(table.root('C'), "/srv/c");
  EXPECT_EQ(table.root('c'), "/srv/c");
  EXPECT_EQ(table.root('D'), std::nullopt);
  EXPECT_EQ(table.root('E'), "/start/disk/e");
  EXPECT_EQ(table.root('F'), "/");
  EXPECT_EQ(table.root('1'), std::nullopt);
  EXPECT_EQ(table.root('\\'), std::nullopt);
}

TEST(DriveTable, TheEnvironmentWinsOverTheBase) {
  ScopedEnv c("SETUPKIT_DRIVE_C", "/env/c");
  ScopedEnv d("SETUPKIT_DRIVE_D", nullptr);
  ScopedEnv e("SETUPKIT_DRIVE_E", "");
  DriveTable base;
  base.set('C', "/conf/c");
  base.set('D', "/conf/d");
  base.set('E', "/conf/e");
  const DriveTable table = DriveTable::from_environment("/start", base);
  EXPECT_EQ(table.root('C'), "/env/c");
  EXPECT_EQ(table.root('D'), "/conf/d");
  EXPECT_EQ(table.root('E'), std::nullopt);
  EXPECT_EQ(table.root('F'), "/");
}

class ResolvePath : public TempTree {};

// Pairs such as Support and support make the choice between several matches visible; a single
// entry would match under any rule.
TEST_F(ResolvePath, MatchesComponentsWithoutRegardToCase) {
  make_dir("Acad/Support");
  make_dir("Acad/support");
  make_file("Acad/ACAD.EXE");
  make_file("Acad/acad.Lsp");
  make_file("Acad/ACAD.lsp");
  make_file("Acad/b.txt");
  make_file("Acad/B.TXT");
  struct Case {
    std::string dos;
    std::optional<std::string> host;
  };
  // "b.TXT" has no exact entry, so B.TXT comes before b.txt in byte order. In "acad.exe\x" the
  // parent is a file that cannot be listed, so x keeps its spelling.
  const std::vector<Case> cases = {
      {"C:\\", root_},
      {"C:", root_},
      {"c:\\ACAD\\acad.exe", host("Acad/ACAD.EXE")},
      // The exact spelling first, else the first match in byte order.
      {"C:\\acad\\b.txt", host("Acad/b.txt")},
      {"C:\\acad\\B.TXT", host("Acad/B.TXT")},
      {"C:\\acad\\b.TXT", host("Acad/B.TXT")},
      {"C:\\acad\\ACAD.LSP", host("Acad/ACAD.lsp")},
      {"C:\\ACAD\\SUPPORT", host("Acad/Support")},
      {"C:\\ACAD\\support", host("Acad/support")},
      // Both separators, runs of them, ".", "..", and never above the root.
      {"C:/acad/acad.exe", host("Acad/ACAD.EXE")},
      {"C:\\\\acad//\\acad.exe", host("Acad/ACAD.EXE")},
      {"C:\\.\\acad\\.\\acad.exe", host("Acad/ACAD.EXE")},
      {"C:\\acad\\support\\..\\acad.exe", host("Acad/ACAD.EXE")},
      {"C:\\..\\..\\acad\\acad.exe", host("Acad/ACAD.EXE")},
      {"C:\\nothing\\..\\acad", host("Acad")},
      // A missing component keeps its spelling, and so does all after it.
      {"C:\\acad\\New.Txt", host("Acad/New.Txt")},
      {"C:\\NEW\\acad\\acad.exe", host("NEW/acad/acad.exe")},
      {"C:\\acad\\acad.exe\\x", host("Acad/ACAD.EXE/x")},
      // A path ending in a separator names a directory.
      {"C:\\acad\\", host("Acad") + "/"},
      // No drive letter and colon, or no such drive: nothing.
      {"\\acad", std::nullopt},
      {"acad", std::nullopt},
      {"1:\\acad", std::nullopt},
      {"D:\\acad", std::nullopt},
      {"", std::nullopt},
  };
  DriveTable table;
  table.set('C', root_);
  // A new table maps D to "/", so the drive must be removed for "D:\acad" to give nothing.
  table.set('D', std::nullopt);
  set_drives(table);
  for (const Case& c : cases) {
    // The DOS path is printed on failure, since the cases share this one line.
    EXPECT_EQ(resolve_path(c.dos), c.host) << c.dos;
  }
}

TEST_F(ResolvePath, LastCaseBlindResolutionHoldsUntilItsDirectoryChanges) {
  make_dir("ACAD/SUPPORT");
  make_dir("ACAD/OTHER");
  testing::TimesOs settled;
  set_os(&settled);
  // No entry is spelled acad, so the root has to be listed; SUPPORT is spelled exactly and needs
  // only an lstat.
  EXPECT_EQ(resolve_path("C:\\acad\\SUPPORT"), host("ACAD/SUPPORT"));
  EXPECT_EQ(settled.listed, std::vector<std::string>{root_});
  EXPECT_EQ(resolve_path("C:\\acad\\OTHER\\"), host("ACAD/OTHER") + "/");
  // NEW is not in ACAD in any spelling, which only a listing of ACAD can tell.
  EXPECT_EQ(resolve_path("C:\\acad\\NEW"), host("ACAD/NEW"));
  EXPECT_EQ(resolve_path("C:\\acad"), host("ACAD"));
  // The root was not read again; only ACAD, to look for NEW.
  EXPECT_EQ(settled.listed, (std::vector<std::string>{root_, host("ACAD")}));
  // An entry of the exact spelling comes first once it is there.
  make_dir("acad/SUPPORT");
  ++settled.modified.tv_nsec;
  EXPECT_EQ(resolve_path("C:\\acad\\SUPPORT"), host("acad/SUPPORT"));
  // So does another first match in byte order.
  make_dir("ACAd");
  ++settled.changed.tv_nsec;
  // No entry is spelled aCAD, so byte order decides among ACAD, ACAd and acad: 'D' sorts before
  // 'd', which puts ACAD first.
  EXPECT_EQ(resolve_path("C:\\aCAD\\x"), host("ACAD/x"));
  ASSERT_EQ(rename(host("ACAD").c_str(), host("ZZ").c_str()), 0);
  ++settled.modified.tv_nsec;
  // With ACAD renamed away, ACAd is the first match left.
  EXPECT_EQ(resolve_path("C:\\aCAD\\x"), host("ACAd/x"));
}

TEST_F(ResolvePath, RecentResolutionIsNotKept) {
  make_dir("ACAD");
  testing::TimesOs recent;
  recent.modified = recent.changed = {time(nullptr), 0};
  set_os(&recent);
  resolve_path("C:\\acad");
  resolve_path("C:\\acad");
  // Both calls find no entry spelled acad and list the root, whose times are too recent for its
  // listing to be kept.
  EXPECT_EQ(recent.lists, 2);
}

TEST_F(ResolvePath, UnsetLetterIsTheSystemRoot) {
  make_dir("Acad");
  // The fixture maps only C:; every other letter has the root "/".
  EXPECT_EQ(resolve_path("E:" + host("ACAD")), host("Acad"));
}

// An Os whose working directory is whatever the test says.
class CwdOs : public Os {
 public:
  std::string cwd;
  std::string getcwd() override {
    // Imitates a failed getcwd: an empty string with errno set.
    if (cwd.empty()) errno = ENOENT;
    return cwd;
  }
};

class CurrentDirectory : public TempTree {
 protected:
  // SET is there as a name that SETUP begins with, and link as a second way to SETUP. The base
  // set-up comes first because it makes the tree that host names point into.
  void SetUp() override {
    TempTree::SetUp();
    make_dir("SETUP/Sub");
    make_dir("SET");
    ASSERT_EQ(symlink(host("SETUP").c_str(), host("link").c_str()), 0);
    set_os(&os_);
  }

  // A table with only the given drives.
  static void use_drives(
      const std::vector<std::pair<char, std::string>>& roots) {
    DriveTable table;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      // A new table has "/" for each letter, and "/" contains any directory, so a letter left
      // alone would answer where no drive is expected.
      table.set(letter, std::nullopt);
    }
    for (const auto& [letter, root] : roots) table.set(letter, root);
    set_drives(table);
  }

  CwdOs os_;
};

TEST_F(CurrentDirectory, TakesTheLongestRootThatContainsIt) {
  struct Case {
    std::string what;
    std::vector<std::pair<char, std::string>> roots;
    std::string cwd;
    std::optional<std::string> dos;
  };
  const std::string setup = host("SETUP");
  // The working directory is compared with resolved roots, so root_ itself must be free of links
  // for these cases to hold. In "longest root" both drives contain Sub, and D wins as the deeper
  // one; in the ties the order of the list given has no influence.
  const std::vector<Case> cases = {
      {"below the root", {{'C', root_}}, setup, "C:\\SETUP"},
      {"deeper", {{'C', root_}}, setup + "/Sub", "C:\\SETUP\\Sub"},
      {"the root itself", {{'C', root_}}, root_, "C:\\"},
      {"root given with a slash", {{'C', root_ + "/"}}, setup, "C:\\SETUP"},
      {"longest root", {{'C', root_}, {'D', setup}}, setup + "/Sub", "D:\\Sub"},
      {"tie: C before D", {{'D', setup}, {'C', setup}}, setup, "C:\\"},
      {"tie: Z before A", {{'A', setup}, {'Z', setup}}, setup, "Z:\\"},
      {"tie: A before B", {{'B', setup}, {'A', setup}}, setup, "A:\\"},
      {"root through a link",
       {{'C', root_}, {'E', host("link")}},
       setup + "/Sub",
       "E:\\Sub"},
      {"a name prefix is no parent", {{'C', host("SET")}}, setup, std::nullopt},
      {"no drive contains it", {{'C', setup}}, root_, std::nullopt},
      {"root that does not exist", {{'C', host("none")}}, setup, std::nullopt},
      {"cwd unknown", {{'C', root_}}, "", std::nullopt},
      {"system root", {{'C', "/"}}, setup, "C:" + setup},
  };
  for (const Case& c : cases) {
    use_drives(c.roots);
    os_.cwd = c.cwd;
    std::optional<std::string> expected = c.dos;
    if (expected) {
      // Expected paths built from host names contain forward slashes, as in the system root case,
      // and are turned into DOS form before comparing.
      for (char& ch : *expected) ch = ch == '/' ? '\\' : ch;
    }
    EXPECT_EQ(current_directory(), expected) << c.what;
  }
}

TEST_F(CurrentDirectory, LongerThan79CharactersCannotBeHad) {
  use_drives({{'C', root_}});
  const std::string fits = "C:\\" + std::string(76, 'x');
  // The directory need not exist, as only the roots are looked up on disk. "C:\" and 76 characters
  // make exactly 79; one more is too long.
  os_.cwd = root_ + "/" + std::string(76, 'x');
  EXPECT_EQ(current_directory(), fits);
  os_.cwd += "y";
  EXPECT_EQ(current_directory(), std::nullopt);
}

}  // namespace
}  // namespace dos
