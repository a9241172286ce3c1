// A host tree that someone else changes while the installer works in it.
//
// Each test runs the installation steps in process and changes the tree at
// one system call (through the test Os), the moment the change hurts most;
// then the run goes on. Whatever lies outside the host directory keeps
// every byte, and the run ends with code 5 or skips what it must not touch.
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

namespace setupkit {
namespace {

namespace fs = std::filesystem;

using reliability::Snapshot;

class SharedTree : public ScratchTree {
 protected:
  void SetUp() override {
    ScratchTree::SetUp();
    for (const char* file : {"ACAD.EXE", "ACAD.OVL", "ACADL.OVL", "ACAD.PGP"}) {
      put_file(path(std::string("ACAD/") + file), "host");
    }
    put_dir(path("ACAD/SUPPORT"));
    put_file(path("DIST/KEYPILOT.HLP"), "help");
    put_file(path("DIST/SETUPKIT.EXE"), "installer");
    put_file(path("DIST/KEYPILOT.EXE"), "add-on");
    put_file(path("OUTSIDE/ACAD.LSP"), "(outside)");
    put_file(path("OUTSIDE/VICTIM"), "victim");
    put_dir(path("OUTSIDE/KEYPILOT"));
    os_.cwd = fs::canonical(root()).string() + "/DIST";
    dos::set_os(&os_);
  }

  // The installation steps of a run, from the verification to the
  // tagging; `before_lock` runs between the verification and the start of
  // the installation phase (the terms page's wait). The exit status, or
  // -1 when the run completed.
  int install(const std::function<void()>& before_lock = {}) {
    return exit_status_of([&] {
      host_ = verify_host_installation(location_);
      if (before_lock) before_lock();
      lock_host_directory(location_, host_.directory);
      RunReport report;
      install_product_files(host_.directory, &report);
      tag_startup_files(location_, host_.directory, &report);
    });
  }

  // The table-driven cases change the tree through these.
 public:
  using ScratchTree::path;

  // Runs `change` at the `nth` call named `call` (and `name`, when given).
  void at_call(std::string_view call, std::string_view name,
               std::function<void()> change, int nth = 1) {
    os_.on_call = [=, count = 0](std::string_view c,
                                 std::string_view n) mutable {
      if (c == call && (name.empty() || n == name) && ++count == nth) change();
    };
  }

  Snapshot outside() const { return reliability::snapshot(path("OUTSIDE")); }

  void link(const std::string& target, const std::string& at) {
    ASSERT_EQ(::symlink(target.c_str(), path(at).c_str()), 0) << at;
  }
  void hard_link(const std::string& target, const std::string& at) {
    ASSERT_EQ(::link(path(target).c_str(), path(at).c_str()), 0) << at;
  }
  void move(const std::string& from, const std::string& to) {
    fs::rename(path(from), path(to));
  }

  FaultyOs os_;

 protected:
  HostLocation location_{"C", "\\ACAD", "C:\\ACAD\\ACAD.EXE"};
  HeldHost host_;  // what the verification of install() held
};

TEST_F(SharedTree, AHostDirectorySwappedAfterTheVerificationEndsWithCode5) {
  struct Case {
    const char* name;
    std::function<void(SharedTree*)> swap;
  };
  const std::vector<Case> cases = {
      {"for a link to another tree",
       [](SharedTree* t) {
         t->move("ACAD", "ACAD.OLD");
         t->link(t->path("OUTSIDE"), "ACAD");
       }},
      {"for another directory",
       [](SharedTree* t) {
         t->move("ACAD", "ACAD.OLD");
         put_dir(t->path("ACAD"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Snapshot swapped;
    EXPECT_EQ(install([&] {
                c.swap(this);
                swapped = reliability::snapshot(root());
              }),
              1);
    EXPECT_EQ(row(3), messages::kFileError);
    ASSERT_NE(dos::last_failure(), nullptr);
    EXPECT_FALSE(dos::last_failure()->what.empty() && dos::last_failure()->error == 0)
        << "the line says why";
    EXPECT_EQ(reliability::snapshot(root()), swapped) << "nothing is written";
    fs::remove(path("ACAD"));
    move("ACAD.OLD", "ACAD");
  }
}

TEST_F(SharedTree, AProductDirectoryThatIsALinkEndsWithCode5) {
  struct Case {
    const char* name;
    std::function<void(SharedTree*)> attack;
  };
  const std::vector<Case> cases = {
      {"there before the run",
       [](SharedTree* t) { t->link(t->path("OUTSIDE/KEYPILOT"), "ACAD/KEYPILOT"); }},
      {"made as the directory is created",
       [](SharedTree* t) {
         t->at_call("mkdirat", "KEYPILOT", [t] {
           t->link(t->path("OUTSIDE/KEYPILOT"), "ACAD/KEYPILOT");
         });
       }},
      {"swapped in once the directory is made",
       [](SharedTree* t) {
         t->at_call("open_beneath", "KEYPILOT", [t] {
           fs::remove(t->path("ACAD/KEYPILOT"));
           t->link(t->path("OUTSIDE/KEYPILOT"), "ACAD/KEYPILOT");
         });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Snapshot before = outside();
    c.attack(this);
    EXPECT_EQ(install(), 1);
    EXPECT_EQ(row(3), messages::kFileError);
    EXPECT_EQ(outside(), before);
    os_.on_call = nullptr;
    fs::remove_all(path("ACAD/KEYPILOT"));
  }
}

TEST_F(SharedTree, AProductFileThatIsALinkEndsWithCode5) {
  const char* cases[][2] = {
      {"hard", "ACAD/KEYPILOT/KEYPILOT.EXE"},
      {"hard", "ACAD/KEYPILOT/KEYPILOT.HLP"},
      {"symbolic", "ACAD/KEYPILOT/KEYPILOT.EXE"},
      {"symbolic", "ACAD/KEYPILOT/KEYPILOT.HLP"},
  };
  for (const auto& [kind, file] : cases) {
    SCOPED_TRACE(std::string(kind) + " " + file);
    put_dir(path("ACAD/KEYPILOT"));
    if (std::string_view(kind) == "hard") {
      hard_link("OUTSIDE/VICTIM", file);
    } else {
      link(path("OUTSIDE/VICTIM"), file);
    }
    const Snapshot before = outside();
    EXPECT_EQ(install(), 1);
    EXPECT_EQ(row(3), messages::kFileError);
    EXPECT_EQ(outside(), before);
    fs::remove_all(path("ACAD/KEYPILOT"));
  }
}

TEST_F(SharedTree, TheWalkNeverLeavesTheHostTree) {
  struct Case {
    const char* name;
    std::function<void(SharedTree*)> attack;
    bool host_file_made;  // the walk found no startup file it may tag
  };
  const std::vector<Case> cases = {
      {"a subdirectory swapped for a link after the listing",
       [](SharedTree* t) {
         put_file(t->path("ACAD/ACAD.LSP"), "(host)");
         t->at_call("open_beneath", "SUPPORT", [t] {
           t->move("ACAD/SUPPORT", "ACAD/SUPPORT.OLD");
           t->link("../OUTSIDE", "ACAD/SUPPORT");
         });
       },
       false},
      {"a subdirectory swapped for a link while it is listed",
       [](SharedTree* t) {
         put_file(t->path("ACAD/ACAD.LSP"), "(host)");
         t->at_call("list", "", [t] {
           t->move("ACAD/SUPPORT", "ACAD/SUPPORT.OLD");
           t->link("../OUTSIDE", "ACAD/SUPPORT");
         }, 2);
       },
       false},
      {"a directory whose name reads as a path above the host directory",
       [](SharedTree* t) {
         put_file(t->path("ACAD/X\\..\\..\\OUTSIDE/ACAD.LSP"), "(odd)");
       },
       true},
      {"a startup file that is a hard link to one outside",
       [](SharedTree* t) { t->hard_link("OUTSIDE/ACAD.LSP", "ACAD/SUPPORT/ACAD.LSP"); },
       true},
      {"a startup file swapped for a hard link after the listing",
       [](SharedTree* t) {
         put_file(t->path("ACAD/SUPPORT/ACAD.LSP"), "(support)");
         t->at_call("openat", "ACAD.LSP", [t] {
           fs::remove(t->path("ACAD/SUPPORT/ACAD.LSP"));
           t->hard_link("OUTSIDE/ACAD.LSP", "ACAD/SUPPORT/ACAD.LSP");
         });
       },
       true},
      {"a startup file swapped for a link after the listing",
       [](SharedTree* t) {
         put_file(t->path("ACAD/SUPPORT/ACAD.LSP"), "(support)");
         t->at_call("openat", "ACAD.LSP", [t] {
           fs::remove(t->path("ACAD/SUPPORT/ACAD.LSP"));
           t->link(t->path("OUTSIDE/ACAD.LSP"), "ACAD/SUPPORT/ACAD.LSP");
         });
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Snapshot before = outside();
    c.attack(this);
    EXPECT_EQ(install(), -1);
    EXPECT_EQ(outside(), before);
    if (c.host_file_made) {
      EXPECT_EQ(file_bytes(path("ACAD/ACAD.LSP")), kAcadBlock);
    } else {
      EXPECT_EQ(file_bytes(path("ACAD/ACAD.LSP")), "(host)" + kAcadBlock);
    }
    os_.on_call = nullptr;
    fs::remove_all(path("ACAD"));
    for (const char* file : {"ACAD.EXE", "ACAD.OVL", "ACADL.OVL", "ACAD.PGP"}) {
      put_file(path(std::string("ACAD/") + file), "host");
    }
    put_dir(path("ACAD/SUPPORT"));
  }
}

TEST_F(SharedTree, AStartupFileReplacedAfterItsOpenGetsNoSecondBlock) {
  put_file(path("ACAD/ACAD.LSP"), "(princ)");
  // The second lock is the startup file's, taken right after its open:
  // someone puts a tagged copy in its place, as an editor saves.
  at_call("flock", "", [this] {
    put_file(path("ACAD/ACAD.NEW"), reliability::tagged("(princ)"));
    move("ACAD/ACAD.NEW", "ACAD/ACAD.LSP");
  }, 2);
  EXPECT_EQ(install(), -1);
  EXPECT_EQ(file_bytes(path("ACAD/ACAD.LSP")), reliability::tagged("(princ)"));
}

TEST_F(SharedTree, ALineAppendedByAWriterWithoutALockJustBeforeTheBlockIsKept) {
  put_file(path("ACAD/ACAD.LSP"), "(princ)");
  os_.watch = "/ACAD.LSP";
  // The block's write: another process appends a line first, as a shell's
  // >> does, taking no lock.
  at_call("write", "", [this] {
    const int fd = ::open(path("ACAD/ACAD.LSP").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "(line)", 6), 6);
    ::close(fd);
  });
  EXPECT_EQ(install(), -1);
  EXPECT_EQ(file_bytes(path("ACAD/ACAD.LSP")), "(princ)(line)" + kAcadBlock);
}

// Cut short by someone else between the read of its length and the look at
// its last byte: code 5, and the line says what happened to it.
TEST_F(SharedTree, AStartupFileTruncatedUnderTheRunEndsWithCode5AndSaysWhy) {
  put_file(path("ACAD/ACAD.LSP"), "(princ)");
  os_.watch = "/ACAD.LSP";
  // The read of the last byte, at offset 6, by the block's placement.
  at_call("read", "6", [this] { fs::resize_file(path("ACAD/ACAD.LSP"), 0); });
  EXPECT_EQ(install(), 1);
  EXPECT_EQ(row(3), messages::kFileError);
  ASSERT_NE(dos::last_failure(), nullptr);
  EXPECT_EQ(dos::last_failure()->dos_path, "C:\\ACAD\\ACAD.LSP");
  EXPECT_EQ(dos::last_failure()->what, "changed in length while the installer worked on it");
}

TEST_F(SharedTree, AStartupFileMadeByAnotherJustBeforeTheCreateIsTaggedNotEmptied) {
  at_call("openat", "ACAD.LSP", [this] { put_file(path("ACAD/ACAD.LSP"), "(other)"); });
  EXPECT_EQ(install(), -1);
  EXPECT_EQ(file_bytes(path("ACAD/ACAD.LSP")), "(other)" + kAcadBlock);
}

TEST_F(SharedTree, NoDeviceOrFifoIsEverOpened) {
  FaultyOs watching;
  watching.cwd = os_.cwd;
  dos::set_os(&watching);
  ASSERT_EQ(::mkfifo(path("ACAD/SUPPORT/ACAD.LSP").c_str(), 0666), 0);
  link("/dev/null", "ACAD/ACAD.LSP");
  EXPECT_EQ(install(), 1);
  EXPECT_EQ(row(3), messages::kFileError) << "a link is never read";
  EXPECT_EQ(watching.special_opens, std::vector<std::string>{});
}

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

TEST_F(SharedTree, WhatACopyCutShortLeftIsRemovedByTheNextRun) {
  put_file(path("ACAD/KEYPILOT/.~setupkit.KEYPILOT.EXE.0"), "part of a copy");
  put_file(path("ACAD/KEYPILOT/KEYPILOT.EXE"), "old");
  EXPECT_EQ(install(), -1);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path("ACAD/KEYPILOT"))) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"KEYPILOT.EXE", "KEYPILOT.HLP", "STARTUP.LST"}));
  EXPECT_EQ(file_bytes(path("ACAD/KEYPILOT/KEYPILOT.EXE")), "add-on");
}

// A distribution file swapped for a link to someone else's file just as the
// copy opens it: the link is never read.
TEST_F(SharedTree, ADistributionFileSwappedForALinkAtItsOpenIsNeverRead) {
  at_call("openat", "KEYPILOT.HLP", [this] {
    fs::remove(path("DIST/KEYPILOT.HLP"));
    link(path("OUTSIDE/VICTIM"), "DIST/KEYPILOT.HLP");
  });
  EXPECT_EQ(install(), 1);
  EXPECT_EQ(row(3), messages::kFileError);
  EXPECT_FALSE(fs::exists(path("ACAD/KEYPILOT/KEYPILOT.HLP")));
  for (const auto& entry : fs::directory_iterator(path("ACAD/KEYPILOT"))) {
    EXPECT_NE(file_bytes(entry.path().string()), "victim") << entry.path();
  }
}

// Someone who may write the product directory makes the names of the new
// files before the run, or just as it creates one: the run takes others.
TEST_F(SharedTree, NewFileNamesCannotBeTakenInAdvance) {
  for (int n = 0; n < 100; ++n) {
    for (const char* file : {"KEYPILOT.HLP", "KEYPILOT.EXE"}) {
      put_dir(path("ACAD/KEYPILOT/.~setupkit." + std::string(file) + "." + std::to_string(n)));
    }
  }
  std::vector<std::string> taken;
  os_.on_call = [&](std::string_view call, std::string_view name) {
    if (call == "openat" && name.starts_with(".~setupkit.KEYPILOT.EXE.") && taken.empty()) {
      taken.emplace_back(name);
      put_dir(path("ACAD/KEYPILOT/" + taken.back()));
    }
  };
  EXPECT_EQ(install(), -1);
  EXPECT_EQ(file_bytes(path("ACAD/KEYPILOT/KEYPILOT.EXE")), "add-on");
  EXPECT_EQ(file_bytes(path("ACAD/KEYPILOT/KEYPILOT.HLP")), "help");
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_TRUE(fs::is_directory(path("ACAD/KEYPILOT/" + taken[0]))) << "someone else's, left";
}

// A repeated installation: neither product file takes its new bytes until
// both new files are whole, so a cut leaves the old pair or the new one.
TEST_F(SharedTree, BothProductFilesTakeTheirNamesOnlyOnceBothAreWhole) {
  put_file(path("ACAD/KEYPILOT/KEYPILOT.HLP"), "old help");
  put_file(path("ACAD/KEYPILOT/KEYPILOT.EXE"), "old add-on");
  std::vector<std::string> at_first_rename;
  at_call("renameat", "", [&] {
    for (const auto& entry : fs::directory_iterator(path("ACAD/KEYPILOT"))) {
      at_first_rename.push_back(file_bytes(entry.path().string()));
    }
    std::sort(at_first_rename.begin(), at_first_rename.end());
  });
  EXPECT_EQ(install(), -1);
  EXPECT_EQ(at_first_rename,
            (std::vector<std::string>{"add-on", "help", "old add-on", "old help"}));
  EXPECT_EQ(file_bytes(path("ACAD/KEYPILOT/KEYPILOT.EXE")), "add-on");
  EXPECT_EQ(file_bytes(path("ACAD/KEYPILOT/KEYPILOT.HLP")), "help");
}

// Without /proc a startup file is opened by its name a second time, after
// the look at its type: whatever takes the name in between is never read
// through a link, and one that is no regular file is closed unread and
// skipped, as the look would have skipped it.
TEST_F(SharedTree, WithoutProcAStartupFileSwappedBeforeItsOpenIsSkipped) {
  struct Case {
    const char* name;
    std::function<void(SharedTree*)> swap;
  };
  const std::vector<Case> cases = {
      {"for a FIFO",
       [](SharedTree* t) { ASSERT_EQ(::mkfifo(t->path("ACAD/SUPPORT/ACAD.LSP").c_str(), 0666), 0); }},
      {"for a link to a file outside",
       [](SharedTree* t) { t->link(t->path("OUTSIDE/ACAD.LSP"), "ACAD/SUPPORT/ACAD.LSP"); }},
      {"for a link to a device", [](SharedTree* t) { t->link("/dev/null", "ACAD/SUPPORT/ACAD.LSP"); }},
  };
  os_.no_proc = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put_file(path("ACAD/ACAD.LSP"), "(host)");
    put_file(path("ACAD/SUPPORT/ACAD.LSP"), "(support)");
    const Snapshot before = outside();
    // SUPPORT\ACAD.LSP's open by its name, right after the look at it (the
    // host directory's file took the first two).
    bool swapped = false;
    at_call("openat", "ACAD.LSP", [&] {
      fs::remove(path("ACAD/SUPPORT/ACAD.LSP"));
      c.swap(this);
      swapped = true;
    }, 4);
    EXPECT_EQ(install(), -1);
    EXPECT_TRUE(swapped);
    EXPECT_EQ(outside(), before);
    EXPECT_EQ(file_bytes(path("ACAD/ACAD.LSP")), "(host)" + kAcadBlock);
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(path("ACAD/SUPPORT/ACAD.LSP"))));
    os_.on_call = nullptr;
    fs::remove(path("ACAD/SUPPORT/ACAD.LSP"));
    fs::remove_all(path("ACAD/KEYPILOT"));
  }
}

// The working directory moved away and another put at its path, just as
// the run opens it by that path: its files are never copied.
TEST_F(SharedTree, AWorkingDirectoryReplacedAtItsPathIsCode4) {
  put_files({{"OTHER/KEYPILOT.HLP", "other help"},
             {"OTHER/SETUPKIT.EXE", "installer"},
             {"OTHER/KEYPILOT.EXE", "other add-on"}});
  const std::string moved = fs::canonical(root()).string() + "/DIST.OLD";
  at_call("open_beneath", "DIST", [&] {
    move("DIST", "DIST.OLD");
    move("OTHER", "DIST");
    os_.cwd = moved;
  });
  EXPECT_EQ(install(), 1);
  EXPECT_EQ(row(3), messages::kSourceNotFound);
  EXPECT_FALSE(fs::exists(path("ACAD/KEYPILOT/KEYPILOT.EXE")));
}

TEST_F(SharedTree, AWorkingDirectoryWhoseNameIsNoDosNameIsCode4) {
  put_files({{"DI\\ST/KEYPILOT.HLP", "other help"},
             {"DI\\ST/SETUPKIT.EXE", "installer"},
             {"DI\\ST/KEYPILOT.EXE", "other add-on"},
             {"DI/ST/KEYPILOT.HLP", "wrong help"},
             {"DI/ST/SETUPKIT.EXE", "installer"},
             {"DI/ST/KEYPILOT.EXE", "wrong add-on"}});
  os_.cwd = fs::canonical(root()).string() + "/DI\\ST";
  EXPECT_EQ(install(), 1);
  EXPECT_EQ(row(3), messages::kSourceNotFound);
  EXPECT_FALSE(fs::exists(path("ACAD/KEYPILOT")));
}

}  // namespace
}  // namespace setupkit
