/*
 * Stands between the code under test and the system calls of dos::Os, and makes chosen calls fail,
 * fall short or be recorded. The opening calls judge by the path whether a file is watched and
 * keep the verdict under its descriptor number; read, write, sync, copy and close then look that
 * number up. A file's faults therefore apply only if it was opened through this object. Calls
 * without a fault go on to the Os base class, whose result is returned.
 */
#include "support/faulty_os.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace {

int fail(int error) {
  errno = error;
  return -1;
}

// An empty `end` matches nothing, so an unset switch such as read_only touches no name. An empty
// `watch` means the opposite, every file, and is tested apart.
bool ends_with(const char* path, const std::string& end) {
  return !end.empty() && std::string_view(path).ends_with(end);
}

}  // namespace

FaultyOs::FaultyOs() {
  const char* fallback = std::getenv("SETUPKIT_TEST_FALLBACK");
  const std::string_view modes = fallback != nullptr ? fallback : "";
  // Substring searches, so one value can name both modes with any separator, as in "proc,openat2".
  no_proc = modes.find("proc") != std::string_view::npos;
  no_openat2 = modes.find("openat2") != std::string_view::npos;
}

FaultyOs::FaultyOs(std::string watched) : FaultyOs() { watch = std::move(watched); }

void FaultyOs::opened(int fd, bool watching, bool writing) {
  // The system reuses descriptor numbers, so whatever an earlier file left under this one goes
  // first.
  watched_.erase(fd);
  writable_.erase(fd);
  other_devices_.erase(fd);
  if (watching) watched_.insert(fd);
  if (writing) writable_.insert(fd);
}

void FaultyOs::note_special(int fd, int flags, const char* name) {
  struct stat st;
  // A failed open stops at the first test, before fstat could overwrite the errno that the caller
  // is to see.
  if (fd >= 0 && (flags & O_PATH) == 0 && ::fstat(fd, &st) == 0 &&
      !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    special_opens.emplace_back(name);
  }
}

std::string FaultyOs::as_path(const char* name) {
  std::string_view n(name);
  constexpr std::string_view kNewFile = ".~setupkit.";
  // A new file's name carries a prefix and a last part that are cut off: ".~setupkit.ACAD.LSP.x1"
  // becomes "ACAD.LSP", and the result "/ACAD.LSP". Without a further dot rfind gives npos and the
  // whole rest stays.
  if (n.starts_with(kNewFile)) {
    n.remove_prefix(kNewFile.size());
    n = n.substr(0, n.rfind('.'));
  }
  std::string path(1, '/');
  path.append(n);
  return path;
}

int FaultyOs::open(const char* path, int flags, mode_t mode) {
  ++disk_lookups;
  if (on_open) on_open(path);
  const bool watching = watch.empty() ||
                        std::string_view(path).ends_with(watch) ||
                        watched_handles_.count(path) != 0;
  const bool writing = (flags & O_ACCMODE) != O_RDONLY;
  if (watching && fail_open) return fail(EACCES);
  struct stat st;
  // Judged by the mode bits, since root may write to a 0444 file regardless. A file that does not
  // exist yet fails the stat and so may still be created.
  if (refuse_read_only_writes && writing && ::stat(path, &st) == 0 &&
      (st.st_mode & 0222) == 0) {
    return fail(EACCES);
  }
  const int fd = Os::open(path, flags, mode);
  if (fd >= 0) opened(fd, watching, writing);
  note_special(fd, flags, path);
  return fd;
}

int FaultyOs::reopen(int handle, int flags) {
  if (no_proc) return fail(ENOENT);
  // Goes through this class's open, which finds "/proc/self/fd/7" in watched_handles_ if handle 7
  // looked at a watched file.
  return open(("/proc/self/fd/" + std::to_string(handle)).c_str(), flags, 0);
}

int FaultyOs::openat(int dirfd, const char* name, int flags, mode_t mode) {
  ++disk_lookups;
  if (on_call) on_call("openat", name);
  const std::string path = as_path(name);
  if (on_open) on_open(path.c_str());
  const bool watching = watch.empty() || path.ends_with(watch);
  const bool writing = (flags & O_ACCMODE) != O_RDONLY;
  if (watching && fail_open) return fail(EACCES);
  struct stat st;
  if (refuse_read_only_writes && writing && ::fstatat(dirfd, name, &st, 0) == 0 &&
      (st.st_mode & 0222) == 0) {
    return fail(EACCES);
  }
  const int fd = Os::openat(dirfd, name, flags, mode);
  if (fd < 0) return fd;
  note_special(fd, flags, name);
  // An O_PATH descriptor cannot be read or written, so its own number is not watched. The verdict
  // is kept under its /proc entry for a later reopen, and erased when the number now belongs to an
  // unwatched file.
  if ((flags & O_PATH) != 0) {
    const std::string handle = "/proc/self/fd/" + std::to_string(fd);
    if (watching) {
      watched_handles_.insert(handle);
    } else {
      watched_handles_.erase(handle);
    }
    opened(fd, false, false);
  } else {
    opened(fd, watching, writing);
  }
  return fd;
}

int FaultyOs::open_beneath(int dirfd, const char* name, int flags,
                           mode_t mode) {
  ++disk_lookups;
  if (on_call) on_call("open_beneath", name);
  if (!locked_dir.empty() && locked_dir == name) return fail(EACCES);
  const int fd = no_openat2 ? open_by_components(dirfd, name, flags, mode)
                           : Os::open_beneath(dirfd, name, flags, mode);
  if (fd >= 0) {
    opened(fd, false, false);
    // Only marks the descriptor; fstat and volume then report its device number one higher, so
    // that it differs from its parent's.
    if (ends_with(as_path(name).c_str(), other_file_system)) {
      other_devices_.insert(fd);
    }
  }
  return fd;
}

int FaultyOs::fstat(int fd, struct stat* st) {
  const int rc = Os::fstat(fd, st);
  if (rc == 0 && other_devices_.count(fd) != 0) ++st->st_dev;
  return rc;
}

// The walk's open: the same hooks as open_beneath; a directory on the
// other file system is refused as the kernel refuses a mount point.
int FaultyOs::open_within_mount(int dirfd, const char* name, int flags) {
  // Returns before the counter and the hook, so a refused attempt of this kind leaves no trace in
  // either.
  if (no_mount_check_in_open) return fail(ENOSYS);
  ++disk_lookups;
  if (on_call) on_call("open_beneath", name);
  if (!locked_dir.empty() && locked_dir == name) return fail(EACCES);
  if (ends_with(as_path(name).c_str(), other_file_system)) return fail(EXDEV);
  const int fd = Os::open_within_mount(dirfd, name, flags);
  if (fd >= 0) opened(fd, false, false);
  return fd;
}

int FaultyOs::volume(int fd, dev_t* device, std::optional<std::uint64_t>* mount) {
  const int rc = Os::volume(fd, device, mount);
  if (rc == 0 && other_devices_.count(fd) != 0) ++*device;
  return rc;
}

int FaultyOs::mkdirat(int dirfd, const char* name, mode_t mode) {
  ++mkdirs;
  if (on_call) on_call("mkdirat", name);
  if (fail_mkdir) return fail(EACCES);
  return Os::mkdirat(dirfd, name, mode);
}

bool FaultyOs::list_directory_fd(int fd, std::vector<dos::DirEntry>* out) {
  if (on_call) on_call("list", "");
  if (fail_listing) {
    errno = EACCES;
    return false;
  }
  return Os::list_directory_fd(fd, out);
}

ssize_t FaultyOs::read(int fd, void* buf, size_t n) {
  ++read_calls;
  if (record_calls) reads.push_back({buf, n});
  // Interrupts come before the watched count, so an interrupted read uses up no call number.
  if (interrupts > 0) {
    --interrupts;
    return fail(EINTR);
  }
  // With fail_reads_from at 3, reads 1 and 2 pass and all later ones fail. The count also runs
  // while the switch is 0, so a switch set midway still counts from the first watched read.
  if (watched(fd) && ++read_count_ >= fail_reads_from && fail_reads_from > 0) {
    return fail(EIO);
  }
  if (on_call && watched(fd)) on_call("read", std::to_string(Os::lseek(fd, 0, SEEK_CUR)));
  return Os::read(fd, buf, n);
}

ssize_t FaultyOs::write(int fd, const void* buf, size_t n) {
  if (record_calls) writes.push_back({buf, n});
  if (interrupts > 0) {
    --interrupts;
    return fail(EINTR);
  }
  if (!watched(fd)) return Os::write(fd, buf, n);
  if (on_call) on_call("write", "");
  ++write_count_;
  if (write_count_ == fail_write_call) return fail(EIO);
  // The limits add up, the smallest winning: 100 bytes in the short call become 10, with max_chunk
  // 4 they become 4, and with room 3 only 3.
  if (write_count_ == short_write_call) n = std::min<size_t>(n, 10);
  if (max_chunk != 0) n = std::min(n, max_chunk);
  if (room >= 0) {
    if (room == 0) return fail(ENOSPC);
    n = std::min<size_t>(n, static_cast<size_t>(room));
  }
  const ssize_t written = Os::write(fd, buf, n);
  // Charged with what was really written. With room 25, writes of 10 bytes take 10, 10 and 5, and
  // the next gets ENOSPC.
  if (room >= 0 && written > 0) room -= written;
  return written;
}

int FaultyOs::fsync(int fd) {
  ++fsyncs;
  if (watched(fd) && ++fsync_count_ == fail_fsync_call) return fail(EIO);
  return Os::fsync(fd);
}

// Called from the stream's helper thread: it reads only switches that a
// test sets before the stream exists.
int FaultyOs::fdatasync(int fd) {
  ++fdatasyncs;
  if (watched(fd) && fail_fdatasync) return fail(EIO);
  return Os::fdatasync(fd);
}

int FaultyOs::start_writeback(int fd, off_t offset, off_t n) {
  if (!watched(fd)) return Os::start_writeback(fd, offset, n);
  struct stat st;
  ::fstat(fd, &st);
  // Recorded before the fault, with the file's size at this moment, so refused requests are listed
  // too.
  writebacks.push_back({offset, n, st.st_size});
  if (fail_writeback) return fail(EIO);
  return Os::start_writeback(fd, offset, n);
}

ssize_t FaultyOs::copy_range(int in, int out, size_t n) {
  if (!watched(in) && !watched(out)) return Os::copy_range(in, out, n);
  // With kernel_copies at 2, two calls pass and the third finds 0. The decrement has then made it
  // -1, which means no limit, so it is set back to 0 to keep refusing.
  if (kernel_copies >= 0 && kernel_copies-- == 0) {
    kernel_copies = 0;
    return fail(EXDEV);
  }
  if (watched(in) && fail_copy_at >= 0) {
    const off_t at = Os::lseek(in, 0, SEEK_CUR);
    if (at >= fail_copy_at) return fail(EIO);
    // Stops the copy just short of the bad byte: with fail_copy_at 100 and the source at 60, at
    // most 40 bytes go through, and the next call fails at 100.
    n = std::min<size_t>(n, static_cast<size_t>(fail_copy_at - at));
  }
  if (watched(out) && room >= 0) {
    if (room == 0) return fail(ENOSPC);
    n = std::min<size_t>(n, static_cast<size_t>(room));
  }
  const ssize_t done = Os::copy_range(in, out, n);
  if (watched(out) && room >= 0 && done > 0) room -= done;
  return done;
}

int FaultyOs::clone_file(int in, int out) {
  if ((!watched(in) && !watched(out)) || reflink == Reflink::kSystem) {
    return Os::clone_file(in, out);
  }
  if (reflink == Reflink::kRefused) return fail(EOPNOTSUPP);
  struct stat st;
  if (Os::fstat(in, &st) != 0) return -1;
  off_t from = 0;
  off_t to = 0;
  const auto want = static_cast<size_t>(
      reflink == Reflink::kMade ? st.st_size : st.st_size / 2);
  for (size_t done = 0; done < want;) {
    // Explicit offsets leave both descriptors' own positions alone. The loop is needed because one
    // call may copy less than asked; a 9-byte source cut short gets 4 bytes before ENOSPC.
    const ssize_t n = ::copy_file_range(in, &from, out, &to, want - done, 0);
    if (n <= 0) return -1;
    done += static_cast<size_t>(n);
  }
  return reflink == Reflink::kMade ? 0 : fail(ENOSPC);
}

int FaultyOs::close(int fd) {
  // Must be worked out before the sets forget the descriptor. They forget it before the real
  // close, after which the number may be given out again.
  const bool counted = watched(fd) && writable_.count(fd) != 0;
  watched_.erase(fd);
  writable_.erase(fd);
  other_devices_.erase(fd);
  watched_handles_.erase("/proc/self/fd/" + std::to_string(fd));
  const int rc = Os::close(fd);
  // The fault is reported after the real close, so the descriptor does not leak.
  if (counted && ++close_count_ == fail_close_call) return fail(EIO);
  return rc;
}

int FaultyOs::stat(const char* path, struct stat* st) {
  ++entry_looks;
  ++disk_lookups;
  return Os::stat(path, st);
}

int FaultyOs::fstatat(int dirfd, const char* name, struct stat* st, int flags) {
  ++entry_looks;
  ++disk_lookups;
  return Os::fstatat(dirfd, name, st, flags);
}

int FaultyOs::faccessat(int dirfd, const char* name, int mode, int flags) {
  ++entry_looks;
  ++disk_lookups;
  // as_path puts "/" in front, so "/OUT" matches just the entry OUT, while "OUT" would match
  // LAYOUT too.
  if (ends_with(as_path(name).c_str(), read_only)) return fail(EACCES);
  return Os::faccessat(dirfd, name, mode, flags);
}

int FaultyOs::mkdir(const char* path, mode_t mode) {
  ++mkdirs;
  if (fail_mkdir) return fail(EACCES);
  return Os::mkdir(path, mode);
}

int FaultyOs::renameat(int from_dirfd, const char* from, int to_dirfd,
                       const char* to) {
  if (on_call) on_call("renameat", to);
  return Os::renameat(from_dirfd, from, to_dirfd, to);
}

int FaultyOs::flock(int fd, int operation) {
  lock_operations.push_back(operation);
  if (on_call) on_call("flock", "");
  if (refuse_locks) return fail(ENOLCK);
  // With held_locks at 2, two tries with LOCK_NB fail and the third reaches the system. Calls
  // without LOCK_NB use none up.
  if ((operation & LOCK_NB) != 0 && held_locks > 0) {
    --held_locks;
    return fail(EWOULDBLOCK);
  }
  return Os::flock(fd, operation);
}

std::string FaultyOs::getcwd() {
  if (!cwd) return Os::getcwd();
  if (cwd->empty()) errno = ENOENT;
  return *cwd;
}

// The directory that `cwd` names stands for the working directory.
int FaultyOs::stat_working_directory(struct stat* st) {
  if (!cwd) return Os::stat_working_directory(st);
  return ::stat(cwd->empty() ? "" : cwd->c_str(), st);
}

std::string FaultyOs::realpath(const char* path) {
  ++disk_lookups;
  return Os::realpath(path);
}
