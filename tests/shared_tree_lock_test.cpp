// Locks on a shared host tree: one installer at a time, startup files that
// another program holds, and waits that end.
#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/host_location.h"
#include "hook/tagging.h"
#include "host/host_hold.h"
#include "host/verify.h"
#include "install/product.h"
#include "platform/console/console.h"
#include "platform/files/lock_wait.h"
#include "platform/system/failure.h"
#include "reliability_support.h"
#include "screen/screen.h"
#include "support/expected_block.h"
#include "support/faulty_os.h"
#include "support/messages.h"
#include "support/scratch_tree.h"
#include "support/shared_tree.h"
namespace setupkit {
namespace {

namespace fs = std::filesystem;

using reliability::Snapshot;

TEST_F(SharedTree, ASecondInstallerWaitsForTheFirstAndSaysSoOnAFreeRow) {
  constexpr std::string_view kWait =
      "Waiting for another installation on this host to end . . .";
  os_.held_locks = 1;
  std::vector<std::string> rows_while_waiting;
  dos::Cell first_cell;
  int wait_row = 0;
  // The lock that waits: the screen as it is then.
  at_call("flock", "", [&] {
    for (int r = 1; r <= dos::kRows; ++r) {
      rows_while_waiting.push_back(row(r));
      if (row(r).find(kWait) != std::string::npos) wait_row = r;
    }
    if (wait_row > 0) {
      first_cell = screen().at(static_cast<int>(dos::kColumns - kWait.size()) / 2 + 1,
                               wait_row);
    }
  }, 2);
  std::vector<std::string> rows_before;
  EXPECT_EQ(exit_status_of([&] {
              clear_installer_screen();
              draw_title_banner();
              const HeldHost host = verify_host_installation(location_);
              for (int r = 1; r <= dos::kRows; ++r) rows_before.push_back(row(r));
              lock_host_directory(location_, host.directory);
            }),
            -1);
  ASSERT_GT(wait_row, 0) << "no line says that the run waits";
  EXPECT_EQ(rows_before[wait_row - 1], "") << "the line covers text";
  EXPECT_EQ(rows_while_waiting[wait_row - 1].find_first_not_of(' '),
            (dos::kColumns - kWait.size()) / 2);
  EXPECT_EQ(first_cell.fg, 14);
  EXPECT_EQ(first_cell.bg, 1);
  for (int r = 1; r <= dos::kRows; ++r) {
    EXPECT_EQ(row(r), rows_before[r - 1]) << "row " << r << " after the wait";
  }
  EXPECT_EQ(os_.lock_operations,
            (std::vector<int>{LOCK_EX | LOCK_NB, LOCK_EX | LOCK_NB}));
}

// Someone who may only read a startup file can still lock it: the run waits
// for it, as for another installer, and says so instead of hanging mute.
TEST_F(SharedTree, AStartupFileThatAnotherProgramHoldsIsWaitedForAndTheScreenSaysSo) {
  constexpr std::string_view kWait = "Waiting for another program that holds ACAD.LSP locked . . .";
  put_file(path("ACAD/ACAD.LSP"), "(princ)");
  const int held = ::open(path("ACAD/ACAD.LSP").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  std::vector<std::string> rows_while_waiting;
  // The host directory's lock, the startup file's first try, then a try
  // while it waits: the other program lets go then.
  at_call("flock", "", [&] {
    for (int r = 1; r <= dos::kRows; ++r) rows_while_waiting.push_back(row(r));
    ::flock(held, LOCK_UN);
  }, 3);
  EXPECT_EQ(install(), -1);
  ::close(held);
  const auto says_so = [&](const std::string& text) {
    return text.find(kWait) != std::string::npos;
  };
  EXPECT_TRUE(std::any_of(rows_while_waiting.begin(), rows_while_waiting.end(), says_so))
      << "no line says that the run waits";
  for (int r = 1; r <= dos::kRows; ++r) EXPECT_FALSE(says_so(row(r))) << "row " << r << " after the wait";
  EXPECT_EQ(file_bytes(path("ACAD/ACAD.LSP")), "(princ)" + kAcadBlock);
}

// A lock that someone else holds and never lets go: a break or the run's
// limit ends the wait. Before anything is written (the host tree's lock)
// the run ends as a break in the dialog does, code 1; in the tagging with
// code 5, the files tagged so far keeping their blocks. Either way the
// line that names what failed names the held file and who holds it.
TEST_F(SharedTree, AWaitForALockEndsAtABreakOrTheLimit) {
  struct Case {
    const char* name;
    const char* held;  // what the other program locks
    bool by_break;     // else the limit ends it
    int status_row;
    const char* message;
  };
  const Case cases[] = {
      {"the host tree's lock, a break", "ACAD", true, 3, messages::kImproperInput},
      {"the host tree's lock, the limit", "ACAD", false, 3, messages::kImproperInput},
      {"a startup file's lock, a break", "ACAD/SUPPORT/ACAD.LSP", true, 3, messages::kFileError},
      {"a startup file's lock, the limit", "ACAD/SUPPORT/ACAD.LSP", false, 3,
       messages::kFileError},
  };
  const std::string program = [] {
    std::string comm = file_bytes("/proc/self/comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    return comm;
  }();
  const std::string holder = "process " + std::to_string(::getpid()) + " (" + program + ")";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put_file(path("ACAD/ACAD.LSP"), "(host)");
    put_file(path("ACAD/SUPPORT/ACAD.LSP"), "(support)");
    const int held = ::open(path(c.held).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    dos::set_lock_wait_limit(c.by_break ? std::nullopt : std::optional<unsigned>(0));
    std::string detail;
    bool broke = false;
    // Once the line that names the holder is up, the user presses Ctrl-C.
    os_.on_call = [&](std::string_view call, std::string_view) {
      if (call != "flock" || broke) return;
      for (int r = 1; r <= dos::kRows; ++r) {
        if (row(r).find("Held by") != std::string::npos) detail = row(r);
      }
      if (c.by_break && !detail.empty()) {
        broke = true;
        ::raise(SIGINT);
      }
    };
    const Snapshot outside_before = outside();
    EXPECT_EQ(install(), 1);
    EXPECT_EQ(row(c.status_row), c.message);
    EXPECT_EQ(outside(), outside_before);
    if (c.by_break) {
      EXPECT_NE(detail.find("Held by " + holder + "; Ctrl-C ends the run."), std::string::npos)
          << detail;
    }
    ASSERT_NE(dos::last_failure(), nullptr);
    EXPECT_EQ(dos::last_failure()->host_path, fs::canonical(path(c.held)).string());
    EXPECT_EQ(dos::last_failure()->what,
              c.by_break ? "is locked by " + holder + "; the wait for it was broken off with Ctrl-C"
                         : "is still locked by " + holder + " after 0 s of waiting (--lock-wait)");
    if (std::string_view(c.held) == "ACAD") {
      EXPECT_FALSE(fs::exists(path("ACAD/KEYPILOT"))) << "nothing is written";
      EXPECT_EQ(file_bytes(path("ACAD/ACAD.LSP")), "(host)");
    } else {
      EXPECT_EQ(file_bytes(path("ACAD/ACAD.LSP")), "(host)" + kAcadBlock) << "tagged before";
      EXPECT_EQ(file_bytes(path("ACAD/SUPPORT/ACAD.LSP")), "(support)");
    }
    ::close(held);
    os_.on_call = nullptr;
    dos::set_lock_wait_limit(std::nullopt);
    fs::remove_all(path("ACAD/KEYPILOT"));
  }
}

TEST_F(SharedTree, UnderTheLockTheProductDirectoryIsLookedForAgain) {
  // Verified missing; made by the installer that held the lock meanwhile.
  at_call("flock", "", [this] { put_file(path("ACAD/KEYPILOT/KEYPILOT.EXE"), "old"); });
  EXPECT_EQ(install(), -1);
  EXPECT_FALSE(host_.product_dir_present);
  EXPECT_EQ(file_bytes(path("ACAD/KEYPILOT/KEYPILOT.EXE")), "add-on");
  EXPECT_EQ(file_bytes(path("ACAD/KEYPILOT/KEYPILOT.HLP")), "help");
}

TEST_F(SharedTree, AFileSystemWithoutLocksIsWorkedOnWithout) {
  os_.refuse_locks = true;
  put_file(path("ACAD/ACAD.LSP"), "(princ)");
  EXPECT_EQ(install(), -1);
  EXPECT_EQ(file_bytes(path("ACAD/KEYPILOT/KEYPILOT.EXE")), "add-on");
  EXPECT_EQ(file_bytes(path("ACAD/ACAD.LSP")), "(princ)" + kAcadBlock);
}

}  // namespace
}  // namespace setupkit
