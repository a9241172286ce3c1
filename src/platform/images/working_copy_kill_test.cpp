// A run killed (SIGKILL) while it copies an image and puts the copy in its
// place leaves the image byte for byte as it was or the new one whole, and
// the next run that holds it removes the copy left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/images/held_image.h"
#include "support/numbered_bytes.h"
#include "support/scratch_tree.h"

namespace dos {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMiB = 1 << 20;

// Passes every call to the system, and kills the process at the start of
// call number `kill_at` (0: never), counting from 1, of the calls that
// create, read, write, flush, lock, rename or remove (not the looks, whose
// number depends on the processes running beside it).
class KillingOs : public Os {
 public:
  int kill_at = 0;
  int calls = 0;
  int rename_call = 0;  // the number of the rename over the image

  int openat(int d, const char* n, int f, mode_t m) override {
    if ((f & O_CREAT) != 0) at();
    return Os::openat(d, n, f, m);
  }
  ssize_t read(int fd, void* b, size_t n) override { return at(), Os::read(fd, b, n); }
  ssize_t write(int fd, const void* b, size_t n) override { return at(), Os::write(fd, b, n); }
  ssize_t copy_range(int in, int out, size_t n) override { return at(), Os::copy_range(in, out, n); }
  int clone_file(int in, int out) override { return at(), Os::clone_file(in, out); }
  int ftruncate(int fd, off_t n) override { return at(), Os::ftruncate(fd, n); }
  int fchmod(int fd, mode_t m) override { return at(), Os::fchmod(fd, m); }
  int fchown(int fd, uid_t u, gid_t g) override { return at(), Os::fchown(fd, u, g); }
  int fsync(int fd) override { return at(), Os::fsync(fd); }
  int flock(int fd, int op) override { return at(), Os::flock(fd, op); }
  int renameat(int a, const char* f, int b, const char* t) override {
    at();
    rename_call = calls;
    return Os::renameat(a, f, b, t);
  }
  int unlinkat(int d, const char* n, int f) override { return at(), Os::unlinkat(d, n, f); }

 private:
  void at() {
    if (++calls == kill_at) ::kill(::getpid(), SIGKILL);
  }
};

class WorkingCopyKill : public ScratchTree {
 protected:
  // What the killed run does: holds the image, copies it, changes the
  // copy and puts it in place; then writes how many calls it made after
  // the hold (those that may change the tree) to `report` and exits, 0
  // when all of it was done.
  [[noreturn]] void changing_run(int kill_at, int report) {
    ImageHoldResult result;
    std::optional<HeldImage> held = HeldImage::hold(image(), true, &result);
    KillingOs os;
    os.kill_at = kill_at;
    set_os(&os);
    std::string why;
    std::optional<WorkingCopy> copy;
    if (held) copy = held->make_working_copy({}, &why);
    const bool changed =
        copy && ::pwrite(copy->fd(), change_.data(), change_.size(), kMiB) ==
                    static_cast<ssize_t>(change_.size());
    const bool placed = changed && copy->put_in_place(*held, &why);
    const int calls[2] = {os.calls, os.rename_call};
    set_os(nullptr);
    (void)!::write(report, calls, sizeof calls);
    ::_exit(placed ? 0 : 3);
  }

  // Runs the changing run on the old image in a child, killed at the
  // start of call `kill_at` (0: never) or `delay_ns` after it starts (0:
  // never); its wait status, and in calls[0] those it made when it ended,
  // in calls[1] the number of the rename.
  int run_child(int kill_at, long delay_ns, int* calls = nullptr) {
    put_file(image(), old_);
    int report[2];
    EXPECT_EQ(::pipe(report), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(report[0]);
      changing_run(kill_at, report[1]);
    }
    ::close(report[1]);
    if (delay_ns > 0) {
      const struct timespec pause = {delay_ns / 1000000000, delay_ns % 1000000000};
      ::nanosleep(&pause, nullptr);
      ::kill(pid, SIGKILL);
    }
    int count[2] = {0, 0};
    if (::read(report[0], count, sizeof count) == sizeof count && calls != nullptr) {
      calls[0] = count[0];
      calls[1] = count[1];
    }
    ::close(report[0]);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    return status;
  }

  // The image is the old one or the new one whole; a hold for writing
  // then leaves nothing else beside it. True when it is the new one.
  bool image_is_new() {
    const std::string now = file_bytes(image());
    const bool is_new = now == new_;
    EXPECT_TRUE(now == old_ || is_new) << "the image is neither the old one nor the new one";
    ImageHoldResult result;
    EXPECT_TRUE(HeldImage::hold(image(), true, &result)) << result.why;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root())) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"hdd.img"});
    return is_new;
  }

  std::string image() const { return path("hdd.img"); }

  const std::string old_ = numbered_bytes(3 * kMiB);
  const std::string change_ = std::string(kMiB, 'N');
  const std::string new_ = old_.substr(0, kMiB) + change_ + old_.substr(2 * kMiB);
};

// A kill at the start of each call the run makes, one run for each: the
// image is the old one up to the rename and the new one from then on.
TEST_F(WorkingCopyKill, KilledAtEachCallLeavesTheOldImageOrTheNewOne) {
  int counts[2] = {0, 0};
  const int whole = run_child(0, 0, counts);
  const int calls = counts[0], rename_call = counts[1];
  ASSERT_TRUE(WIFEXITED(whole) && WEXITSTATUS(whole) == 0);
  ASSERT_TRUE(image_is_new());
  ASSERT_GT(calls, 10);
  int first_new = 0;
  for (int kill_at = 1; kill_at <= calls; ++kill_at) {
    SCOPED_TRACE("killed at call " + std::to_string(kill_at) + " of " + std::to_string(calls));
    const int status = run_child(kill_at, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    const bool is_new = image_is_new();
    if (is_new && first_new == 0) first_new = kill_at;
    EXPECT_TRUE(is_new || first_new == 0) << "old again after new";
  }
  EXPECT_EQ(first_new, rename_call + 1);
}

// Kills at moments drawn at random over a run's length: the same.
TEST_F(WorkingCopyKill, KilledAtRandomMomentsLeavesTheOldImageOrTheNewOne) {
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run_child(0, 0), 0);
  const long length_ns = static_cast<long>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
          .count());
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long> moment(1, length_ns + length_ns / 2);
  for (int round = 0; round < 20; ++round) {
    const long delay = moment(random);
    SCOPED_TRACE("killed after " + std::to_string(delay) + " ns");
    run_child(0, delay);
    image_is_new();
  }
}

}  // namespace
}  // namespace dos
