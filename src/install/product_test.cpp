/*
 * Runs the product installation against a scratch drive and checks the files, the screen and the
 * exit status. The fixture fills DIST with a distribution and ACAD with a host program, and puts a
 * FaultyOs in place that supplies the current directory, counts or refuses directory creation, and
 * calls hooks on system calls. Each test sets up the tree, chooses where the installer starts, and
 * calls install(), which gives -1 when the installation returns and 1 when it ends in a fatal
 * exit. Failure tests compare the names in the tree before and after.
 */
#include "install/product.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <string>
#include <vector>

#include "platform/files/path_parts.h"
#include "platform/files/directory.h"
#include "core/fatal_exit.h"
#include "core/host_location.h"
#include "platform/console/console.h"
#include "support/faulty_os.h"
#include "support/messages.h"
#include "support/scratch_tree.h"

namespace setupkit {

namespace {

const std::string kSupport("help\r\n\x1A\0text", 11);
// 4000 bytes in steps of 7, which shares no factor with 256, so each byte value turns up; five
// bytes that text handling could alter or stop at follow. The 4005 bytes give a step size of 55,
// so the last of the 72 progress steps falls on read 3960.
std::string addon_bytes() {
  std::string bytes;
  for (int i = 0; i < 4000; ++i) bytes.push_back(static_cast<char>(i * 7));
  return bytes + std::string("\0\n\r\x1A\xFF", 5);
}

class ProductTest : public ScratchTree {
 protected:
  void SetUp() override {
    ScratchTree::SetUp();
    put_file(path("ACAD/ACAD.EXE"), "host");
    put_file(path("DIST/KEYPILOT.HLP"), kSupport);
    // Never copied, but the installation refuses a source directory that lacks it.
    put_file(path("DIST/SETUPKIT.EXE"), "installer");
    put_file(path("DIST/KEYPILOT.EXE"), addon_bytes());
    start_in("DIST");
    os_.on_open = [this](const char* path) {
      // The add-on's source, opened by its name in the current directory.
      if (std::string_view(path).ends_with("/KEYPILOT.EXE")) {
        // Each matching open sets the flag anew. It is true when the screen is still blank, which
        // shows that the support file, copied first, drew nothing.
        blank_before_addon_ = dos::console().screen() == dos::ScreenModel();
      }
    };
    dos::set_os(&os_);
  }

  // The installer runs in `relative` below the drive's root ("" the root).
  void start_in(const std::string& relative) {
    // canonical() resolves links in the scratch path, so the reported directory is a real absolute
    // path.
    os_.cwd = std::filesystem::canonical(root()).string();
    if (!relative.empty()) *os_.cwd += "/" + relative;
  }

  RunReport report_;

  // Opens the host directory itself, from the drive and directory parts, before calling the
  // installation. A host that cannot be opened therefore ends in this helper's own kFileError
  // exit, and install_product_files is not reached.
  int install(const std::string& dir = "\\ACAD") {
    const HostLocation location{"C:", dir, "C:" + dir + "\\ACAD.EXE"};
    return exit_status_of([&] {
      std::string host_dir;
      dos::fnmerge(&host_dir, location.drive.c_str(), location.dir.c_str(), "", "");
      const std::optional<dos::Directory> host = dos::open_directory(host_dir);
      if (!host) fatal_exit(kFileError);
      install_product_files(*host, &report_);
    });
  }

  bool shows(const char* message) const {
    return row(3).find(message) != std::string::npos;
  }

  // Every name below the drive's root, for "nothing was created".
  std::set<std::string> tree() const {
    // Holds names only: a changed file under the same name would not show.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root())) {
      names.insert(entry.path().string());
    }
    return names;
  }

  FaultyOs os_;
  bool blank_before_addon_ = false;
};

TEST_F(ProductTest, FirstInstallationCreatesTheDirectoryAndCopiesBothFiles) {
  // A trailing backslash and a lower-case spelling must both lead to the same ACAD directory.
  for (const std::string dir : {"\\ACAD", "\\ACAD\\", "\\acad"}) {
    SCOPED_TRACE("host directory " + dir);
    std::filesystem::remove_all(path("ACAD/KEYPILOT"));
    // The blank-screen check looks at the whole screen, so a round must not go on with the display
    // that the round before drew on.
    dos::set_console(nullptr);
    // Set back to zero so that the count of 1 below is this round's alone.
    os_.mkdirs = 0;
    EXPECT_EQ(install(dir), -1);
    EXPECT_EQ(os_.mkdirs, 1);
    EXPECT_TRUE(blank_before_addon_) << "the support file's copy drew";
    EXPECT_EQ(file_bytes(path("ACAD/KEYPILOT/KEYPILOT.HLP")), kSupport);
    EXPECT_EQ(file_bytes(path("ACAD/KEYPILOT/KEYPILOT.EXE")), addon_bytes());
    EXPECT_FALSE(std::filesystem::exists(path("ACAD/KEYPILOT/SETUPKIT.EXE")));
    EXPECT_EQ(row(22),
              "    0%   KEYPILOT.EXE        Copying File:100 %"
              "                         100%");
    EXPECT_NE(row(24).find("\u2593\u2592\u2591\u25BA DECOMPRESSING "
                           "\u25C4\u2591\u2592\u2593"),
              std::string::npos);
  }
}

// A source of length 0 gives no progress steps, yet both files must still come into being.
TEST_F(ProductTest, EmptyProductFilesAreCopiedEmpty) {
  put_file(path("DIST/KEYPILOT.HLP"), "");
  put_file(path("DIST/KEYPILOT.EXE"), "");
  EXPECT_EQ(install(), -1);
  EXPECT_TRUE(std::filesystem::is_regular_file(path("ACAD/KEYPILOT/KEYPILOT.HLP")));
  EXPECT_EQ(std::filesystem::file_size(path("ACAD/KEYPILOT/KEYPILOT.HLP")), 0u);
  EXPECT_EQ(std::filesystem::file_size(path("ACAD/KEYPILOT/KEYPILOT.EXE")), 0u);
}

TEST_F(ProductTest, StartedFromARootDirectory) {
  for (const char* name : {"KEYPILOT.HLP", "SETUPKIT.EXE", "KEYPILOT.EXE"}) {
    // Moves all three files, so DIST no longer holds a distribution that could be found by
    // mistake.
    std::filesystem::rename(path(std::string("DIST/") + name), path(name));
  }
  start_in("");
  EXPECT_EQ(install(), -1);
  EXPECT_EQ(file_bytes(path("ACAD/KEYPILOT/KEYPILOT.EXE")), addon_bytes());
}

TEST_F(ProductTest, MissingDistributionFileCreatesNothing) {
  for (const char* name : {"KEYPILOT.HLP", "SETUPKIT.EXE", "KEYPILOT.EXE"}) {
    SCOPED_TRACE(name);
    const std::string file = path(std::string("DIST/") + name);
    const std::string bytes = file_bytes(file);
    std::filesystem::remove(file);
    // Taken after the removal, so the missing source itself does not count as a change.
    const std::set<std::string> before = tree();
    EXPECT_EQ(install(), 1);
    EXPECT_TRUE(shows(messages::kSourceNotFound));
    EXPECT_EQ(tree(), before);
    EXPECT_EQ(os_.mkdirs, 0);
    // Puts the file back, so that each round lacks exactly one of the three.
    put_file(file, bytes);
  }
}

TEST_F(ProductTest, WrongCurrentDirectory) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
  };
  // 70 characters: with "C:\" and the trailing backslash, too long for the
  // directory part, which splitting would cut to 65 and so name `cut`.
  const std::string deep = std::string(34, 'D') + "/" + std::string(35, 'E');
  const std::string cut = std::string(34, 'D') + "/" + std::string(29, 'E');
  const std::vector<Case> cases = {
      {"another directory", [&] { start_in("ACAD"); }},
      {"the product directory of an earlier installation",
       [&] {
         // An installed product directory has the two product files but no SETUPKIT.EXE, so it
         // does not pass as a distribution.
         put_file(path("OLD/KEYPILOT/KEYPILOT.HLP"), kSupport);
         put_file(path("OLD/KEYPILOT/KEYPILOT.EXE"), "addon");
         start_in("OLD/KEYPILOT");
       }},
      {"cannot be determined", [&] { os_.cwd = ""; }},
      {"too long to split",
       [&] {
         // Both directories get a full set. A path cut to 65 characters, 1 + 34 + 1 + 29 with its
         // leading backslash, would find the set in `cut` and install from the wrong place; the
         // test expects a refusal instead.
         for (const char* name : {"KEYPILOT.HLP", "SETUPKIT.EXE", "KEYPILOT.EXE"}) {
           put_file(path(deep + "/" + name), "x");
           put_file(path(cut + "/" + name), "x");
         }
         start_in(deep);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    // The snapshot comes after prepare(), which may itself write files.
    const std::set<std::string> before = tree();
    EXPECT_EQ(install(), 1);
    EXPECT_TRUE(shows(messages::kSourceNotFound));
    EXPECT_EQ(tree(), before);
  }
}

TEST_F(ProductTest, ProductDirectoryThatCannotBeCreated) {
  struct Case {
    const char* name;
    const char* dir;
    bool refuse;
  };
  const std::vector<Case> cases = {
      {"creation refused", "\\ACAD", true},
      {"host directory gone", "\\GONE", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    os_.fail_mkdir = c.refuse;
    const std::set<std::string> before = tree();
    EXPECT_EQ(install(c.dir), 1);
    EXPECT_TRUE(shows(messages::kFileError));
    EXPECT_EQ(tree(), before);
  }
}

TEST_F(ProductTest, PlainFileWithTheProductDirectorysName) {
  put_file(path("ACAD/KEYPILOT"), "a file");
  EXPECT_EQ(install(), 1);
  EXPECT_TRUE(shows(messages::kFileError));
  // The name is taken, so no creation is even tried, and the plain file keeps its bytes.
  EXPECT_EQ(os_.mkdirs, 0);
  EXPECT_EQ(file_bytes(path("ACAD/KEYPILOT")), "a file");
}

TEST_F(ProductTest, RepeatedRunReplacesBothFiles) {
  // The old files are far longer than the new ones, so a copy that left an old tail behind would
  // fail the comparison.
  put_file(path("ACAD/KEYPILOT/KEYPILOT.HLP"), std::string(50'000, 'h'));
  put_file(path("ACAD/KEYPILOT/KEYPILOT.EXE"), std::string(90'000, 'x'));
  EXPECT_EQ(install(), -1);
  EXPECT_EQ(os_.mkdirs, 0);
  EXPECT_EQ(file_bytes(path("ACAD/KEYPILOT/KEYPILOT.HLP")), kSupport);
  EXPECT_EQ(file_bytes(path("ACAD/KEYPILOT/KEYPILOT.EXE")), addon_bytes());
}

// SIGTERM or SIGHUP arriving as the support file takes its name ends the
// run only once the add-on has taken its own: the new pair, never a mix.
TEST_F(ProductTest, AnEndSignalBetweenTheTwoNamesWaitsForTheSecond) {
  for (const int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    // Old contents are put back for each signal, so the new bytes found later come from this
    // round's child.
    put_file(path("ACAD/KEYPILOT/KEYPILOT.HLP"), "old help");
    put_file(path("ACAD/KEYPILOT/KEYPILOT.EXE"), "old add-on");
    // The signal is meant to kill the process that installs, so a child does that and the parent
    // lives on to look at the files.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      os_.on_call = [sig](std::string_view call, std::string_view name) {
        if (call == "renameat" && name == "KEYPILOT.HLP") kill(getpid(), sig);
      };
      install();
      // Reached only if the signal did not end the child; the normal exit then fails the
      // WIFSIGNALED check, and _exit keeps the child from running the test program's exit
      // handlers.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(file_bytes(path("ACAD/KEYPILOT/KEYPILOT.HLP")), kSupport);
    EXPECT_EQ(file_bytes(path("ACAD/KEYPILOT/KEYPILOT.EXE")), addon_bytes());
  }
}

TEST_F(ProductTest, StartedFromTheProductDirectoryItself) {
  for (const char* name : {"KEYPILOT.HLP", "SETUPKIT.EXE", "KEYPILOT.EXE"}) {
    // Source and destination are now the same directory, so each file is copied over itself and
    // must come out with its bytes intact.
    put_file(path(std::string("ACAD/KEYPILOT/") + name),
             file_bytes(path(std::string("DIST/") + name)));
  }
  start_in("ACAD/KEYPILOT");
  EXPECT_EQ(install(), -1);
  EXPECT_EQ(file_bytes(path("ACAD/KEYPILOT/KEYPILOT.HLP")), kSupport);
  EXPECT_EQ(file_bytes(path("ACAD/KEYPILOT/KEYPILOT.EXE")), addon_bytes());
  EXPECT_NE(row(24).find("DECOMPRESSING"), std::string::npos);
}

}  // namespace

}  // namespace setupkit
