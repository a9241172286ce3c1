// The working copy of a held image: made beside it, put in its place.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/files/kernel_copy_refused.h"
#include "platform/files/unpredictable_name.h"
#include "platform/images/held_image.h"
#include "platform/images/image_openers.h"
#include "platform/images/leftovers.h"
#include "platform/system/ends_held_off.h"
#include "platform/system/os.h"

namespace dos {
namespace {

constexpr std::uint64_t kMiB = 1 << 20;
// How much a full copy moves between two calls of its progress.
constexpr std::uint64_t kProgressStep = 4 * kMiB;
// The buffer of a copy where the kernel copies nothing itself.
constexpr std::size_t kBufferSize = 1 << 20;

std::string error_text(int error) { return std::strerror(error); }

bool is_lack_of_room(int error) {
  return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

std::string mib_text(std::uint64_t bytes) {
  return std::to_string((bytes + kMiB - 1) / kMiB) + " MiB";
}

// Copies [from, to) of `in` to the same place of `out`, in the kernel
// while it copies (*in_kernel), else through a buffer; 0, or the error
// (-1 for a read that ended early) with *writing telling whose it was.
int copy_span(int in, int out, std::uint64_t from, std::uint64_t to, bool* in_kernel,
              std::unique_ptr<char[]>* buffer, bool* writing,
              const std::function<void(std::uint64_t)>& moved) {
  if (os().lseek(in, static_cast<off_t>(from), SEEK_SET) < 0 ||
      os().lseek(out, static_cast<off_t>(from), SEEK_SET) < 0) {
    *writing = false;
    return errno;
  }
  std::uint64_t at = from;
  while (at < to) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(to - at, kProgressStep));
    ssize_t n;
    if (*in_kernel) {
      n = os().copy_range(in, out, want);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && kernel_copy_refused(errno)) {
        *in_kernel = false;
        continue;
      }
      if (n < 0) {
        *writing = is_lack_of_room(errno);
        return errno;
      }
    } else {
      if (!*buffer) *buffer = std::make_unique<char[]>(kBufferSize);
      n = os().read(in, buffer->get(), std::min(want, kBufferSize));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        *writing = false;
        return errno;
      }
      for (ssize_t put = 0; put < n;) {
        const ssize_t w = os().write(out, buffer->get() + put, static_cast<std::size_t>(n - put));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          *writing = true;
          return w < 0 ? errno : ENOSPC;
        }
        put += w;
      }
    }
    if (n == 0) {  // the image ended early: it shrank meanwhile
      *writing = false;
      return -1;
    }
    at += static_cast<std::uint64_t>(n);
    moved(at);
  }
  return 0;
}

// Copies the `size` bytes of `in` to the empty `out`, the data only: the
// holes of a sparse image stay holes.
bool copy_whole(int in, int out, std::uint64_t size,
                const std::function<void(std::uint64_t, std::uint64_t)>& progress,
                std::string* why) {
  bool in_kernel = true, writing = false;
  std::unique_ptr<char[]> buffer;
  std::uint64_t reported = 0;
  const auto moved = [&](std::uint64_t at) {
    if (at - reported >= kProgressStep) {
      // Written to storage as it goes, so that the flush at the end has
      // little left to wait for.
      if (at > reported) {
        os().start_writeback(out, static_cast<off_t>(reported), static_cast<off_t>(at - reported));
      }
      reported = at;
      if (progress) progress(at, size);
    }
  };
  std::uint64_t at = 0;
  while (at < size) {
    off_t data = os().lseek(in, static_cast<off_t>(at), SEEK_DATA);
    off_t hole = -1;
    if (data < 0 && errno == ENXIO) break;  // only a hole is left
    if (data < 0) {
      data = static_cast<off_t>(at);  // no holes told: all of it
      hole = static_cast<off_t>(size);
    } else {
      hole = os().lseek(in, data, SEEK_HOLE);
      if (hole < 0) hole = static_cast<off_t>(size);
    }
    const std::uint64_t to = std::min<std::uint64_t>(static_cast<std::uint64_t>(hole), size);
    const int error = copy_span(in, out, static_cast<std::uint64_t>(data), to, &in_kernel,
                                &buffer, &writing, moved);
    if (error != 0) {
      if (error < 0) {
        *why = "changed in size while it was copied";
      } else if (writing && is_lack_of_room(error)) {
        *why = "has no room beside it for its working copy (" + mib_text(size) + "): " +
               error_text(error);
      } else {
        *why = std::string(writing ? "its working copy cannot be written: "
                                   : "cannot be read for its working copy: ") +
               error_text(error);
      }
      return false;
    }
    at = to;
  }
  if (os().ftruncate(out, static_cast<off_t>(size)) != 0) {
    *why = "its working copy cannot be written: " + error_text(errno);
    return false;
  }
  if (progress) progress(size, size);
  return true;
}

}  // namespace

std::optional<WorkingCopy> HeldImage::make_working_copy(
    const std::function<void(std::uint64_t, std::uint64_t)>& progress, std::string* why) {
  struct stat image;
  if (!for_writing_) {
    *why = "is held for reading only";
    return std::nullopt;
  }
  if (os().fstat(fd_, &image) != 0) {
    *why = "cannot be read: " + error_text(errno);
    return std::nullopt;
  }
  const int dir_fd = os().fcntl(folder_.fd(), F_DUPFD_CLOEXEC, 0);
  if (dir_fd < 0) {
    *why = "its working copy cannot be made: " + error_text(errno);
    return std::nullopt;
  }
  int fd = -1;
  std::string name;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    name = unpredictable_name(leftover_prefix(name_));
    fd = os().openat(folder_.fd(), name.c_str(),
                     O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    *why = "its working copy cannot be made beside it: " + error_text(errno);
    os().close(dir_fd);
    return std::nullopt;
  }
  WorkingCopy copy(dir_fd, fd, name);
  const std::uint64_t size = static_cast<std::uint64_t>(image.st_size);
  if (os().clone_file(fd_, fd) == 0) {
    struct stat made;
    if (os().fstat(fd, &made) != 0 || made.st_size != image.st_size) {
      *why = "its working copy came out short";
      return std::nullopt;
    }
    if (progress) progress(size, size);
  } else {
    const int error = errno;
    if (is_lack_of_room(error)) {
      *why = "has no room beside it for its working copy: " + error_text(error);
      return std::nullopt;
    }
    // A reflink refused part way may have taken some of it.
    if (os().ftruncate(fd, 0) != 0) {
      *why = "its working copy cannot be written: " + error_text(errno);
      return std::nullopt;
    }
    struct statvfs room;
    const std::uint64_t needed = static_cast<std::uint64_t>(image.st_blocks) * 512;
    if (os().fstatvfs(fd, &room) == 0) {
      const std::uint64_t unit = room.f_frsize != 0 ? room.f_frsize : room.f_bsize;
      const std::uint64_t free =
          unit * (::geteuid() == 0 ? room.f_bfree : room.f_bavail);
      if (needed > free) {
        *why = "has no room beside it for its working copy: it needs " + mib_text(needed) +
               ", " + mib_text(free) + " are free";
        return std::nullopt;
      }
    }
    if (!copy_whole(fd_, fd, size, progress, why)) return std::nullopt;
  }
  if (os().fsync(fd) != 0) {
    *why = is_lack_of_room(errno)
               ? "has no room beside it for its working copy: " + error_text(errno)
               : "its working copy cannot be flushed to storage: " + error_text(errno);
    return std::nullopt;
  }
  return copy;
}

WorkingCopy::WorkingCopy(WorkingCopy&& other) noexcept
    : dir_fd_(std::exchange(other.dir_fd_, -1)),
      fd_(std::exchange(other.fd_, -1)),
      name_(std::move(other.name_)),
      placed_(other.placed_) {}

WorkingCopy& WorkingCopy::operator=(WorkingCopy&& other) noexcept {
  if (this != &other) {
    remove();
    dir_fd_ = std::exchange(other.dir_fd_, -1);
    fd_ = std::exchange(other.fd_, -1);
    name_ = std::move(other.name_);
    placed_ = other.placed_;
  }
  return *this;
}

WorkingCopy::~WorkingCopy() { remove(); }

void WorkingCopy::remove() {
  if (fd_ >= 0) {
    // Only the copy itself, not what may have taken its name since.
    struct stat mine, named;
    if (os().fstat(fd_, &mine) == 0 &&
        os().fstatat(dir_fd_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        mine.st_dev == named.st_dev && mine.st_ino == named.st_ino) {
      os().unlinkat(dir_fd_, name_.c_str(), 0);
    }
    os().close(fd_);
    fd_ = -1;
  }
  if (dir_fd_ >= 0) os().close(dir_fd_);
  dir_fd_ = -1;
}

bool WorkingCopy::put_in_place(HeldImage& image, std::string* why) {
  struct stat old_file, mine, named;
  if (fd_ < 0 || os().fstat(image.fd_, &old_file) != 0 || os().fstat(fd_, &mine) != 0) {
    *why = "its working copy is gone";
    return false;
  }
  if ((mine.st_uid != old_file.st_uid || mine.st_gid != old_file.st_gid) &&
      os().fchown(fd_, old_file.st_uid, old_file.st_gid) != 0) {
    *why = "its working copy cannot be given its owner and group (" +
           std::to_string(old_file.st_uid) + ":" + std::to_string(old_file.st_gid) +
           "): " + error_text(errno);
    return false;
  }
  // After the owner: a change of owner clears the set-id bits.
  if (os().fchmod(fd_, old_file.st_mode & 07777) != 0) {
    *why = "its working copy cannot be given its mode: " + error_text(errno);
    return false;
  }
  if (os().fsync(fd_) != 0) {
    *why = "its working copy cannot be flushed to storage: " + error_text(errno);
    return false;
  }
  // Locked before it takes the name, so that no other run finds it unlocked.
  if (lock_exclusively(fd_) == LockResult::kHeld) {
    *why = "its working copy is locked by another process";
    return false;
  }
  const int dir = image.folder_.fd();
  if (os().fstatat(dir, image.name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      named.st_dev != old_file.st_dev || named.st_ino != old_file.st_ino) {
    *why = "was moved or replaced by another file while the run worked";
    return false;
  }
  // An emulator started on the image while the run worked would go on
  // with the old one and lose what it writes.
  if (const std::optional<Opener> opener = other_opener(image.fd_)) {
    *why = opener_text(*opener);
    return false;
  }
  {
    const EndsHeldOff rename_and_flush;
    if (os().renameat(dir, name_.c_str(), dir, image.name_.c_str()) != 0) {
      *why = "cannot be replaced by its working copy: " + error_text(errno);
      return false;
    }
    placed_ = true;
    os().close(image.fd_);
    image.fd_ = std::exchange(fd_, -1);
    if (os().fsync(dir) != 0) {
      *why = "its directory cannot be flushed to storage after the rename: " +
             error_text(errno);
      return false;
    }
  }
  return true;
}

}  // namespace dos
