// Opening a stream on an entry of a held directory: the entry's type read
// without opening it, the file then opened as that very entry, never
// through a link.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files/diagnostic_line.h"
#include "platform/files/directory.h"
#include "platform/files/image_overlay.h"
#include "platform/files/stream.h"
#include "platform/files/stream_file.h"
#include "platform/system/os.h"

namespace dos {
namespace {

struct Mode {
  int flags;
  bool readable;
  bool writable;
  bool text;
  bool empties;
  bool exclusive;  // a new file only: fails when anything bears the name
};

std::optional<Mode> parse_mode(std::string_view mode) {
  if (mode == "rb") return Mode{O_RDONLY, true, false, false, false, false};
  if (mode == "wb") return Mode{O_WRONLY, false, true, false, true, false};
  if (mode == "wt") return Mode{O_WRONLY, false, true, true, true, false};
  if (mode == "wbx") return Mode{O_WRONLY, false, true, false, true, true};
  if (mode == "wtx") return Mode{O_WRONLY, false, true, true, true, true};
  if (mode == "r+t") return Mode{O_RDWR, true, true, true, false, false};
  if (mode == "r+b") return Mode{O_RDWR, true, true, false, false, false};
  return std::nullopt;
}

int close_failed(int fd) {
  const int saved = errno;
  os().close(fd);
  errno = saved;
  return -1;
}

// A new file, nothing of that name there before (not even a link).
int create_new(const Directory& dir, const char* name, const Mode& mode) {
  const int fd = os().openat(dir.fd(), name,
                             mode.flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0) overlay_note_made(dir, name);
  return fd;
}

// What a descriptor just opened must be for `mode`: a regular file, with
// one link only when the mode writes. -1 (errno set, the descriptor
// closed) when it is not.
int check_opened(int fd, const Mode& mode) {
  struct stat st;
  if (os().fstat(fd, &st) != 0) return close_failed(fd);
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
    return close_failed(fd);
  }
  if (mode.writable && st.st_nlink > 1) {
    errno = EMLINK;
    return close_failed(fd);
  }
  return fd;
}

// Without /proc: the name again below the held directory, never through a
// link (O_NOFOLLOW), without waiting for a FIFO's other end (O_NONBLOCK)
// and without taking a terminal (O_NOCTTY), then checked before any read:
// whatever has taken the name since it was looked at is closed unless it
// is a file that `mode` may open. What cannot be opened so is told by its
// type, as the look at it would have told.
int open_by_name_again(const Directory& dir, const char* name,
                       const Mode& mode) {
  const int fd = os().openat(
      dir.fd(), name,
      mode.flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0);
  if (fd < 0) {
    const int error = errno;
    struct stat st;
    if (os().fstatat(dir.fd(), name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(st.st_mode)) {
      errno = S_ISLNK(st.st_mode) ? ELOOP : S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
    } else {
      errno = error;
    }
    return -1;
  }
  if (check_opened(fd, mode) < 0) return -1;
  const int status = os().fcntl(fd, F_GETFL, 0);
  if (status < 0 || os().fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
    return close_failed(fd);
  }
  return fd;
}

// Opens an existing entry, only when it is a regular file and never through
// a link (ELOOP): its type is read from a descriptor that opens nothing
// (O_PATH), and the file is then opened through that descriptor's /proc
// entry, which opens that very file, so that no device or FIFO is ever
// opened. A writing mode takes no file with another hard link (EMLINK).
int open_existing(const Directory& dir, const char* name, const Mode& mode) {
  const int handle =
      os().openat(dir.fd(), name, O_PATH | O_CLOEXEC | O_NOFOLLOW, 0);
  if (handle < 0) return -1;
  struct stat st;
  if (os().fstat(handle, &st) != 0) return close_failed(handle);
  if (S_ISLNK(st.st_mode)) {
    errno = ELOOP;
    return close_failed(handle);
  }
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
    return close_failed(handle);
  }
  if (mode.writable && st.st_nlink > 1) {
    errno = EMLINK;
    return close_failed(handle);
  }
  int fd = os().reopen(handle, mode.flags | O_CLOEXEC | O_NOCTTY);
  const bool no_proc = fd < 0 && errno == ENOENT;
  const int saved = errno;
  os().close(handle);
  errno = saved;
  if (no_proc) return open_by_name_again(dir, name, mode);
  return fd;
}

int open_in(const Directory& dir, const std::string& name, const Mode& mode) {
  if (mode.exclusive) return create_new(dir, name.c_str(), mode);
  int fd = open_existing(dir, name.c_str(), mode);
  // A writing mode creates the file when nothing bears its name.
  if (fd < 0 && errno == ENOENT && mode.empties) {
    fd = create_new(dir, name.c_str(), mode);
    if (fd < 0 && errno == EEXIST) errno = EAGAIN;
  }
  if (fd >= 0 && mode.empties && !mode.exclusive &&
      os().ftruncate(fd, 0) != 0) {
    return close_failed(fd);
  }
  return fd;
}

}  // namespace

FilePtr fopen(const char* dos_path, const char* mode) {
  std::string name;
  const std::optional<Directory> dir = open_parent(dos_path, &name);
  if (!dir) {
    record_failure(dos_path, errno);
    return nullptr;
  }
  return fopen_at(*dir, name, mode);
}

FilePtr fopen_at(const Directory& dir, const std::string& name,
                 const char* mode) {
  const std::optional<Mode> parsed = parse_mode(mode);
  if (!parsed) {
    errno = EINVAL;
    return nullptr;
  }
  const std::string dos_path = dir.dos_path_of(name);
  const std::string host_path = dir.host_path_of(name);
  // A file of an image's stage gets its bytes from the image first; one
  // that FAT marks read-only is so for every writer, root too.
  if (!parsed->exclusive && parsed->writable && fat_read_only(dir, name)) {
    record_failure(dos_path, host_path, EACCES);
    return nullptr;
  }
  if (!parsed->exclusive && !fill_before_open(dir, name)) {
    errno = EIO;
    return nullptr;
  }
  const int fd = open_in(dir, name, *parsed);
  if (fd < 0) {
    const int error = errno;
    if (error == ENODEV) {
      record_failure_text(dos_path, host_path, "is not a regular file, which the installer never opens");
    } else if (error == EMLINK) {
      record_failure_text(dos_path, host_path,
                          "has more than one link, and nothing is written through a link");
    } else {
      record_failure(dos_path, host_path, error);
    }
    errno = error;
    return nullptr;
  }
  return FilePtr(new FILE(fd, parsed->readable, parsed->writable, parsed->text,
                          dos_path, host_path));
}

}  // namespace dos
