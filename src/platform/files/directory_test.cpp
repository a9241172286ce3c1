#include "platform/files/directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/scratch_tree.h"

namespace {

// Counts the seeks made.
class SeekCountingOs : public dos::Os {
 public:
  int seeks = 0;
  off_t lseek(int fd, off_t offset, int whence) override {
    ++seeks;
    return Os::lseek(fd, offset, whence);
  }
};

class HeldDirectory : public ScratchTree {};

std::vector<std::string> names_of(const std::vector<dos::DirEntry>& entries) {
  std::vector<std::string> names;
  for (const dos::DirEntry& entry : entries) names.push_back(entry.name);
  return names;
}

// A directory just opened is listed from its start without a seek; a
// later listing of the same descriptor starts again from the start.
TEST_F(HeldDirectory, EveryListingHasEveryEntryAndOnlyALaterOneSeeks) {
  put_file(path("ACAD/SUB/b.txt"), "b");
  put_file(path("ACAD/SUB/A.LSP"), "a");
  put_file(path("ACAD/SUB/c"), "");
  std::optional<dos::Directory> acad = dos::open_directory("C:\\ACAD");
  ASSERT_TRUE(acad.has_value());
  SeekCountingOs os;
  dos::set_os(&os);
  std::optional<dos::Directory> sub = dos::open_subdirectory(*acad, "SUB");
  ASSERT_TRUE(sub.has_value());
  const std::vector<std::string> expected = {"A.LSP", "b.txt", "c"};
  std::vector<dos::DirEntry> entries;
  ASSERT_TRUE(dos::list_entries(*sub, &entries));
  EXPECT_EQ(names_of(entries), expected);
  EXPECT_EQ(os.seeks, 0);
  for (int again = 1; again <= 2; ++again) {
    ASSERT_TRUE(dos::list_entries(*sub, &entries));
    EXPECT_EQ(names_of(entries), expected) << "listing " << again + 1;
  }
  EXPECT_EQ(os.seeks, 2);
  // A directory moved to another holder keeps what its offset is.
  dos::Directory moved = std::move(*sub);
  ASSERT_TRUE(dos::list_entries(moved, &entries));
  EXPECT_EQ(names_of(entries), expected);
  dos::set_os(nullptr);
}

std::string read_all(int fd) {
  char bytes[16];
  const ssize_t n = ::read(fd, bytes, sizeof bytes);
  return n > 0 ? std::string(bytes, static_cast<std::size_t>(n)) : "";
}

// A reopen opens the file of the handle given, in a process made by fork
// too, whose descriptors are its own.
TEST_F(HeldDirectory, AReopenOpensTheHandlesOwnFile) {
  put_file(path("A.TXT"), "a");
  put_file(path("B.TXT"), "b");
  const int a = ::open(path("A.TXT").c_str(), O_PATH | O_CLOEXEC);
  ASSERT_GE(a, 0);
  const int fd = dos::os().reopen(a, O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(read_all(fd), "a");
  ::close(fd);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The same number, another file.
    ::close(a);
    const int b = ::open(path("B.TXT").c_str(), O_PATH | O_CLOEXEC);
    const int reopened = b == a ? dos::os().reopen(b, O_RDONLY) : -1;
    ::_exit(reopened >= 0 && read_all(reopened) == "b" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(a);
}

}  // namespace

namespace dos {
namespace {

class ResolvePath : public ScratchTree {};

TEST_F(ResolvePath, MatchesComponentsWithoutRegardToCase) {
  put_tree({"Acad/Support/", "Acad/support/", "Acad/ACAD.EXE", "Acad/acad.Lsp",
            "Acad/ACAD.lsp", "Acad/b.txt", "Acad/B.TXT"});
  ASSERT_EQ(symlink("Acad", path("link").c_str()), 0);
  struct Case {
    std::string dos;
    std::optional<std::string> host;
  };
  const std::vector<Case> cases = {
      {"C:\\", root()},
      {"C:", root()},
      {"c:\\ACAD\\acad.exe", path("Acad/ACAD.EXE")},
      // The exact spelling first, else the first match in byte order.
      {"C:\\acad\\b.txt", path("Acad/b.txt")},
      {"C:\\acad\\B.TXT", path("Acad/B.TXT")},
      {"C:\\acad\\b.TXT", path("Acad/B.TXT")},
      {"C:\\acad\\ACAD.LSP", path("Acad/ACAD.lsp")},
      {"C:\\ACAD\\SUPPORT", path("Acad/Support")},
      {"C:\\ACAD\\support", path("Acad/support")},
      // Both separators, runs of them, ".", "..", and never above the root.
      {"C:/acad/acad.exe", path("Acad/ACAD.EXE")},
      {"C:\\\\acad//\\acad.exe", path("Acad/ACAD.EXE")},
      {"C:\\.\\acad\\.\\acad.exe", path("Acad/ACAD.EXE")},
      {"C:\\acad\\support\\..\\acad.exe", path("Acad/ACAD.EXE")},
      {"C:\\..\\..\\acad\\acad.exe", path("Acad/ACAD.EXE")},
      {"C:\\nothing\\..\\acad", path("Acad")},
      // A missing component keeps its spelling, and so does all after it.
      {"C:\\acad\\New.Txt", path("Acad/New.Txt")},
      {"C:\\NEW\\acad\\acad.exe", path("NEW/acad/acad.exe")},
      {"C:\\acad\\acad.exe\\x", path("Acad/ACAD.EXE/x")},
      // A link is never gone through: what follows it keeps its spelling.
      {"C:\\LINK\\acad.exe", path("link/acad.exe")},
      // A path ending in a separator names a directory.
      {"C:\\acad\\", path("Acad") + "/"},
      // No drive letter and colon, or no such drive: nothing.
      {"\\acad", std::nullopt},
      {"acad", std::nullopt},
      {"1:\\acad", std::nullopt},
      {"D:\\acad", std::nullopt},
      {"", std::nullopt},
  };
  DriveTable table;
  table.set('C', root());
  table.set('D', std::nullopt);
  set_drives(table);
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_path(c.dos), c.host) << c.dos;
  }
}

TEST_F(ResolvePath, UnsetLetterIsTheSystemRoot) {
  put_dir(path("Acad"));
  // The fixture maps only C:; every other letter has the root "/".
  EXPECT_EQ(resolve_path("E:" + path("ACAD")), path("Acad"));
}

}  // namespace
}  // namespace dos
