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
#include "support/shared_tree.h"

namespace setupkit {
namespace {

namespace fs = std::filesystem;

using reliability::Snapshot;

// Appends `line` to `file` as a shell's >> does, taking no lock.
void append_without_lock(const std::string& file, const std::string& line) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  ::close(fd);
}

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
  at_call("write", "", [this] { append_without_lock(path("ACAD/ACAD.LSP"), "(line)"); });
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

// A final 0x1A that the block replaces, and a line that a writer without a
// lock appends once the file has been read, just as the block is written:
// the line is kept, after the mark, which then no longer ends the file and
// stays, the block in front of it.
TEST_F(SharedTree, ALineAppendedWithoutALockAfterAFinalEofMarkIsKept) {
  put_file(path("ACAD/ACAD.LSP"), "(princ)\x1a");
  os_.watch = "/ACAD.LSP";
  at_call("write", "", [this] { append_without_lock(path("ACAD/ACAD.LSP"), "(line)"); });
  EXPECT_EQ(install(), -1);
  EXPECT_EQ(file_bytes(path("ACAD/ACAD.LSP")), "(princ)" + kAcadBlock + "\x1a(line)");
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
