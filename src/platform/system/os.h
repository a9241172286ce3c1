// The seam between the platform layer and the operating system.
//
// Every system call that the DOS services below make goes through Os, so
// that a test can install a wrapper that fails the next open, read, write,
// copy, fsync or close on request. The default passes each call straight
// to the system and returns its result; errno is left as the call set it.
// An open for reading only asks the system to leave the access time as it
// is (O_NOATIME) where it lets (the owner, or root), so that a run that
// only looks changes no time stamp.
#pragma once

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace dos {

struct DirEntry {
  std::string name;
  unsigned char type;  // d_type: DT_REG, DT_DIR, DT_LNK, ... or DT_UNKNOWN
  // The short name DOS shows for it where DOS makes one up (filled in by
  // the listings of held directories); empty where DOS shows the name.
  std::string dos_name = {};
  // Hidden as DOS sees it (filled in by the listings of held directories):
  // a name that begins with "." on a folder drive, the FAT attribute on an
  // image's stage.
  bool hidden = false;
  // On an image's stage, the entry's FAT attributes (find.h's FA_ bits);
  // -1 elsewhere.
  int fat_attributes = -1;
};

class Os {
 public:
  virtual ~Os() = default;

  virtual int open(const char* path, int flags, mode_t mode);
  virtual ssize_t read(int fd, void* buf, size_t n);
  virtual ssize_t write(int fd, const void* buf, size_t n);
  virtual off_t lseek(int fd, off_t offset, int whence);
  virtual int fstat(int fd, struct stat* st);
  // True when the open file `fd` is one of the kernel's own (on procfs or
  // sysfs), whose size tells nothing of what reading it gives.
  virtual bool is_kernel_file(int fd);
  // The device of the open file `fd` and the id of the mount that holds
  // it (statx with STATX_MNT_ID, one call): two directories of one file
  // system that are different mounts (a bind mount) differ in it. *mount
  // stays empty where the kernel does not tell it; -1 (errno set) when not
  // even the device can be had.
  virtual int volume(int fd, dev_t* device, std::optional<std::uint64_t>* mount);
  virtual int fsync(int fd);
  // Called from a helper thread (see start_quiet_thread): a replacement
  // must allow that.
  virtual int fdatasync(int fd);
  // Starts writing the file's changed pages in [offset, offset + n) to
  // storage and waits for none of it (Linux sync_file_range with
  // SYNC_FILE_RANGE_WRITE alone, which leaves any failure for fsync to
  // report); -1 with ENOSYS where there is no such call.
  virtual int start_writeback(int fd, off_t offset, off_t n);
  // Copies up to n bytes from in's file offset to out's inside the kernel
  // (Linux copy_file_range), both offsets moved on by the count: the count,
  // 0 at the end of in, or -1 (errno set; ENOSYS where there is no such
  // call).
  virtual ssize_t copy_range(int in, int out, size_t n);
  // Makes out's whole content share in's storage (a reflink: Linux
  // FICLONE); 0, or -1 (errno set; EOPNOTSUPP where there is no such call).
  virtual int clone_file(int in, int out);
  virtual int ftruncate(int fd, off_t length);
  virtual int fchmod(int fd, mode_t mode);
  virtual int fchown(int fd, uid_t owner, gid_t group);
  virtual int close(int fd);
  // F_GETFL / F_SETFL: an opened stream clears the O_NONBLOCK it opened with.
  virtual int fcntl(int fd, int cmd, int arg);
  virtual int stat(const char* path, struct stat* st);
  virtual int mkdir(const char* path, mode_t mode);
  virtual int unlink(const char* path);
  // The calls relative to a directory descriptor that a held tree uses.
  virtual int openat(int dirfd, const char* name, int flags, mode_t mode);
  // Opens the very file that the O_PATH descriptor `handle` stands for,
  // with `flags`, through its entry in /proc/self/fd (that directory held
  // open from the first call on, so each reopen looks up one name, and let
  // go in a child made by fork); -1
  // (errno set; ENOENT where there is no /proc) when it cannot.
  virtual int reopen(int handle, int flags);
  // Opens `name` below `dirfd` with no link anywhere in it and nothing
  // above `dirfd` (openat2 with RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS;
  // where the kernel lacks it, open_by_components).
  virtual int open_beneath(int dirfd, const char* name, int flags,
                           mode_t mode);
  // Opens `name` below `dirfd` as open_beneath does, and only when it is
  // in the same mount as `dirfd` (openat2 with RESOLVE_NO_XDEV as well:
  // EXDEV for a mount point, a bind mount included). -1 with ENOSYS where
  // the kernel cannot tell it so, which leaves the check to the caller.
  virtual int open_within_mount(int dirfd, const char* name, int flags);
  // What open_beneath does without openat2: one component at a time, each
  // opened below the one before with O_NOFOLLOW (ELOOP for a link), the
  // ones before the last as directories; ".." and a leading "/" are refused
  // (EXDEV), as they would climb above `dirfd`.
  int open_by_components(int dirfd, const char* name, int flags, mode_t mode);
  virtual int fstatat(int dirfd, const char* name, struct stat* st,
                      int flags);
  virtual int faccessat(int dirfd, const char* name, int mode, int flags);
  virtual int mkdirat(int dirfd, const char* name, mode_t mode);
  virtual int unlinkat(int dirfd, const char* name, int flags);
  virtual int renameat(int from_dirfd, const char* from, int to_dirfd,
                       const char* to);
  virtual int flock(int fd, int operation);
  // The room of the file system that holds the open file `fd`.
  virtual int fstatvfs(int fd, struct statvfs* st);
  // Whether the running user may `mode` (W_OK, X_OK, ...) entry `name` of
  // `dirfd` as an open would judge it (AT_EACCESS, a link as itself).
  virtual int faccessat(int dirfd, const char* name, int mode);
  // Reads the names of the open directory `fd` from its offset on (a
  // directory just opened: from its start), "." and ".." left out, in no
  // order, into *out (replacing what it held; its strings' storage is
  // reused). False (errno set) when the directory cannot be read.
  virtual bool list_directory_fd(int fd, std::vector<DirEntry>* out);
  // The working directory; empty (errno set) when it cannot be had.
  virtual std::string getcwd();
  // The stat of the working directory itself (not of its path).
  virtual int stat_working_directory(struct stat* st);
  // The absolute path of `path` with every link resolved; empty (errno set)
  // when it cannot be had.
  virtual std::string realpath(const char* path);
};

// The Os in force: the POSIX default unless a test has installed another.
Os& os();
// Installs `replacement` (not owned; nullptr puts the default back).
void set_os(Os* replacement);

// Runs `task` on a thread of its own that takes no signal, so that every
// signal stays with the program's thread; a thread that cannot be started
// is returned not joinable, the task not run.
std::jthread start_quiet_thread(std::function<void()> task);

}  // namespace dos
