// Startup files that the tagging never reads or never blocks on: no plain
// file, larger than a FAT file, holes; and the record of each change.
#include "hook/tagging.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <optional>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/fatal_exit.h"
#include "platform/files/directory.h"
#include "platform/files/path_parts.h"
#include "platform/system/failure.h"
#include "support/expected_block.h"
#include "support/faulty_os.h"
#include "support/messages.h"
#include "support/scratch_tree.h"
#include "support/tagging_fixture.h"

namespace setupkit {

namespace {

// The host directory's ACAD.LSP when the walk found no other: a link, a
// special file or a hard-linked file is never opened, and the run ends the
// same way whatever it leads to, so its target's bytes can tell nothing.
TEST_F(Tagging, AStartupFileInTheHostDirectoryThatIsNoPlainFileIsNeverRead) {
  struct Case {
    const char* name;
    std::function<void(Tagging*)> make;
    const char* reason;
  };
  const auto link_to = [](const char* target) {
    return [target](Tagging* t) {
      ASSERT_EQ(symlink(t->path(target).c_str(), t->path("ACAD/ACAD.LSP").c_str()), 0);
    };
  };
  const char* kLink = "is a link, which the installer never reads";
  const std::vector<Case> cases = {
      {"a link to a tagged file", link_to("TAGGED.LSP"), kLink},
      {"a link to an untagged file", link_to("PLAIN.LSP"), kLink},
      {"a link to a directory", link_to("ACAD/SUPPORT"), kLink},
      {"a link to nothing", link_to("MISSING.LSP"), kLink},
      {"a link to a FIFO", link_to("PIPE"), kLink},
      {"a FIFO",
       [](Tagging* t) { ASSERT_EQ(mkfifo(t->path("ACAD/ACAD.LSP").c_str(), 0666), 0); },
       "is not a regular file, which the installer never opens"},
      {"a hard link to a tagged file",
       [](Tagging* t) {
         ASSERT_EQ(link(t->path("TAGGED.LSP").c_str(), t->path("ACAD/ACAD.LSP").c_str()), 0);
       },
       "has more than one link, which the installer never reads"},
  };
  put_file(path("TAGGED.LSP"), "(tagged)" + kAcadBlock);
  put_file(path("PLAIN.LSP"), "(plain)");
  ASSERT_EQ(mkfifo(path("PIPE").c_str(), 0666), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultyOs watching;
    dos::set_os(&watching);
    c.make(this);
    const auto before = files();
    EXPECT_EQ(run_fix_lsp(), 1);
    EXPECT_EQ(row(3), messages::kFileError);
    ASSERT_NE(dos::last_failure(), nullptr);
    EXPECT_EQ(dos::last_failure()->dos_path, "C:\\ACAD\\ACAD.LSP");
    EXPECT_EQ(dos::last_failure()->what, c.reason);
    EXPECT_EQ(files(), before) << "nothing written";
    EXPECT_EQ(watching.special_opens, std::vector<std::string>{});
    dos::set_os(nullptr);
    std::filesystem::remove(path("ACAD/ACAD.LSP"));
  }
}

// A startup file larger than a FAT file can be is none that DOS could
// have: it is not read, and it is named as not tagged; the one of the host
// directory, when there is no other, ends the run before anything is
// written. The sizes are sparse files': they take no room.
TEST_F(Tagging, AStartupFileLargerThanAFatFileIsNotRead) {
  constexpr std::uintmax_t kFourGiB = std::uintmax_t{1} << 32;
  put_file(path("ACAD/SUPPORT/ACAD.LSP"), "(princ)");
  std::filesystem::resize_file(path("ACAD/SUPPORT/ACAD.LSP"), kFourGiB);
  FaultyOs watching("/ACAD.LSP");
  watching.record_calls = true;
  dos::set_os(&watching);
  EXPECT_EQ(run_fix_lsp(), -1);
  dos::set_os(nullptr);
  EXPECT_EQ(std::filesystem::file_size(path("ACAD/SUPPORT/ACAD.LSP")), kFourGiB);
  EXPECT_EQ(watching.reads.size(), 0u) << "not read";
  EXPECT_EQ(file_bytes(path("ACAD/ACAD.LSP")), kAcadBlock) << "DOS sees no startup file";
  bool named = false;
  for (const FileRecord& record : report_.files) {
    named = named || (record.dos == "C:\\ACAD\\SUPPORT\\ACAD.LSP" &&
                      record.result == FileResult::kNotTagged &&
                      record.reason.find("larger than a FAT file") != std::string::npos);
  }
  EXPECT_TRUE(named) << "named as not tagged, with why";

  std::filesystem::remove(path("ACAD/SUPPORT/ACAD.LSP"));
  put_file(path("ACAD/ACAD.LSP"), "(princ)");
  std::filesystem::resize_file(path("ACAD/ACAD.LSP"), kFourGiB);
  EXPECT_EQ(run_fix_lsp(), 1);
  EXPECT_EQ(row(3), messages::kFileError);
  EXPECT_EQ(std::filesystem::file_size(path("ACAD/ACAD.LSP")), kFourGiB);
}

// The holes of a sparse startup file hold no marker: they are passed
// without being read, and the block still follows the file's last byte.
TEST_F(Tagging, TheHolesOfASparseStartupFileAreNotRead) {
  constexpr off_t kHole = off_t{1} << 30;
  {
    const int fd = ::open(path("ACAD/ACAD.LSP").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "(princ)", 7), 7);
    ASSERT_EQ(::pwrite(fd, "\r\n", 2, 7 + kHole), 2);
    const off_t hole = ::lseek(fd, 0, SEEK_HOLE);
    ::close(fd);
    if (hole >= 7 + kHole) GTEST_SKIP() << "this file system tells no holes";
  }
  FaultyOs watching("/ACAD.LSP");
  watching.record_calls = true;
  dos::set_os(&watching);
  EXPECT_EQ(run_fix_lsp(), -1);
  dos::set_os(nullptr);
  // Reading the gigabyte would take 8192 reads of 128 KiB.
  EXPECT_LT(watching.reads.size(), 16u);
  EXPECT_EQ(std::filesystem::file_size(path("ACAD/ACAD.LSP")),
            static_cast<std::uintmax_t>(9 + kHole) + kAcadBlock.size());
  const int fd = ::open(path("ACAD/ACAD.LSP").c_str(), O_RDONLY | O_CLOEXEC);
  std::string tail(kAcadBlock.size() + 2, '\0');
  ASSERT_EQ(::pread(fd, tail.data(), tail.size(), 7 + kHole),
            static_cast<ssize_t>(tail.size()));
  ::close(fd);
  EXPECT_EQ(tail, "\r\n" + kAcadBlock);
}

TEST_F(Tagging, AStartupFileThatIsNoRegularFileNeverBlocksTheRun) {
  ASSERT_EQ(mkfifo(path("ACAD/SUPPORT/ACAD.LSP").c_str(), 0666), 0);
  EXPECT_EQ(run_fix_lsp(), -1);
  EXPECT_EQ(file_bytes(path("ACAD/ACAD.LSP")), kAcadBlock);

  std::filesystem::remove(path("ACAD/ACAD.LSP"));
  ASSERT_EQ(mkfifo(path("ACAD/ACAD.LSP").c_str(), 0666), 0);
  EXPECT_EQ(run_fix_lsp(), 1);
  EXPECT_EQ(row(3), messages::kFileError);
}

TEST_F(Tagging, NotesEachChangeInTheProductDirectorysRecord) {
  put_dir(path("ACAD/KEYPILOT"));
  put_files({{"ACAD/ACAD.LSP", "(a)\x1a"},
             {"ACAD/SUPPORT/ACAD.LSP", "(b)"},
             {"ACAD/SUPPORT/R12/acad.lsp", "(tagged)" + kAcadBlock}});
  EXPECT_EQ(run_fix_lsp(), -1);
  EXPECT_EQ(file_bytes(path("ACAD/KEYPILOT/STARTUP.LST")),
            record_text({{.length_before = 4, .ended_in_eof_mark = true, .path = "ACAD.LSP"},
                         {.length_before = 3, .path = "SUPPORT\\ACAD.LSP"}}));

  // A tree without a startup file: the one made is noted as made.
  for (const char* file : {"ACAD/ACAD.LSP", "ACAD/SUPPORT/ACAD.LSP", "ACAD/SUPPORT/R12/acad.lsp",
                           "ACAD/KEYPILOT/STARTUP.LST"}) {
    std::filesystem::remove(path(file));
  }
  EXPECT_EQ(run_fix_lsp(), -1);
  EXPECT_EQ(file_bytes(path("ACAD/KEYPILOT/STARTUP.LST")),
            record_text({{.created = true, .path = "ACAD.LSP"}}));
  // Without a product directory there is no record, and no failure.
  std::filesystem::remove_all(path("ACAD/KEYPILOT"));
  std::filesystem::remove(path("ACAD/ACAD.LSP"));
  EXPECT_EQ(run_fix_lsp(), -1);
  EXPECT_EQ(file_bytes(path("ACAD/ACAD.LSP")), kAcadBlock);
}

}  // namespace

}  // namespace setupkit
