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

#include "hook/tagging.h"
#include "platform/os.h"
#include "support/platform_fixture.h"

namespace setupkit {

namespace {

constexpr char kCode5Line[] =
    "  Unable To Open/Read/Write Appropriate File.  Exiting . . .";

enum class Fault { kWrite, kShortWrite, kFsync, kClose };

// Fails the first write, fsync or close of a file written to, once; every
// later call, the put-back's included, goes through.
class FailsOnce : public dos::Os {
 public:
  explicit FailsOnce(Fault fault) : fault_(fault) {}

  ssize_t write(int fd, const void* buf, size_t n) override {
    written_.insert(fd);
    if (fired_) return dos::Os::write(fd, buf, n);
    if (fault_ == Fault::kShortWrite && !short_written_) {
      short_written_ = true;
      return dos::Os::write(fd, buf, n < 10 ? n : 10);
    }
    if (fault_ == Fault::kWrite || fault_ == Fault::kShortWrite) {
      return fail(ENOSPC);
    }
    return dos::Os::write(fd, buf, n);
  }
  int fsync(int fd) override {
    if (!fired_ && fault_ == Fault::kFsync) return fail(EIO);
    return dos::Os::fsync(fd);
  }
  int close(int fd) override {
    const int result = dos::Os::close(fd);
    if (!fired_ && fault_ == Fault::kClose && written_.erase(fd) == 1) {
      return fail(EIO);
    }
    return result;
  }

 private:
  int fail(int error) {
    fired_ = true;
    errno = error;
    return -1;
  }

  Fault fault_;
  bool fired_ = false;
  bool short_written_ = false;
  std::set<int> written_;
};

class BlockWriter : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    put_dir(path("ACAD/SUPPORT"));
  }

  // The startup file's bytes, or nullopt when there is none.
  std::optional<std::string> startup_file() const {
    if (!std::filesystem::exists(path("ACAD/ACAD.LSP"))) return std::nullopt;
    return file_bytes(path("ACAD/ACAD.LSP"));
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
    Fault fault;
  } faults[] = {
      {"write", Fault::kWrite},
      {"short write", Fault::kShortWrite},
      {"fsync", Fault::kFsync},
      {"close", Fault::kClose},
  };
  for (const Start& start : starts) {
    for (const auto& fault : faults) {
      std::filesystem::remove(path("ACAD/ACAD.LSP"));
      if (start.bytes) put_file(path("ACAD/ACAD.LSP"), *start.bytes);
      FailsOnce failing(fault.fault);
      dos::set_os(&failing);
      const int status = exit_status_of([&] { tag_startup_files(location_); });
      dos::set_os(nullptr);
      EXPECT_EQ(status, 1) << start.name << ", " << fault.name;
      EXPECT_EQ(row(3), kCode5Line) << start.name << ", " << fault.name;
      EXPECT_EQ(startup_file(), start.bytes) << start.name << ", " << fault.name;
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
    const int status = exit_status_of([&] { tag_startup_files(location_); });
    _exit(status == 1 && row(3) == kCode5Line ? 0 : 1);
  }
  int wait_status = 0;
  ASSERT_EQ(waitpid(child, &wait_status, 0), child);
  ASSERT_TRUE(WIFEXITED(wait_status));
  EXPECT_EQ(WEXITSTATUS(wait_status), 0);
  EXPECT_EQ(startup_file(), before);
}

}  // namespace

}  // namespace setupkit
