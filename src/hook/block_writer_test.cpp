#include "hook/block_writer.h"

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
#include <string_view>

#include "core/fatal_exit.h"
#include "hook/tagging.h"
#include "platform/files/directory.h"
#include "platform/files/path_parts.h"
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

  // Tags the startup files of the host directory, held as the
  // verification holds it: the exit status, or -1.
  int tag_in_host() {
    return exit_status_of([&] {
      std::string dir;
      dos::fnmerge(&dir, location_.drive.c_str(), location_.dir.c_str(), "", "");
      const std::optional<dos::Directory> host = dos::open_directory(dir);
      if (!host) fatal_exit(kFileError);
      tag_startup_files(location_, *host);
    });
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
      const int status = tag_in_host();
      dos::set_os(nullptr);
      EXPECT_EQ(status, 1) << start.name << ", " << fault.name;
      EXPECT_EQ(row(3), messages::kFileError) << start.name << ", " << fault.name;
      const std::string what = std::string(start.name) + ", " + fault.name;
      if (std::string_view(fault.name) == "close" && start.bytes) {
        // The block reached storage (fsync) before the close failed: the
        // file is as it was or tagged whole, never with part of a block.
        std::string tagged = *start.bytes;
        if (tagged.ends_with('\x1a')) tagged.pop_back();
        tagged += kAcadBlock;
        EXPECT_TRUE(startup_file() == start.bytes || startup_file() == tagged) << what;
        continue;
      }
      EXPECT_EQ(startup_file(), start.bytes) << what;
    }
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
    const int status = tag_in_host();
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
