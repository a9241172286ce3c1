// Holding an image: its lock, the refusal of an image another process has
// open, a path that comes to name another file, leftovers of cut runs.
#include "platform/images/held_image.h"

#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/lock_wait.h"
#include "support/faulty_os.h"
#include "support/image_opener.h"
#include "support/scratch_tree.h"

namespace dos {
namespace {

namespace fs = std::filesystem;

class HeldImageTest : public ScratchTree {
 protected:
  void SetUp() override {
    ScratchTree::SetUp();
    image_ = path("hdd.img");
    put_file(image_, "image bytes");
    set_lock_wait_limit(0u);
  }

  void TearDown() override {
    set_os(nullptr);
    set_lock_wait_limit(std::nullopt);
    ScratchTree::TearDown();
  }
  std::optional<HeldImage> hold(bool writing, ImageHoldResult* result) {
    return HeldImage::hold(image_, writing, result);
  }

  std::string image_;
};

ino_t inode_of(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

ino_t inode_of(int fd) {
  struct stat st;
  EXPECT_EQ(::fstat(fd, &st), 0);
  return st.st_ino;
}

// Writers exclude each other and every look; looks share the image.
TEST_F(HeldImageTest, ExclusiveForWritingSharedForLooks) {
  struct Case {
    bool first_writes, second_writes, second_held;
  };
  for (const Case& c : std::vector<Case>{{true, true, false},
                                         {true, false, false},
                                         {false, true, false},
                                         {false, false, true}}) {
    SCOPED_TRACE(std::to_string(c.first_writes) + std::to_string(c.second_writes));
    ImageHoldResult first_result, second_result;
    std::optional<HeldImage> first = hold(c.first_writes, &first_result);
    ASSERT_TRUE(first) << first_result.why;
    EXPECT_EQ(first_result.status, ImageHoldStatus::kHeld);
    EXPECT_EQ(first->name(), "hdd.img");
    EXPECT_EQ(first->folder().host_path(), root());
    EXPECT_EQ(inode_of(first->fd()), inode_of(image_));
    const std::optional<HeldImage> second = hold(c.second_writes, &second_result);
    EXPECT_EQ(second.has_value(), c.second_held);
    if (!c.second_held) {
      EXPECT_EQ(second_result.status, ImageHoldStatus::kBusy);
      EXPECT_EQ(second_result.why, "still locked by process " + std::to_string(::getpid()) +
                                       " (" + process_name(::getpid()) +
                                       ") after 0 s of waiting (--lock-wait)");
    }
  }
}

// Without a waiter of its own the hold waits until a break (Ctrl-C) or
// the run's limit ends the wait.
TEST_F(HeldImageTest, BreakOrLimitEndsTheWait) {
  // The Os outlives the held image, whose release goes through it.
  FaultyOs os;
  ImageHoldResult result;
  const std::optional<HeldImage> first = hold(true, &result);
  ASSERT_TRUE(first);
  const std::string holder =
      "process " + std::to_string(::getpid()) + " (" + process_name(::getpid()) + ")";
  int flocks = 0;
  os.on_call = [&](std::string_view call, std::string_view) {
    if (call == "flock" && ++flocks == 5) ::raise(SIGINT);
  };
  set_os(&os);
  set_lock_wait_limit(std::nullopt);
  EXPECT_FALSE(hold(false, &result));
  EXPECT_EQ(result.status, ImageHoldStatus::kBusy);
  EXPECT_EQ(result.why, "locked by " + holder + "; the wait for it was broken off with Ctrl-C");
  EXPECT_GE(flocks, 5);
  os.on_call = nullptr;
  set_lock_wait_limit(1u);
  EXPECT_FALSE(hold(false, &result));
  EXPECT_EQ(result.why, "still locked by " + holder + " after 1 s of waiting (--lock-wait)");
}

// A wait ends when the holder lets the lock go, and the waiter, which kept
// the image closed meanwhile, then holds it.
TEST_F(HeldImageTest, WaitEndsWhenTheLockIsLetGo) {
  ImageHoldResult result;
  std::optional<HeldImage> first = hold(true, &result);
  ASSERT_TRUE(first);
  int tries = 0;
  const ImageLockWait wait = [&](const std::function<LockResult()>& try_take,
                                 const std::string& holder, std::string*) {
    EXPECT_NE(holder.find("process " + std::to_string(::getpid())), std::string::npos);
    while (try_take() == LockResult::kHeld) {
      if (++tries == 3) first.reset();
    }
    return true;
  };
  const std::optional<HeldImage> second = HeldImage::hold(image_, true, &result, wait);
  ASSERT_TRUE(second) << result.why;
  EXPECT_EQ(tries, 3);
  const ImageLockWait refuse = [](const std::function<LockResult()>& try_take,
                                  const std::string&, std::string* why) {
    EXPECT_EQ(try_take(), LockResult::kHeld);
    *why = "given up";
    return false;
  };
  EXPECT_FALSE(HeldImage::hold(image_, false, &result, refuse));
  EXPECT_EQ(result.status, ImageHoldStatus::kBusy);
  EXPECT_EQ(result.why, "given up");
}

// An image another process has open is refused for writing and for looks,
// naming the process; one that only names it (O_PATH) is not.
TEST_F(HeldImageTest, ImageOpenElsewhereIsRefusedNamingTheProcess) {
  for (const int flags : {O_RDWR, O_RDONLY}) {
    const harness::ImageOpener emulator(image_, flags);
    for (const bool writing : {true, false}) {
      ImageHoldResult result;
      EXPECT_FALSE(hold(writing, &result));
      EXPECT_EQ(result.status, ImageHoldStatus::kBusy);
      EXPECT_EQ(result.why, "emulator (pid " + std::to_string(emulator.pid()) + ") has it open");
    }
  }
  const harness::ImageOpener naming(image_, O_PATH);
  ImageHoldResult result;
  EXPECT_TRUE(hold(true, &result)) << result.why;
}

// A file put in the image's place just as the lock is taken is not the one
// held: the hold starts again and holds what the path names now.
TEST_F(HeldImageTest, PathSwappedUnderTheLockIsHeldAnew) {
  put_file(path("other.img"), "other bytes");
  FaultyOs os;
  int flocks = 0;
  os.on_call = [&](std::string_view call, std::string_view) {
    if (call == "flock" && ++flocks == 1) {
      fs::rename(path("other.img"), image_);
    }
  };
  set_os(&os);
  ImageHoldResult result;
  const std::optional<HeldImage> held = hold(true, &result);
  set_os(nullptr);
  ASSERT_TRUE(held) << result.why;
  EXPECT_GE(flocks, 2);
  EXPECT_EQ(inode_of(held->fd()), inode_of(image_));
  EXPECT_EQ(file_bytes(image_), "other bytes");
}

// A run that waits while another puts a new image in place holds the new
// image once the other lets it go: when it opened the new one while the
// other still held it, and when it had opened the old one and locked it
// just as the other went.
TEST_F(HeldImageTest, WaiterHoldsTheNewImageThatTheOtherPutInPlace) {
  struct Case {
    const char* name;
    std::string_view place_at;
    int place_number;
    int let_go_at_flock;
  };
  for (const Case& c : std::vector<Case>{{"the new one opened while held", "openat", 2, 3},
                                         {"the old one locked as the other went", "flock", 2, 2}}) {
    SCOPED_TRACE(c.name);
    put_file(image_, "old image");
    ImageHoldResult result;
    std::optional<HeldImage> other = hold(true, &result);
    ASSERT_TRUE(other) << result.why;
    std::string why;
    std::optional<WorkingCopy> copy = other->make_working_copy({}, &why);
    ASSERT_TRUE(copy) << why;
    ASSERT_EQ(::pwrite(copy->fd(), "new", 3, 0), 3);
    FaultyOs os;
    int opens = 0, flocks = 0;
    bool inside = false;
    os.on_call = [&](std::string_view call, std::string_view) {
      if (inside || (call != "openat" && call != "flock")) return;
      inside = true;
      const int number = call == "openat" ? ++opens : ++flocks;
      if (call == c.place_at && number == c.place_number) {
        EXPECT_TRUE(copy->put_in_place(*other, &why)) << why;
      }
      if (call == "flock" && number == c.let_go_at_flock) other.reset();
      inside = false;
    };
    set_os(&os);
    const ImageLockWait wait = [](const std::function<LockResult()>& try_take,
                                  const std::string&, std::string*) {
      while (try_take() == LockResult::kHeld) {
      }
      return true;
    };
    const std::optional<HeldImage> held = HeldImage::hold(image_, true, &result, wait);
    set_os(nullptr);
    ASSERT_TRUE(held) << result.why;
    EXPECT_FALSE(other);
    EXPECT_EQ(flocks, 3);
    EXPECT_EQ(inode_of(held->fd()), inode_of(image_));
    EXPECT_EQ(file_bytes(image_), "new image");
  }
}

// Links in the user's path are followed: the image held is the file they
// lead to, in its own directory.
TEST_F(HeldImageTest, LinksInThePathAreFollowed) {
  put_dir(path("images"));
  fs::rename(image_, path("images/real.img"));
  fs::create_directory_symlink(path("images"), path("via"));
  fs::create_symlink("via/real.img", image_);
  ImageHoldResult result;
  const std::optional<HeldImage> held = hold(true, &result);
  ASSERT_TRUE(held) << result.why;
  EXPECT_EQ(held->name(), "real.img");
  EXPECT_EQ(held->path(), image_);
  EXPECT_EQ(held->folder().host_path(), fs::canonical(path("images")).string());
}

// What is not a regular file is refused with what it is.
TEST_F(HeldImageTest, NotARegularFileIsRefused) {
  put_dir(path("dir.img"));
  ASSERT_EQ(::mkfifo(path("fifo.img").c_str(), 0600), 0);
  struct Case {
    std::string path, why;
  };
  for (const Case& c : std::vector<Case>{
           {path("dir.img"), "is not a regular file (a directory)"},
           {path("fifo.img"), "is not a regular file (a FIFO)"},
           {"/dev/null", "is not a regular file (a device)"},
           {path("missing.img"), "cannot be opened: No such file or directory"}}) {
    SCOPED_TRACE(c.path);
    ImageHoldResult result;
    EXPECT_FALSE(HeldImage::hold(c.path, true, &result));
    EXPECT_EQ(result.status, ImageHoldStatus::kFailed);
    EXPECT_EQ(result.why, c.why);
  }
}

// A hold for writing removes the copies and stages that cut runs left for
// this image, a stage with all it holds but nothing a link in it leads to;
// names of other images' leftovers stay, and a look removes nothing.
TEST_F(HeldImageTest, LeftoversOfCutRunsAreRemoved) {
  const std::string copy = ".~setupkit.hdd.img.0123456789abcdef";
  const std::string stage = ".~setupkit.hdd.img.fedcba9876543210";
  put_file(path(copy), "old copy");
  put_file(path(stage + "/ACAD/SUPPORT/ACAD.LSP"), "stage file");
  put_file(path(stage + "/README.TXT"), "stage file");
  put_file(path("outside/KEEP.TXT"), "not the stage's");
  fs::create_directory_symlink(path("outside"), path(stage + "/ACAD/LINK"));
  fs::create_symlink(path("outside/KEEP.TXT"), path(".~setupkit.hdd.img.00000000000000aa"));
  const std::vector<std::string> kept = {".~setupkit.hdd.img.old.0123456789abcdef",
                                         ".~setupkit.hdd.img.0123", ".~setupkit.hdd.im.0123456789abcdef"};
  for (const std::string& name : kept) put_file(path(name), "kept");
  ImageHoldResult result;
  ASSERT_TRUE(hold(false, &result));
  EXPECT_TRUE(fs::exists(path(copy)));
  EXPECT_TRUE(fs::exists(path(stage)));
  ASSERT_TRUE(hold(true, &result));
  EXPECT_FALSE(fs::exists(fs::symlink_status(path(copy))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(path(stage))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(path(".~setupkit.hdd.img.00000000000000aa"))));
  EXPECT_EQ(file_bytes(path("outside/KEEP.TXT")), "not the stage's");
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(path(name))) << name;
  EXPECT_EQ(file_bytes(image_), "image bytes");
}

}  // namespace
}  // namespace dos
