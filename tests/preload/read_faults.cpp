// A test-only preload that injects faults and delays into the reads and
// writes of regular files, for the reliability tests: those of read and
// write, and those of the kernel's copy (copy_file_range), whose source
// counts as read and whose destination as written (a paced one moves at
// most 64 KiB a call, as the installer's reads ask for). A reflink (FICLONE) of
// a file whose reads are failed, paced or held is refused, so that its
// bytes go through those. Each is set by an environment variable; a file is
// named by the end of its absolute path (e.g. "/DIST/KEYPILOT.EXE").
//
//   SETUPKIT_TEST_FAIL_READ=<end of path>, SETUPKIT_TEST_FAIL_READ_AFTER=<n>:
//     reads of that file give its first n bytes, then fail with EIO.
//   SETUPKIT_TEST_FAIL_OPEN=<end of path>: an open of that file (not a mere
//     look at it, O_PATH) fails with EACCES, as for a user without the right.
//   SETUPKIT_TEST_PACE_READ_NS=<ns>: a read of a regular file first waits
//     ns nanoseconds for every byte asked for.
//   SETUPKIT_TEST_PACE_WRITE_NS=<ns>: a write to a regular file first
//     waits ns nanoseconds.
//   SETUPKIT_TEST_HOLD_READ=<end of path>, SETUPKIT_TEST_HOLD_GATE=<path>:
//     a read of that file waits while the gate path exists; the file
//     <gate>.held is made when the wait begins.
//
// A wait goes on after a signal handler has run, for the time left, so that
// breaks do not shorten it.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

long long number(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::atoll(value) : 0;
}

const char* text(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

void pause_ns(long long ns) {
  if (ns <= 0) return;
  struct timespec left = {static_cast<time_t>(ns / 1000000000LL),
                          static_cast<long>(ns % 1000000000LL)};
  while (nanosleep(&left, &left) == -1 && errno == EINTR) {
  }
}

bool is_regular(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// True when the file open as `fd` has a path that ends in `end`.
bool names(int fd, const char* end) {
  char link[64];
  char path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  const std::size_t length = static_cast<std::size_t>(n);
  const std::size_t end_length = std::strlen(end);
  return length >= end_length &&
         std::memcmp(path + length - end_length, end, end_length) == 0;
}

constexpr size_t kPacedPiece = 64 * 1024;

struct Settings {
  long long pace_read = number("SETUPKIT_TEST_PACE_READ_NS");
  long long pace_write = number("SETUPKIT_TEST_PACE_WRITE_NS");
  const char* fail = text("SETUPKIT_TEST_FAIL_READ");
  const char* fail_open = text("SETUPKIT_TEST_FAIL_OPEN");
  long long fail_after = number("SETUPKIT_TEST_FAIL_READ_AFTER");
  const char* hold = text("SETUPKIT_TEST_HOLD_READ");
  const char* gate = text("SETUPKIT_TEST_HOLD_GATE");
};

const Settings& settings() {
  static const Settings s;
  return s;
}

// What a read of up to `*n` bytes from `fd`, at `at`, meets first: the
// hold, the pace, and the failure, which cuts *n to what is left before it.
// False (errno set) when the read fails at once.
bool before_reading(int fd, off_t at, size_t* n) {
  const Settings& s = settings();
  if (s.hold && s.gate && names(fd, s.hold) && access(s.gate, F_OK) == 0) {
    char held[4096];
    std::snprintf(held, sizeof held, "%s.held", s.gate);
    const int mark = open(held, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (mark >= 0) close(mark);
    while (access(s.gate, F_OK) == 0) pause_ns(2000000);
  }
  pause_ns(s.pace_read * static_cast<long long>(*n));
  if (s.fail && names(fd, s.fail)) {
    if (at >= s.fail_after) {
      errno = EIO;
      return false;
    }
    if (static_cast<long long>(*n) > s.fail_after - at) {
      *n = static_cast<size_t>(s.fail_after - at);
    }
  }
  return true;
}

// The descriptor just opened, or -1 with EACCES when it is the file whose
// opens fail.
int opened(int fd, int flags) {
  const char* end = settings().fail_open;
  if (fd < 0 || end == nullptr || (flags & O_PATH) != 0 || !names(fd, end)) return fd;
  close(fd);
  errno = EACCES;
  return -1;
}

mode_t mode_of(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

#define SETUPKIT_OPEN_AT(name)                                                 \
  extern "C" int name(int dirfd, const char* path, int flags, ...) {            \
    using Open = int (*)(int, const char*, int, ...);                          \
    static const Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, #name));   \
    va_list args;                                                              \
    va_start(args, flags);                                                     \
    const mode_t mode = mode_of(flags, args);                                  \
    va_end(args);                                                              \
    return opened(real(dirfd, path, flags, mode), flags);                      \
  }
#define SETUPKIT_OPEN(name)                                                    \
  extern "C" int name(const char* path, int flags, ...) {                       \
    using Open = int (*)(const char*, int, ...);                               \
    static const Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, #name));   \
    va_list args;                                                              \
    va_start(args, flags);                                                     \
    const mode_t mode = mode_of(flags, args);                                  \
    va_end(args);                                                              \
    return opened(real(path, flags, mode), flags);                             \
  }
SETUPKIT_OPEN_AT(openat)
SETUPKIT_OPEN_AT(openat64)
SETUPKIT_OPEN(open)
SETUPKIT_OPEN(open64)

extern "C" ssize_t read(int fd, void* buf, size_t n) {
  using Read = ssize_t (*)(int, void*, size_t);
  static const Read real = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
  if (!is_regular(fd)) return real(fd, buf, n);
  if (!before_reading(fd, lseek(fd, 0, SEEK_CUR), &n)) return -1;
  return real(fd, buf, n);
}

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static const Write real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
  if (settings().pace_write > 0 && is_regular(fd)) pause_ns(settings().pace_write);
  return real(fd, buf, n);
}

extern "C" ssize_t copy_file_range(int in, off_t* in_at, int out,
                                   off_t* out_at, size_t n, unsigned flags) {
  using Copy = ssize_t (*)(int, off_t*, int, off_t*, size_t, unsigned);
  static const Copy real =
      reinterpret_cast<Copy>(dlsym(RTLD_NEXT, "copy_file_range"));
  if (settings().pace_read > 0 && n > kPacedPiece) n = kPacedPiece;
  if (is_regular(in) &&
      !before_reading(in, in_at ? *in_at : lseek(in, 0, SEEK_CUR), &n)) {
    return -1;
  }
  if (settings().pace_write > 0 && is_regular(out)) pause_ns(settings().pace_write);
  return real(in, in_at, out, out_at, n, flags);
}

extern "C" int ioctl(int fd, unsigned long request, ...) {
  using Ioctl = int (*)(int, unsigned long, ...);
  static const Ioctl real = reinterpret_cast<Ioctl>(dlsym(RTLD_NEXT, "ioctl"));
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  if (request == FICLONE) {
    const Settings& s = settings();
    const int source = static_cast<int>(reinterpret_cast<std::intptr_t>(arg));
    if (s.pace_read > 0 || (s.fail && names(source, s.fail)) ||
        (s.hold && names(source, s.hold))) {
      errno = EOPNOTSUPP;
      return -1;
    }
  }
  return real(fd, request, arg);
}
