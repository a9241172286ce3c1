// The working copy of a held image: by reflink or by a full copy with its
// progress, nothing left behind when it fails, and put in the image's
// place keeping its owner and mode.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/lock_wait.h"
#include "platform/images/held_image.h"
#include "support/faulty_os.h"
#include "support/image_opener.h"
#include "support/numbered_bytes.h"
#include "support/scratch_tree.h"

namespace dos {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMiB = 1 << 20;

class WorkingCopyTest : public ScratchTree {
 protected:
  void SetUp() override {
    ScratchTree::SetUp();
    image_ = path("hdd.img");
    set_lock_wait_limit(0u);
  }
  void TearDown() override {
    set_os(nullptr);
    set_lock_wait_limit(std::nullopt);
    ScratchTree::TearDown();
  }

  HeldImage hold() {
    ImageHoldResult result;
    std::optional<HeldImage> held = HeldImage::hold(image_, true, &result);
    if (!held) throw std::runtime_error(result.why);
    return std::move(*held);
  }

  // The names in the scratch directory.
  std::vector<std::string> names() const {
    std::vector<std::string> all;
    for (const auto& entry : fs::directory_iterator(root())) {
      all.push_back(entry.path().filename().string());
    }
    std::sort(all.begin(), all.end());
    return all;
  }

  // The image alone in the scratch directory, holding `bytes`.
  void expect_the_image_alone(const std::string& bytes) const {
    EXPECT_EQ(file_bytes(image_), bytes);
    EXPECT_EQ(names(), std::vector<std::string>{"hdd.img"});
  }

  std::string image_;
};

std::string bytes_of(int fd) {
  struct stat st;
  EXPECT_EQ(::fstat(fd, &st), 0);
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  EXPECT_EQ(::pread(fd, bytes.data(), bytes.size(), 0), st.st_size);
  return bytes;
}

struct Progress {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
  auto callback() {
    return [this](std::uint64_t done, std::uint64_t total) { calls.emplace_back(done, total); };
  }
};

// Without reflinks the copy is made whole, in the kernel or, where it
// refuses, through a buffer, its progress told every few MiB up to the
// whole; it waits under a hidden name beside the image, for its owner only.
TEST_F(WorkingCopyTest, FullCopyReportsProgressAsItGoes) {
  const std::string bytes = numbered_bytes(21 * kMiB + 123);
  for (const bool kernel : {true, false}) {
    SCOPED_TRACE(kernel ? "in the kernel" : "through a buffer");
    put_file(image_, bytes);
    FaultyOs os;
    os.reflink = FaultyOs::Reflink::kRefused;
    if (!kernel) os.kernel_copies = 0;
    set_os(&os);
    HeldImage held = hold();
    Progress progress;
    std::string why;
    std::optional<WorkingCopy> copy = held.make_working_copy(progress.callback(), &why);
    ASSERT_TRUE(copy) << why;
    EXPECT_EQ(bytes_of(copy->fd()), bytes);
    EXPECT_TRUE(copy->name().starts_with(".~setupkit.hdd.img."));
    EXPECT_EQ(names(), (std::vector<std::string>{copy->name(), "hdd.img"}));
    EXPECT_EQ(fs::status(path(copy->name())).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_GE(progress.calls.size(), 5u);
    EXPECT_EQ(progress.calls.back(), std::make_pair(std::uint64_t{bytes.size()}, std::uint64_t{bytes.size()}));
    for (std::size_t i = 1; i < progress.calls.size(); ++i) {
      EXPECT_GT(progress.calls[i].first, progress.calls[i - 1].first);
      EXPECT_EQ(progress.calls[i].second, bytes.size());
    }
    set_os(nullptr);
  }
}

// A sparse image's holes stay holes in its copy: the copy takes the room
// of the data alone.
TEST_F(WorkingCopyTest, HolesOfASparseImageStayHoles) {
  put_file(image_, "");
  const std::string data = numbered_bytes(kMiB);
  {
    const int fd = ::open(image_.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 0), static_cast<ssize_t>(data.size()));
    ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 40 * kMiB), static_cast<ssize_t>(data.size()));
    ASSERT_EQ(::ftruncate(fd, 64 * kMiB), 0);
    ::close(fd);
  }
  FaultyOs os;
  os.reflink = FaultyOs::Reflink::kRefused;
  set_os(&os);
  HeldImage held = hold();
  std::string why;
  std::optional<WorkingCopy> copy = held.make_working_copy({}, &why);
  ASSERT_TRUE(copy) << why;
  EXPECT_EQ(bytes_of(copy->fd()), file_bytes(image_));
  struct stat image, made;
  ASSERT_EQ(::stat(image_.c_str(), &image), 0);
  ASSERT_EQ(::fstat(copy->fd(), &made), 0);
  EXPECT_LE(made.st_blocks, image.st_blocks + 64);
}

// A reflink makes the copy at once: its progress is told once, whole.
TEST_F(WorkingCopyTest, ReflinkIsTheCopyWhereTheFileSystemMakesOne) {
  const std::string bytes = numbered_bytes(9 * kMiB);
  put_file(image_, bytes);
  FaultyOs os;
  os.reflink = FaultyOs::Reflink::kMade;
  os.kernel_copies = 0;
  set_os(&os);
  HeldImage held = hold();
  Progress progress;
  std::string why;
  std::optional<WorkingCopy> copy = held.make_working_copy(progress.callback(), &why);
  ASSERT_TRUE(copy) << why;
  EXPECT_EQ(bytes_of(copy->fd()), bytes);
  EXPECT_EQ(progress.calls, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                                {bytes.size(), bytes.size()}}));
}

// No room, a read of the image that fails, a flush that fails: no copy,
// the reason, nothing left beside the image, the image as it was.
TEST_F(WorkingCopyTest, FailedCopyLeavesNothingBehind) {
  struct Case {
    const char* name;
    void (*set)(FaultyOs&);
    std::string why;
  };
  const std::string bytes = numbered_bytes(6 * kMiB);
  for (const Case& c : std::vector<Case>{
           {"no room in the kernel's copy",
            [](FaultyOs& os) { os.room = 2 * kMiB; },
            "has no room beside it for its working copy (6 MiB): No space left on device"},
           {"no room in a write",
            [](FaultyOs& os) {
              os.room = 2 * kMiB;
              os.kernel_copies = 0;
            },
            "has no room beside it for its working copy (6 MiB): No space left on device"},
           {"no room for the reflink",
            [](FaultyOs& os) { os.reflink = FaultyOs::Reflink::kCutShort; },
            "has no room beside it for its working copy: No space left on device"},
           {"the image cannot be read",
            [](FaultyOs& os) { os.fail_copy_at = 3 * kMiB; },
            "cannot be read for its working copy: Input/output error"},
           {"the copy cannot be flushed",
            [](FaultyOs& os) { os.fail_fsync_call = 1; },
            "its working copy cannot be flushed to storage: Input/output error"}}) {
    SCOPED_TRACE(c.name);
    put_file(image_, bytes);
    FaultyOs os;
    if (os.reflink == FaultyOs::Reflink::kSystem) os.reflink = FaultyOs::Reflink::kRefused;
    c.set(os);
    set_os(&os);
    {
      HeldImage held = hold();
      std::string why;
      EXPECT_FALSE(held.make_working_copy({}, &why));
      EXPECT_EQ(why, c.why);
    }
    set_os(nullptr);
    expect_the_image_alone(bytes);
  }
}

// A copy that is let go without being put in place goes with it.
TEST_F(WorkingCopyTest, CopyNotPutInPlaceIsRemoved) {
  put_file(image_, "old");
  HeldImage held = hold();
  std::string why;
  {
    std::optional<WorkingCopy> copy = held.make_working_copy({}, &why);
    ASSERT_TRUE(copy) << why;
    EXPECT_EQ(names().size(), 2u);
  }
  expect_the_image_alone("old");
}

// Put in place, the copy takes the image's name with its owner, group and
// mode, and the hold goes on with the new file, still locked; the next
// copy is made from it.
TEST_F(WorkingCopyTest, PutInPlaceKeepsOwnerAndModeAndTheLock) {
  put_file(image_, "old bytes");
  ASSERT_EQ(::chmod(image_.c_str(), 0640), 0);
  const bool root_run = ::geteuid() == 0;
  if (root_run) {
    ASSERT_EQ(::chown(image_.c_str(), 1234, 5678), 0);
  }
  HeldImage held = hold();
  for (const std::string& bytes : {std::string("new bytes"), std::string("newer bytes!")}) {
    std::string why;
    std::optional<WorkingCopy> copy = held.make_working_copy({}, &why);
    ASSERT_TRUE(copy) << why;
    ASSERT_EQ(::pwrite(copy->fd(), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    ASSERT_TRUE(copy->put_in_place(held, &why)) << why;
    copy.reset();
    expect_the_image_alone(bytes);
    struct stat st, mine;
    ASSERT_EQ(::stat(image_.c_str(), &st), 0);
    ASSERT_EQ(::fstat(held.fd(), &mine), 0);
    EXPECT_EQ(st.st_ino, mine.st_ino);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root_run) {
      EXPECT_EQ(st.st_uid, 1234u);
      EXPECT_EQ(st.st_gid, 5678u);
    }
    ImageHoldResult other;
    EXPECT_FALSE(HeldImage::hold(image_, false, &other));
    EXPECT_EQ(other.status, ImageHoldStatus::kBusy);
  }
}

// An image moved away or replaced while the run worked is not written
// over: the copy stays unplaced, and goes.
TEST_F(WorkingCopyTest, ImageReplacedMeanwhileIsNotWrittenOver) {
  put_file(image_, "old");
  HeldImage held = hold();
  std::string why;
  std::optional<WorkingCopy> copy = held.make_working_copy({}, &why);
  ASSERT_TRUE(copy) << why;
  put_file(path("other"), "someone else's");
  fs::rename(path("other"), image_);
  EXPECT_FALSE(copy->put_in_place(held, &why));
  EXPECT_EQ(why, "was moved or replaced by another file while the run worked");
  EXPECT_FALSE(copy->placed());
  copy.reset();
  expect_the_image_alone("someone else's");
}

// An emulator started on the image while the run worked keeps it: the
// copy is not put in place, and goes.
TEST_F(WorkingCopyTest, ImageOpenedMeanwhileIsNotReplaced) {
  put_file(image_, "old");
  HeldImage held = hold();
  std::string why;
  std::optional<WorkingCopy> copy = held.make_working_copy({}, &why);
  ASSERT_TRUE(copy) << why;
  {
    const harness::ImageOpener emulator(image_, O_RDWR);
    EXPECT_FALSE(copy->put_in_place(held, &why));
    EXPECT_EQ(why, "emulator (pid " + std::to_string(emulator.pid()) + ") has it open");
  }
  EXPECT_FALSE(copy->placed());
  copy.reset();
  expect_the_image_alone("old");
}

// A flush of the directory that fails after the rename: the image's name
// holds the new file, and the copy says it was placed.
TEST_F(WorkingCopyTest, FailedFlushAfterTheRenameSaysTheCopyWasPlaced) {
  put_file(image_, "old");
  FaultyOs os;
  os.reflink = FaultyOs::Reflink::kRefused;
  os.fail_fsync_call = 3;  // the copy's, the copy's again, the directory's
  set_os(&os);
  HeldImage held = hold();
  std::string why;
  std::optional<WorkingCopy> copy = held.make_working_copy({}, &why);
  ASSERT_TRUE(copy) << why;
  ASSERT_EQ(::pwrite(copy->fd(), "new", 3, 0), 3);
  EXPECT_FALSE(copy->put_in_place(held, &why));
  EXPECT_EQ(why, "its directory cannot be flushed to storage after the rename: Input/output error");
  EXPECT_TRUE(copy->placed());
  copy.reset();
  set_os(nullptr);
  expect_the_image_alone("new");
}

}  // namespace
}  // namespace dos
