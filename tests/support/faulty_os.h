// The Os of the tests: every call goes to the system, as the default Os
// does, unless a switch below changes it; and it counts and records what a
// test wants to know about the calls made.
//
// The file faults (open, read, write, kernel copy, reflink, fsync, close,
// writeback, flush) apply to the watched files: those opened under a path
// ending in `watch`, or every file while `watch` is empty. A file opened by
// its name in a held directory counts as opened under "/" and that name; so
// does one opened through the /proc entry of a descriptor that looked at it
// (O_PATH), and the new file of a copy counts as the file whose name it is
// to take. Call numbers count from 1 over the
// watched files; 0 means never. Fault injection in the manner of LevelDB's
// fault-injection environment and ninja's VirtualFileSystem.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/os.h"

class FaultyOs : public dos::Os {
 public:
  FaultyOs();
  explicit FaultyOs(std::string watched);

  std::string watch;

  // The system without /proc (reopen fails with ENOENT) or without openat2
  // (open_beneath goes one component at a time), as where they are
  // missing. Both start as SETUPKIT_TEST_FALLBACK says ("proc", "openat2",
  // or both), so that the same tests run in each fallback.
  bool no_proc = false;
  bool no_openat2 = false;

  // Opening.
  bool fail_open = false;                // EACCES for every watched path
  bool refuse_read_only_writes = false;  // EACCES opening a file without
                                         // write permission for writing,
                                         // as for anyone but root
  std::function<void(const char* path)> on_open;  // before each open
  // Before each call relative to a held directory or a lock: the call's
  // name ("openat", "open_beneath", "mkdirat", "renameat", "flock",
  // "list"; "read" and "write" for a watched file) and the entry's name ("" for
  // flock, list and write; for read, the file's offset), so that a test can
  // change the tree at that very moment.
  std::function<void(std::string_view call, std::string_view name)> on_call;
  // flock: refused as a file system without locks does (ENOLCK), or, for
  // `held_locks` calls that do not wait, as held by another (EWOULDBLOCK).
  bool refuse_locks = false;
  int held_locks = 0;
  std::vector<int> lock_operations;

  // Reads and writes of watched files.
  int fail_reads_from = 0;   // this read and every later one fail (EIO)
  int fail_write_call = 0;   // this write fails (EIO)
  int short_write_call = 0;  // this write takes at most 10 bytes
  long long room = -1;       // bytes the writes take before ENOSPC; -1 no limit
  std::size_t max_chunk = 0; // every write takes at most this many; 0 all
  int interrupts = 0;        // the next reads and writes of any file: EINTR
  bool record_calls = false; // fills `reads` and `writes`

  // The kernel's copy (copy_range) and reflinks (clone_file) to or from a
  // watched file. After `kernel_copies` calls the kernel's copy is refused
  // (EXDEV); -1 never. A source lets the kernel copy up to byte
  // `fail_copy_at`, then fails (EIO); -1 all. `room` counts what the
  // kernel copies into a watched file too.
  int kernel_copies = -1;
  long long fail_copy_at = -1;
  // kRefused: EOPNOTSUPP; kMade: a whole copy; kCutShort: half of the file
  // copied, then ENOSPC. Neither moves an offset.
  enum class Reflink { kSystem, kRefused, kMade, kCutShort } reflink =
      Reflink::kSystem;

  // Storage, for watched files. A close fault counts only the files opened
  // for writing; the file is closed all the same.
  int fail_fsync_call = 0;
  int fail_close_call = 0;
  bool fail_writeback = false;
  bool fail_fdatasync = false;

  // Entries and directories.
  bool fail_listing = false;        // every directory unreadable (EACCES)
  std::string locked_dir;           // directories of this name cannot be
                                    // opened (EACCES), as one without rights
  std::string read_only;            // faccessat(W_OK) refused for names ending so
  std::string other_file_system;    // directories ending so: another device
  bool no_mount_check_in_open = false;  // open_within_mount: ENOSYS, as an old kernel
  std::optional<std::string> cwd;   // the working directory; "" unknown
  bool fail_mkdir = false;          // EACCES

  // What was called.
  struct Call {
    const void* at;
    std::size_t size;
  };
  std::vector<Call> reads, writes;
  struct Writeback {
    off_t offset;
    off_t n;
    off_t file_size;
  };
  std::vector<Writeback> writebacks;
  std::size_t read_calls = 0;
  int fsyncs = 0;
  int watched_fsyncs() const { return fsync_count_; }  // of watched files
  std::atomic<int> fdatasyncs{0};
  int mkdirs = 0;
  int entry_looks = 0;   // stat, fstatat, faccessat: one entry each
  int disk_lookups = 0;  // anything that looks at the disk by a path
  // The names opened (not O_PATH) that gave neither a regular file nor a
  // directory: a FIFO, a device, a socket.
  std::vector<std::string> special_opens;

  int open(const char* path, int flags, mode_t mode) override;
  // As an open of the handle's /proc/self/fd entry.
  int reopen(int handle, int flags) override;
  int openat(int dirfd, const char* name, int flags, mode_t mode) override;
  int open_beneath(int dirfd, const char* name, int flags,
                   mode_t mode) override;
  int open_within_mount(int dirfd, const char* name, int flags) override;
  int volume(int fd, dev_t* device, std::optional<std::uint64_t>* mount) override;
  int fstat(int fd, struct stat* st) override;
  int mkdirat(int dirfd, const char* name, mode_t mode) override;
  bool list_directory_fd(int fd, std::vector<dos::DirEntry>* out) override;
  int renameat(int from_dirfd, const char* from, int to_dirfd,
               const char* to) override;
  int flock(int fd, int operation) override;
  ssize_t read(int fd, void* buf, size_t n) override;
  ssize_t write(int fd, const void* buf, size_t n) override;
  int fsync(int fd) override;
  int fdatasync(int fd) override;
  int start_writeback(int fd, off_t offset, off_t n) override;
  ssize_t copy_range(int in, int out, size_t n) override;
  int clone_file(int in, int out) override;
  int close(int fd) override;
  int stat(const char* path, struct stat* st) override;
  int fstatat(int dirfd, const char* name, struct stat* st, int flags) override;
  // read_only holds for a name relative to a directory as for "/" and it.
  int faccessat(int dirfd, const char* name, int mode, int flags) override;
  int mkdir(const char* path, mode_t mode) override;
  std::string getcwd() override;
  int stat_working_directory(struct stat* st) override;
  std::string realpath(const char* path) override;

 private:
  bool watched(int fd) const { return watched_.count(fd) != 0; }
  // The path a name in a held directory stands for, for `watch`.
  static std::string as_path(const char* name);
  // Takes note of a descriptor just opened.
  void opened(int fd, bool watching, bool writing);
  void note_special(int fd, int flags, const char* name);

  std::set<int> watched_;
  std::set<std::string> watched_handles_;  // /proc entries of O_PATH ones
  std::set<int> other_devices_;
  std::set<int> writable_;
  int read_count_ = 0, write_count_ = 0, fsync_count_ = 0, close_count_ = 0;
};
