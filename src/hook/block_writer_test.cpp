#include "hook/block_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "core/fatal_exit.h"
#include "platform/files/path_parts.h"
#include "platform/files/directory.h"
#include "hook/tagging.h"
#include "support/expected_block.h"
#include "support/faulty_os.h"
#include "support/messages.h"
#include "support/scratch_tree.h"

namespace setupkit {

namespace {

class BlockWriter : public ScratchTree {
 protected:
  void SetUp() override {
    ScratchTree::SetUp();
    put_dir(path("ACAD/SUPPORT"));
  }

  // The startup file's bytes, or nullopt when there is none.
  std::optional<std::string> startup_file() const {
    if (!std::filesystem::exists(path("ACAD/ACAD.LSP"))) return std::nullopt;
    return file_bytes(path("ACAD/ACAD.LSP"));
  }

  // The tagging of the held host tree.
  void tag() {
    std::string host_dir;
    dos::fnmerge(&host_dir, location_.drive.c_str(), location_.dir.c_str(), "", "");
    const std::optional<dos::Directory> host = dos::open_directory(host_dir);
    if (!host) fatal_exit(kFileError);
    RunReport report;
    tag_startup_files(location_, *host, &report);
  }

  // The hidden names in the host directory: what a run left beside the
  // startup file.
  std::set<std::string> leftovers() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path("ACAD"))) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".")) names.insert(name);
    }
    return names;
  }

  HostLocation location_{"C", "\\ACAD", "C:\\ACAD\\ACAD.EXE"};
};

TEST_F(BlockWriter, AFailedWriteLeavesTheStartupFileAsItWasAndEndsWithCode5) {
  struct Start {
    const char* name;
    std::optional<std::string> bytes;  // nullopt: the run creates the file
  };
  const Start starts[] = {
      {"ending with )", "(princ)"},
      {"ending with 0x1A", "(princ)\r\n\x1a"},
      {"0x1A in the middle", "(setq a 1)\r\n\x1a(junk)\r\n"},
      {"empty", ""},
      {"none", std::nullopt},
  };
  const struct {
    const char* name;
    void (*fault)(FaultyOs*);  // the first such call fails, once
  } faults[] = {
      {"write", [](FaultyOs* os) { os->fail_write_call = 1; }},
      {"short write",
       [](FaultyOs* os) {
         os->short_write_call = 1;
         os->fail_write_call = 2;
       }},
      {"fsync", [](FaultyOs* os) { os->fail_fsync_call = 1; }},
      {"close", [](FaultyOs* os) { os->fail_close_call = 1; }},
  };
  for (const Start& start : starts) {
    for (const auto& fault : faults) {
      std::filesystem::remove(path("ACAD/ACAD.LSP"));
      if (start.bytes) put_file(path("ACAD/ACAD.LSP"), *start.bytes);
      FaultyOs failing;
      fault.fault(&failing);
      dos::set_os(&failing);
      const int status = exit_status_of([&] { tag(); });
      dos::set_os(nullptr);
      EXPECT_EQ(status, 1) << start.name << ", " << fault.name;
      EXPECT_EQ(row(3), messages::kFileError) << start.name << ", " << fault.name;
      EXPECT_EQ(startup_file(), start.bytes) << start.name << ", " << fault.name;
      EXPECT_EQ(leftovers(), std::set<std::string>{})
          << start.name << ", " << fault.name;
    }
  }
}

// A writer that takes no lock appends to the startup file while the block
// goes in front of its 0x1A: at the first write of the new file, and just
// before the name changes hands (the file it holds open then loses the
// name). Every byte it wrote is in the file afterwards.
TEST_F(BlockWriter, AWriterAppendingMeanwhileKeepsItsBytes) {
  const std::string before = "(setq a 1)\r\n\x1a(junk)\r\n";
  for (const char* moment : {"write", "renameat"}) {
    put_file(path("ACAD/ACAD.LSP"), before);
    const int writer = ::open(path("ACAD/ACAD.LSP").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(writer, 0);
    int appended = 0;
    FaultyOs spy("ACAD.LSP");
    spy.on_call = [&](std::string_view call, std::string_view) {
      if (call == moment && appended++ == 0) {
        ASSERT_EQ(::write(writer, "(late)\r\n", 8), 8);
      }
    };
    dos::set_os(&spy);
    const int status = exit_status_of([&] { tag(); });
    dos::set_os(nullptr);
    ::close(writer);
    EXPECT_EQ(status, -1) << moment;
    EXPECT_EQ(appended > 0, true) << moment;
    EXPECT_EQ(startup_file(), "(setq a 1)\r\n" + kAcadBlock + "\x1a(junk)\r\n(late)\r\n")
        << moment;
  }
}

// The run killed while the block goes in front of a 0x1A: at the first
// write of the new file, at the rename. The startup file is as it was or
// as it is meant to be, and the next run leaves it as a calm run does,
// with nothing beside it.
TEST_F(BlockWriter, ACutDuringTheInsertionLeavesTheFileWholeAndTheNextRunFinishes) {
  const std::string before = "(setq a 1)\r\n\x1a(junk)\r\n";
  const std::string after = "(setq a 1)\r\n" + kAcadBlock + "\x1a(junk)\r\n";
  for (const char* moment : {"write", "renameat"}) {
    put_file(path("ACAD/ACAD.LSP"), before);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      FaultyOs cut("ACAD.LSP");
      cut.on_call = [&](std::string_view call, std::string_view) {
        if (call == moment) raise(SIGKILL);
      };
      dos::set_os(&cut);
      exit_status_of([&] { tag(); });
      _exit(0);
    }
    int wait_status = 0;
    ASSERT_EQ(waitpid(child, &wait_status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(wait_status)) << moment;
    EXPECT_TRUE(startup_file() == before || startup_file() == after) << moment;
    EXPECT_EQ(exit_status_of([&] { tag(); }), -1) << moment;
    EXPECT_EQ(startup_file(), after) << moment;
    EXPECT_EQ(leftovers(), std::set<std::string>{}) << moment;
  }
}

TEST_F(BlockWriter, AFileSizeLimitLeavesTheStartupFileAsItWas) {
  const std::string before = std::string(1000, ';') + "\r\n\x1a";
  put_file(path("ACAD/ACAD.LSP"), before);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Room for a part of the block only; the write beyond it fails.
    signal(SIGXFSZ, SIG_IGN);
    const rlim_t limit = before.size() + 40;
    const rlimit room{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &room) != 0) _exit(2);
    const int status = exit_status_of([&] { tag(); });
    _exit(status == 1 && row(3) == messages::kFileError ? 0 : 1);
  }
  int wait_status = 0;
  ASSERT_EQ(waitpid(child, &wait_status, 0), child);
  ASSERT_TRUE(WIFEXITED(wait_status));
  EXPECT_EQ(WEXITSTATUS(wait_status), 0);
  EXPECT_EQ(startup_file(), before);
}

}  // namespace

}  // namespace setupkit
