#include "platform/images/held_image.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/console/brk.h"
#include "platform/console/console.h"
#include "platform/files/lock_wait.h"
#include "platform/images/image_openers.h"
#include "platform/images/leftovers.h"
#include "platform/system/os.h"

namespace dos {
namespace {

// How often a hold starts again when the path has come to name another
// file than the one it locked.
constexpr int kHoldAttempts = 20;
// How long a wait for a held lock sleeps between two tries.
constexpr int kLockRetryMs = 20;

std::string error_text(int error) { return std::strerror(error); }

// "process 1234 (setupkit)", or "another process" where the lock table
// tells none.
std::string holder_text(int fd) {
  const std::optional<LockHolder> holder = lock_holder(fd);
  if (!holder) return "another process";
  std::string text = "process " + std::to_string(holder->pid);
  if (!holder->program.empty()) text += " (" + holder->program + ")";
  return text;
}

// The wait of a hold without a waiter of its own: tries again until the
// lock is taken, the run's limit has gone by or a break comes.
bool wait_for_lock(const std::function<LockResult()>& try_take, const std::string& holder,
                   std::string* why) {
  const std::optional<unsigned> limit = lock_wait_limit();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit.value_or(0));
  const CountedBreaks counted;
  const unsigned long breaks = breaks_so_far();
  while (try_take() == LockResult::kHeld) {
    if (breaks_so_far() != breaks) {
      *why = "locked by " + holder + "; the wait for it was broken off with Ctrl-C";
      return false;
    }
    if (limit && std::chrono::steady_clock::now() >= deadline) {
      *why = "still locked by " + holder + " after " + std::to_string(*limit) +
             " s of waiting (--lock-wait)";
      return false;
    }
    wait_drawing(kLockRetryMs);
  }
  return true;
}

// What a file that is not regular is, for the reason it is refused.
std::string kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The image's directory and its name there, every link of `path`
// resolved; false with *why when it cannot be had.
bool locate(const std::string& path, std::string* dir, std::string* name, std::string* why) {
  const std::string real = os().realpath(path.c_str());
  if (real.empty()) {
    *why = "cannot be opened: " + error_text(errno);
    return false;
  }
  const std::size_t slash = real.rfind('/');
  *dir = slash == 0 ? "/" : real.substr(0, slash);
  *name = real.substr(slash + 1);
  if (name->empty()) {
    *why = "is not a regular file (a directory)";
    return false;
  }
  return true;
}

enum class Try { kHeld, kAgain, kRefused };

// What one attempt holds.
struct Opened {
  int fd = -1;
  Directory folder;
  std::string name;
};

// One attempt at holding the image: opened, locked (waiting), checked
// that the path still names it, no other opener.
Try try_hold(const std::string& path, bool for_writing, const ImageLockWait& wait,
             Opened* out, ImageHoldResult* result) {
  std::string dir_path, name;
  if (!locate(path, &dir_path, &name, &result->why)) return Try::kRefused;
  const int dir_fd = os().open(dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dir_fd < 0) {
    result->why = "its directory cannot be opened: " + error_text(errno);
    return Try::kRefused;
  }
  Directory folder(dir_fd, "", dir_path);
  struct stat entry;
  if (os().fstatat(dir_fd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return Try::kAgain;
    result->why = "cannot be opened: " + error_text(errno);
    return Try::kRefused;
  }
  if (S_ISLNK(entry.st_mode)) return Try::kAgain;  // made a link since it was resolved
  if (!S_ISREG(entry.st_mode)) {
    result->why = "is not a regular file (" + kind_of(entry.st_mode) + ")";
    return Try::kRefused;
  }
  // Not blocking: a FIFO put in its place meanwhile is not waited for.
  const int flags = (for_writing ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK |
                    O_CLOEXEC;
  const auto open_image = [&] { return os().openat(dir_fd, name.c_str(), flags, 0); };
  LockResult (*const take)(int) = for_writing ? lock_exclusively : lock_shared;
  int fd = open_image();
  if (fd < 0) {
    if (errno == ENOENT || errno == ELOOP) return Try::kAgain;
    result->why = std::string("cannot be opened") + (for_writing ? " for writing: " : ": ") +
                  error_text(errno);
    return Try::kRefused;
  }
  if (take(fd) == LockResult::kHeld) {
    // Waited for closed, so that the run holding it does not see this one
    // as an emulator that has it open.
    const std::string holder = holder_text(fd);
    os().close(fd);
    fd = -1;
    const auto try_take = [&] {
      const int again = open_image();
      if (again < 0) return LockResult::kUnsupported;  // the check below tells
      if (take(again) == LockResult::kHeld) {
        os().close(again);
        return LockResult::kHeld;
      }
      fd = again;
      return LockResult::kTaken;
    };
    const bool taken = wait ? wait(try_take, holder, &result->why)
                            : wait_for_lock(try_take, holder, &result->why);
    if (!taken) {
      if (fd >= 0) os().close(fd);
      result->status = ImageHoldStatus::kBusy;
      return Try::kRefused;
    }
    if (fd < 0) return Try::kAgain;
  }
  struct stat locked, named, followed;
  if (os().fstat(fd, &locked) != 0 || !S_ISREG(locked.st_mode) ||
      os().fstatat(dir_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      !same_file(locked, named) || os().stat(path.c_str(), &followed) != 0 ||
      !same_file(locked, followed)) {
    os().close(fd);
    return Try::kAgain;
  }
  os().fcntl(fd, F_SETFL, os().fcntl(fd, F_GETFL, 0) & ~O_NONBLOCK);
  if (const std::optional<Opener> opener = other_opener(fd)) {
    os().close(fd);
    result->status = ImageHoldStatus::kBusy;
    result->why = opener_text(*opener);
    return Try::kRefused;
  }
  if (for_writing) remove_leftovers(folder, name);
  *out = Opened{fd, std::move(folder), std::move(name)};
  return Try::kHeld;
}

}  // namespace

std::optional<HeldImage> HeldImage::hold(const std::string& path, bool for_writing,
                                         ImageHoldResult* result, const ImageLockWait& wait) {
  *result = ImageHoldResult{};
  for (int attempt = 0; attempt < kHoldAttempts; ++attempt) {
    Opened opened;
    switch (try_hold(path, for_writing, wait, &opened, result)) {
      case Try::kHeld:
        result->status = ImageHoldStatus::kHeld;
        return HeldImage(opened.fd, path, std::move(opened.folder), std::move(opened.name),
                         for_writing);
      case Try::kRefused:
        return std::nullopt;
      case Try::kAgain:
        break;
    }
  }
  result->status = ImageHoldStatus::kFailed;
  result->why = "keeps changing while it is opened (another file takes its name)";
  return std::nullopt;
}

HeldImage::HeldImage(HeldImage&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      folder_(std::move(other.folder_)),
      name_(std::move(other.name_)),
      for_writing_(other.for_writing_) {}

HeldImage& HeldImage::operator=(HeldImage&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) os().close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    folder_ = std::move(other.folder_);
    name_ = std::move(other.name_);
    for_writing_ = other.for_writing_;
  }
  return *this;
}

HeldImage::~HeldImage() {
  if (fd_ >= 0) os().close(fd_);
}

}  // namespace dos
