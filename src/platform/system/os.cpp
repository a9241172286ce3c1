/*
 * Carries out the file, directory and mount operations behind Os: many are a single system call,
 * others add a fallback for when the kernel refuses one. Opens for reading share a helper that
 * first tries to leave the access time alone. Opening below a directory uses openat2 or else walks
 * the name part by part, while opening within one mount has no such substitute and reports ENOSYS.
 * The state kept between calls is a descriptor on /proc/self/fd, the remembered lack of openat2, a
 * listing buffer per thread and the installed replacement, which os() prefers to its default
 * object.
 */
#include "platform/system/os.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <linux/fs.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#endif

namespace dos {

namespace {

// A file or directory opened for reading only keeps its access time where
// the system lets it (the owner, or root: O_NOATIME), so that a run that
// only looks changes no time stamp.
template <typename Open>
int open_keeping_access_time(int flags, Open open) {
  // O_RDONLY is 0, so the access mode has to be masked out to be tested. O_PATH opens show the
  // same 0 and are told apart here, because openat2 refuses O_NOATIME together with O_PATH.
  if ((flags & O_ACCMODE) != O_RDONLY || (flags & O_PATH) != 0) return open(flags);
  const int fd = open(flags | O_NOATIME);
  // The system answers EPERM when the user may not ask for O_NOATIME on this file, so only that
  // error earns a second try without the flag; others go back with errno as set.
  if (fd >= 0 || errno != EPERM) return fd;
  return open(flags);
}

}  // namespace

int Os::open(const char* path, int flags, mode_t mode) {
  return open_keeping_access_time(
      flags, [&](int f) { return ::open(path, f, mode); });
}

ssize_t Os::read(int fd, void* buf, size_t n) { return ::read(fd, buf, n); }

ssize_t Os::write(int fd, const void* buf, size_t n) {
  return ::write(fd, buf, n);
}

off_t Os::lseek(int fd, off_t offset, int whence) {
  return ::lseek(fd, offset, whence);
}

int Os::fstat(int fd, struct stat* st) { return ::fstat(fd, st); }

bool Os::is_kernel_file(int fd) {
#if defined(__linux__)
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  return fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC;
#else
  (void)fd;
  return false;
#endif
}

int Os::volume(int fd, dev_t* device, std::optional<std::uint64_t>* mount) {
  mount->reset();
#ifdef STATX_MNT_ID
  struct statx stx = {};
  // The empty name with AT_EMPTY_PATH makes statx describe fd itself.
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &stx) == 0) {
    *device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
    // The kernel sets this mask bit only when it filled in the mount id; without it the call still
    // succeeds with the device alone.
    if ((stx.stx_mask & STATX_MNT_ID) != 0) *mount = stx.stx_mnt_id;
    return 0;
  }
  // Only a kernel without statx goes on to fstat, which gives the device and leaves *mount empty.
  if (errno != ENOSYS) return -1;
#endif
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  *device = st.st_dev;
  return 0;
}

int Os::fsync(int fd) { return ::fsync(fd); }

int Os::fdatasync(int fd) { return ::fdatasync(fd); }

int Os::start_writeback(int fd, off_t offset, off_t n) {
#if defined(__linux__)
  return ::sync_file_range(fd, offset, n, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
  (void)offset;
  (void)n;
  errno = ENOSYS;
  return -1;
#endif
}

ssize_t Os::copy_range(int in, int out, size_t n) {
#if defined(__linux__)
  // Null offset pointers make the call use and advance both descriptors' own file offsets, so
  // repeated calls continue where the last one stopped.
  return ::copy_file_range(in, nullptr, out, nullptr, n, 0);
#else
  (void)in;
  (void)out;
  (void)n;
  errno = ENOSYS;
  return -1;
#endif
}

int Os::clone_file(int in, int out) {
#if defined(__linux__) && defined(FICLONE)
  return ::ioctl(out, FICLONE, in);
#else
  (void)in;
  (void)out;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

int Os::ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }

int Os::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }

int Os::fchown(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); }

int Os::close(int fd) { return ::close(fd); }

int Os::fcntl(int fd, int cmd, int arg) { return ::fcntl(fd, cmd, arg); }

int Os::stat(const char* path, struct stat* st) { return ::stat(path, st); }



int Os::mkdir(const char* path, mode_t mode) { return ::mkdir(path, mode); }

int Os::unlink(const char* path) { return ::unlink(path); }

int Os::openat(int dirfd, const char* name, int flags, mode_t mode) {
  return open_keeping_access_time(
      flags, [&](int f) { return ::openat(dirfd, name, f, mode); });
}

namespace {

// /proc/self/fd held open for reopen: this process's own, so a child made
// by fork lets it go and opens its own at its first reopen.
int g_proc_fds = -1;
bool g_proc_fds_tried = false;

// The inherited descriptor still shows the parent's descriptors, since "self" was resolved when it
// was opened. Using it in the child would reopen the parent's files, so it is closed and the next
// reopen starts afresh.
void forget_proc_fds_in_child() {
  if (g_proc_fds >= 0) ::close(g_proc_fds);
  g_proc_fds = -1;
  g_proc_fds_tried = false;
}

}  // namespace

int Os::reopen(int handle, int flags) {
  if (!g_proc_fds_tried) {
    // The static registers the handler once per process; a child inherits the registration, so its
    // own first reopen does not add a second one.
    static const bool registered = ::pthread_atfork(nullptr, nullptr, forget_proc_fds_in_child) == 0;
    (void)registered;
    g_proc_fds = ::open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
    // Set even when the open failed, so a missing /proc is not tried for again on each call; the
    // full path is used below instead.
    g_proc_fds_tried = true;
  }
  char name[32] = "/proc/self/fd/";
  // The prefix is 14 characters, so for handle 7 the buffer holds "/proc/self/fd/7" and name +
  // kPrefix is "7", the name looked up in the held directory.
  constexpr std::size_t kPrefix = sizeof "/proc/self/fd/" - 1;
  *std::to_chars(name + kPrefix, name + sizeof name - 1, handle).ptr = '\0';
  return open_keeping_access_time(flags, [&](int f) {
    if (g_proc_fds >= 0) return ::openat(g_proc_fds, name + kPrefix, f);
    return ::open(name, f);
  });
}

int Os::open_beneath(int dirfd, const char* name, int flags, mode_t mode) {
  return open_keeping_access_time(flags, [&](int f) {
#if defined(SYS_openat2) && defined(RESOLVE_BENEATH)
    static std::atomic<bool> missing{false};
    if (!missing.load(std::memory_order_relaxed)) {
      struct open_how how = {};
      how.flags = static_cast<unsigned long long>(f);
      how.mode = (f & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
      how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
      const long fd = ::syscall(SYS_openat2, dirfd, name, &how, sizeof how);
      // EPERM falls through without marking the call missing, since O_NOATIME alone can cause it.
      // The walk below then meets EPERM too, and the helper repeats the whole attempt without the
      // flag, openat2 first.
      if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) {
        return static_cast<int>(fd);
      }
      // ENOSYS will not change while the kernel runs, so later calls go straight to the walk.
      if (errno == ENOSYS) missing.store(true, std::memory_order_relaxed);
    }
#endif
    return open_by_components(dirfd, name, f, mode);
  });
}

// Splits the name first, so a ".." anywhere is refused before anything is opened, then descends
// one directory at a time. Each step starts from a descriptor already held, so renaming a parent
// meanwhile cannot redirect it.
int Os::open_by_components(int dirfd, const char* name, int flags,
                           mode_t mode) {
  const std::string_view path(name);
  if (path.starts_with('/')) {
    errno = EXDEV;
    return -1;
  }
  std::vector<std::string> parts;
  // Empty parts and "." are dropped: "a//./b" gives "a" and "b". At the last part end is
  // path.size(), so at passes it and the loop stops.
  for (std::size_t at = 0; at <= path.size();) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    const std::string_view part = path.substr(at, end - at);
    if (part == "..") {
      errno = EXDEV;
      return -1;
    }
    if (!part.empty() && part != ".") parts.emplace_back(part);
    at = end + 1;
  }
  // A name such as "" or "." leaves no parts and opens dirfd's own directory.
  if (parts.empty()) parts.emplace_back(".");
  int at = dirfd;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    // O_PATH needs no read permission on the directories in between, only the right to search
    // them.
    const int next = ::openat(at, parts[i].c_str(),
                              O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Kept before the close, which may overwrite errno.
    const int error = errno;
    // Only descriptors opened by this walk are closed; dirfd stays the caller's.
    if (at != dirfd) ::close(at);
    if (next < 0) {
      errno = error;
      return -1;
    }
    at = next;
  }
  const int fd = ::openat(at, parts.back().c_str(), flags | O_NOFOLLOW, mode);
  const int error = errno;
  if (at != dirfd) ::close(at);
  errno = error;
  return fd;
}

int Os::open_within_mount(int dirfd, const char* name, int flags) {
#if defined(SYS_openat2) && defined(RESOLVE_NO_XDEV)
  static std::atomic<bool> missing{false};
  if (!missing.load(std::memory_order_relaxed)) {
    // An EPERM that the access time's flag alone brings is no missing call.
    const int fd = open_keeping_access_time(flags, [&](int f) {
      struct open_how how = {};
      how.flags = static_cast<unsigned long long>(f);
      how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS |
                    RESOLVE_NO_XDEV;
      return static_cast<int>(::syscall(SYS_openat2, dirfd, name, &how, sizeof how));
    });
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return fd;
    // The helper has already retried without O_NOATIME, so an EPERM that remains is taken, like
    // ENOSYS, as the call not being available, and later calls skip it.
    missing.store(true, std::memory_order_relaxed);
  }
#else
  (void)dirfd;
  (void)name;
  (void)flags;
#endif
  // The walk by components is no substitute here: it would cross a mount point without noticing.
  errno = ENOSYS;
  return -1;
}

int Os::fstatat(int dirfd, const char* name, struct stat* st, int flags) {
  return ::fstatat(dirfd, name, st, flags);
}

int Os::faccessat(int dirfd, const char* name, int mode, int flags) {
  return ::faccessat(dirfd, name, mode, flags);
}

int Os::mkdirat(int dirfd, const char* name, mode_t mode) {
  return ::mkdirat(dirfd, name, mode);
}

int Os::unlinkat(int dirfd, const char* name, int flags) {
  return ::unlinkat(dirfd, name, flags);
}

int Os::renameat(int from_dirfd, const char* from, int to_dirfd,
                 const char* to) {
  return ::renameat(from_dirfd, from, to_dirfd, to);
}

int Os::flock(int fd, int operation) { return ::flock(fd, operation); }

int Os::fstatvfs(int fd, struct statvfs* st) { return ::fstatvfs(fd, st); }

int Os::faccessat(int dirfd, const char* name, int mode) {
  return ::faccessat(dirfd, name, mode, AT_EACCESS | AT_SYMLINK_NOFOLLOW);
}

namespace {

bool is_dot_or_dot_dot(const char* name) {
  return name[0] == '.' &&
         (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Stores one entry, reusing the string already in that place.
void store(std::vector<DirEntry>* out, std::size_t index, const char* name,
           unsigned char type) {
  // A reused entry must have each field reset, or the previous listing's values would show
  // through; a field added to DirEntry needs its reset here too.
  if (index < out->size()) {
    (*out)[index].name.assign(name);
    (*out)[index].type = type;
    (*out)[index].dos_name.clear();
    (*out)[index].hidden = false;
    (*out)[index].fat_attributes = -1;
  } else {
    out->push_back(DirEntry{name, type});
  }
}

}  // namespace

// The strings already in *out are reused, so that a caller that lists many
// directories through one vector does not allocate a name per entry. On
// Linux the entries are read with getdents64 straight from the descriptor,
// without the extra fstat that opendir makes.
bool Os::list_directory_fd(int fd, std::vector<DirEntry>* out) {
  std::size_t count = 0;
  int read_error = 0;
#if defined(__linux__)
  // Aligned for the dirent64 records read in place, and one per thread, so that listings on
  // different threads do not overwrite each other.
  alignas(8) static thread_local char buffer[32 * 1024];
  ssize_t n;
  while ((n = ::getdents64(fd, buffer, sizeof buffer)) > 0) {
    for (ssize_t pos = 0; pos < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + pos);
      if (!is_dot_or_dot_dot(entry->d_name)) {
        store(out, count++, entry->d_name, entry->d_type);
      }
      // Records vary in length, so the next one is found by d_reclen, not by the size of the
      // struct.
      pos += entry->d_reclen;
    }
  }
  if (n < 0) read_error = errno;
#else
  // closedir closes the descriptor it was given, so it gets a copy and fd stays open for the
  // caller.
  const int copy = ::dup(fd);
  if (copy < 0) return false;
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    ::close(copy);
    return false;
  }
  ::rewinddir(dir);
  // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
  // them apart.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (!is_dot_or_dot_dot(entry->d_name)) {
      store(out, count++, entry->d_name, entry->d_type);
    }
    errno = 0;
  }
  read_error = errno;
  ::closedir(dir);
#endif
  // Cuts off entries left from a longer earlier listing. After a read error *out holds the names
  // read before it.
  out->resize(count);
  if (read_error != 0) {
    // Set again because the steps since the failure may have changed errno.
    errno = read_error;
    return false;
  }
  return true;
}

std::string Os::getcwd() {
  std::string buf(PATH_MAX, '\0');
  // ERANGE means the path did not fit, so the buffer doubles, say from 4096 to 8192 bytes, and the
  // call is repeated; another error gives an empty string.
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buf.resize(buf.size() * 2);
  }
  // Cuts the buffer's unused tail, so the length is that of the path.
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

int Os::stat_working_directory(struct stat* st) { return ::stat(".", st); }

std::string Os::realpath(const char* path) {
  // Given a null buffer, realpath allocates the result with malloc, so it is released with free
  // once copied into the string.
  std::unique_ptr<char, decltype(&std::free)> resolved(
      ::realpath(path, nullptr), &std::free);
  if (!resolved) return {};
  return resolved.get();
}

namespace {
Os* replacement_os = nullptr;
}  // namespace

// Never destroyed: what static objects close on the way out (a held
// directory, say) still goes through it.
Os& os() {
  static Os& posix = *new Os;
  return replacement_os != nullptr ? *replacement_os : posix;
}

// The pointer is read at each os() call, so a change takes effect from the next one; the
// replacement must outlive its time in force.
void set_os(Os* replacement) { replacement_os = replacement; }

// The new thread takes its signal mask from this one: everything blocked
// while it starts.
std::jthread start_quiet_thread(std::function<void()> task) {
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  std::jthread thread;
  try {
    // When the system cannot start a thread, the exception is swallowed and thread stays empty,
    // which the caller sees as not joinable.
    thread = std::jthread(std::move(task));
  } catch (const std::system_error&) {
  }
  // Restored only after the start, since the new thread copies the mask in force at its creation.
  // Signals that came meanwhile were held pending and are delivered now.
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return thread;
}

}  // namespace dos
