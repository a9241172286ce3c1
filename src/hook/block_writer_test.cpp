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
#include "platform/system/failure.h"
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

// Every write, flush and close that the tagging makes fails in turn, the
// ones after the block reached the file included: the run either ends as a
// calm one does, or with code 5, the diagnostic line naming the startup
// file and the file exactly as it was (its length, the 0x1A the block took
// the place of or was put in front of), with nothing left beside it.
TEST_F(BlockWriter, AFailedWriteLeavesTheStartupFileAsItWasAndEndsWithCode5) {
  struct Start {
    const char* name;
    std::optional<std::string> bytes;  // nullopt: the run creates the file
    std::string tagged;                // the file after a calm run
  };
  const Start starts[] = {
      {"ending with )", "(princ)", "(princ)" + kAcadBlock},
      {"ending with 0x1A", "(princ)\r\n\x1a", "(princ)\r\n" + kAcadBlock},
      {"0x1A in the middle", "(setq a 1)\r\n\x1a(junk)\r\n",
       "(setq a 1)\r\n" + kAcadBlock + "\x1a(junk)\r\n"},
      {"empty", "", kAcadBlock},
      {"none", std::nullopt, kAcadBlock},
  };
  const struct {
    const char* name;
    void (*fault)(FaultyOs*, int call);  // that call fails, once
  } faults[] = {
      {"write", [](FaultyOs* os, int call) { os->fail_write_call = call; }},
      {"short write",
       [](FaultyOs* os, int call) {
         os->short_write_call = call;
         os->fail_write_call = call + 1;
       }},
      {"fsync", [](FaultyOs* os, int call) { os->fail_fsync_call = call; }},
      {"close", [](FaultyOs* os, int call) { os->fail_close_call = call; }},
  };
  // More calls of each kind than any tagging of one file makes.
  constexpr int kCalls = 8;
  for (const Start& start : starts) {
    // A failed flush is never taken for success: each flush of a calm run
    // fails the run when it fails.
    std::filesystem::remove(path("ACAD/ACAD.LSP"));
    if (start.bytes) put_file(path("ACAD/ACAD.LSP"), *start.bytes);
    FaultyOs calm;
    dos::set_os(&calm);
    EXPECT_EQ(exit_status_of([&] { tag(); }), -1) << start.name;
    dos::set_os(nullptr);
    for (const auto& fault : faults) {
      int failed = 0;
      for (int call = 1; call <= kCalls; ++call) {
        const std::string which = std::string(start.name) + ", " + fault.name + " " +
                                  std::to_string(call);
        std::filesystem::remove(path("ACAD/ACAD.LSP"));
        if (start.bytes) put_file(path("ACAD/ACAD.LSP"), *start.bytes);
        FaultyOs failing;
        fault.fault(&failing, call);
        dos::set_os(&failing);
        const int status = exit_status_of([&] { tag(); });
        dos::set_os(nullptr);
        EXPECT_EQ(leftovers(), std::set<std::string>{}) << which;
        if (status == -1) {
          EXPECT_EQ(startup_file(), start.tagged) << which;
          continue;
        }
        ++failed;
        EXPECT_EQ(status, 1) << which;
        EXPECT_EQ(row(3), messages::kFileError) << which;
        EXPECT_EQ(startup_file(), start.bytes) << which;
        const dos::Failure* failure = dos::last_failure();
        ASSERT_NE(failure, nullptr) << which;
        EXPECT_EQ(failure->dos_path, "C:\\ACAD\\ACAD.LSP") << which;
        EXPECT_EQ(failure->host_path, path("ACAD/ACAD.LSP")) << which;
      }
      // The first such call is the startup file's: it always fails the run.
      EXPECT_GE(failed, 1) << start.name << ", " << fault.name;
      if (std::string_view(fault.name) == "fsync") {
        EXPECT_EQ(failed, calm.watched_fsyncs()) << start.name;
      }
    }
  }
}

// The block appended to a file whose last byte is a 0x1A (one that a
// writer without a lock put there after the scan) takes the mark's place;
// when a write, flush or close fails, the mark is back and the file as it
// was.
TEST_F(BlockWriter, AFailedAppendOverAFinalMarkPutsTheMarkBack) {
  const std::string before = "(princ)\r\n\x1a";
  const std::string tagged = "(princ)\r\n" + kAcadBlock;
  const StartupBlock block = make_startup_block(location_);
  const struct {
    const char* name;
    void (*fault)(FaultyOs*, int call);
  } faults[] = {
      {"none", [](FaultyOs*, int) {}},
      {"write", [](FaultyOs* os, int call) { os->fail_write_call = call; }},
      {"fsync", [](FaultyOs* os, int call) { os->fail_fsync_call = call; }},
      {"close", [](FaultyOs* os, int call) { os->fail_close_call = call; }},
  };
  for (const auto& fault : faults) {
    for (int call = 1; call <= 2; ++call) {
      const std::string which = std::string(fault.name) + " " + std::to_string(call);
      put_file(path("ACAD/ACAD.LSP"), before);
      FaultyOs failing("ACAD.LSP");
      fault.fault(&failing, call);
      dos::set_os(&failing);
      const std::optional<dos::Directory> host = dos::open_directory("C:\\ACAD\\");
      dos::FilePtr file = host ? dos::fopen_at(*host, "ACAD.LSP", "r+t") : nullptr;
      const bool put = file && append_startup_block(std::move(file), *host, "ACAD.LSP", block);
      dos::set_os(nullptr);
      ASSERT_TRUE(host) << which;
      EXPECT_EQ(startup_file(), put ? tagged : before) << which;
      EXPECT_EQ(put, fault.name == std::string("none") || call == 2) << which;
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

// The block meets the file-size limit part way: appended at the end, and
// put in front of a final 0x1A by way of a new file.
TEST_F(BlockWriter, AFileSizeLimitLeavesTheStartupFileAsItWas) {
  for (const std::string& before :
       {std::string(1000, ';') + "\r\n", std::string(1000, ';') + "\r\n\x1a"}) {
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
    EXPECT_EQ(WEXITSTATUS(wait_status), 0) << before.size();
    EXPECT_EQ(startup_file(), before);
    EXPECT_EQ(leftovers(), std::set<std::string>{});
  }
}

}  // namespace

}  // namespace setupkit
