/*
 * Checks how a drive table is built from environment variables and how current_directory() turns a
 * host directory into a DOS path. The table tests go through DriveTable::from_environment under
 * ScopedEnv guards, which put each variable back when the test ends. The directory tests work on a
 * scratch tree: SetUp installs a FaultyOs, use_drives installs a table, the test sets the fake's
 * cwd, and only then is current_directory() asked.
 */
#include "platform/files/drives.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "support/faulty_os.h"
#include "support/scratch_tree.h"

namespace dos {
namespace {

// Sets an environment variable for one scope, or unsets it (nullptr).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied into a string, since the setenv or unsetenv below may invalidate the pointer that
    // getenv returned.
    if (const char* old = getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Held as a pointer, so the name must outlive the guard; the tests pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DriveTable, ReadsTheEnvironment) {
  ScopedEnv c("SETUPKIT_DRIVE_C", "/srv/c/");
  ScopedEnv d("SETUPKIT_DRIVE_D", "");
  ScopedEnv e("SETUPKIT_DRIVE_E", "disk/e");
  ScopedEnv f("SETUPKIT_DRIVE_F", nullptr);
  const DriveTable table = DriveTable::from_environment("/start");
  EXPECT_EQ(table.root('C'), "/srv/c");
  EXPECT_EQ(table.root('c'), "/srv/c");
  EXPECT_EQ(table.root('D'), std::nullopt);
  EXPECT_EQ(table.root('E'), "/start/disk/e");
  EXPECT_EQ(table.root('F'), "/");
  EXPECT_EQ(table.root('1'), std::nullopt);
  EXPECT_EQ(table.root('\\'), std::nullopt);
}

// An unset variable leaves the base's root standing, as for D, while a set one replaces it, as for
// C.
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

class CurrentDirectory : public ScratchTree {
 protected:
  void SetUp() override {
    ScratchTree::SetUp();
    put_tree({"SETUP/Sub/", "SET/"});
    // A second name for SETUP, so that a drive root can be spelled differently from the cwd it
    // contains.
    ASSERT_EQ(symlink(path("SETUP").c_str(), path("link").c_str()), 0);
    set_os(&os_);
  }

  // A table with only the given drives.
  static void use_drives(
      const std::vector<std::pair<char, std::string>>& roots) {
    DriveTable table;
    // A letter left alone can have "/" as its root, as F does above, and that root contains every
    // directory. Clearing all letters first keeps such a root from answering for the drives under
    // test.
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      table.set(letter, std::nullopt);
    }
    for (const auto& [letter, root] : roots) table.set(letter, root);
    set_drives(table);
  }

  FaultyOs os_;
};

TEST_F(CurrentDirectory, TakesTheLongestRootThatContainsIt) {
  struct Case {
    std::string what;
    std::vector<std::pair<char, std::string>> roots;
    std::string cwd;
    // nullopt where no path is expected. A "/" in it is turned into a backslash before comparing.
    std::optional<std::string> dos;
  };
  const std::string setup = path("SETUP");
  // The three ties fit a search from C to Z and then A, B, whatever order the roots were given in.
  // SET is a leading part of the text SETUP but not its parent, so roots must be compared by whole
  // path elements.
  const std::vector<Case> cases = {
      {"below the root", {{'C', root()}}, setup, "C:\\SETUP"},
      {"deeper", {{'C', root()}}, setup + "/Sub", "C:\\SETUP\\Sub"},
      {"the root itself", {{'C', root()}}, root(), "C:\\"},
      {"root given with a slash", {{'C', root() + "/"}}, setup, "C:\\SETUP"},
      {"longest root", {{'C', root()}, {'D', setup}}, setup + "/Sub", "D:\\Sub"},
      {"tie: C before D", {{'D', setup}, {'C', setup}}, setup, "C:\\"},
      {"tie: Z before A", {{'A', setup}, {'Z', setup}}, setup, "Z:\\"},
      {"tie: A before B", {{'B', setup}, {'A', setup}}, setup, "A:\\"},
      {"root through a link",
       {{'C', root()}, {'E', path("link")}},
       setup + "/Sub",
       "E:\\Sub"},
      {"a name prefix is no parent", {{'C', path("SET")}}, setup, std::nullopt},
      {"no drive contains it", {{'C', setup}}, root(), std::nullopt},
      {"root that does not exist", {{'C', path("none")}}, setup, std::nullopt},
      {"cwd unknown", {{'C', root()}}, "", std::nullopt},
      {"system root", {{'C', "/"}}, setup, "C:" + setup},
  };
  for (const Case& c : cases) {
    use_drives(c.roots);
    os_.cwd = c.cwd;
    std::optional<std::string> expected = c.dos;
    if (expected) {
      for (char& ch : *expected) ch = ch == '/' ? '\\' : ch;
    }
    EXPECT_EQ(current_directory(), expected) << c.what;
  }
}

TEST_F(CurrentDirectory, LongerThan79CharactersCannotBeHad) {
  use_drives({{'C', root()}});
  // "C:\" and 76 letters make 79 characters, the longest result accepted; the "y" added below
  // makes 80. The directory is never created, as the fake's cwd is enough.
  const std::string fits = "C:\\" + std::string(76, 'x');
  os_.cwd = root() + "/" + std::string(76, 'x');
  EXPECT_EQ(current_directory(), fits);
  *os_.cwd += "y";
  EXPECT_EQ(current_directory(), std::nullopt);
}

}  // namespace
}  // namespace dos
