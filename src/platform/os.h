// The seam between the platform layer and the operating system.
//
// Every system call that the DOS services below make goes through Os, so
// that a test can install a wrapper that fails the next open, read, write,
// fsync or close on request. The default passes each call straight to POSIX
// and returns its result; errno is left as the call set it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace dos {

struct DirEntry {
  std::string name;
  unsigned char type;  // d_type: DT_REG, DT_DIR, DT_LNK, ... or DT_UNKNOWN
};

class Os {
 public:
  virtual ~Os() = default;

  virtual int open(const char* path, int flags, mode_t mode);
  virtual ssize_t read(int fd, void* buf, size_t n);
  virtual ssize_t write(int fd, const void* buf, size_t n);
  virtual off_t lseek(int fd, off_t offset, int whence);
  virtual int fstat(int fd, struct stat* st);
  virtual int fsync(int fd);
  virtual int ftruncate(int fd, off_t length);
  virtual int close(int fd);
  // F_GETFL / F_SETFL: an opened stream clears the O_NONBLOCK it opened with.
  virtual int fcntl(int fd, int cmd, int arg);
  virtual int stat(const char* path, struct stat* st);
  virtual int lstat(const char* path, struct stat* st);
  virtual int access(const char* path, int mode);
  virtual int mkdir(const char* path, mode_t mode);
  virtual int unlink(const char* path);
  // Reads the names of a directory, "." and ".." left out, in no order,
  // into *out (replacing what it held; its strings' storage is reused).
  // False (errno set) when the directory cannot be opened or read.
  virtual bool list_directory(const char* path, std::vector<DirEntry>* out);
  // The working directory; empty (errno set) when it cannot be had.
  virtual std::string getcwd();
  // The absolute path of `path` with every link resolved; empty (errno set)
  // when it cannot be had.
  virtual std::string realpath(const char* path);
};

// The Os in force: the POSIX default unless a test has installed another.
Os& os();
// Installs `replacement` (not owned; nullptr puts the default back).
void set_os(Os* replacement);

}  // namespace dos
