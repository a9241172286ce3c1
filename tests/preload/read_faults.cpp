// A test-only preload that injects faults and delays into the reads and
// writes of regular files, for the reliability tests. Each is set by an
// environment variable; a file is named by the end of its absolute path
// (e.g. "/DIST/KEYPILOT.EXE").
//
//   SETUPKIT_TEST_FAIL_READ=<end of path>, SETUPKIT_TEST_FAIL_READ_AFTER=<n>:
//     reads of that file give its first n bytes, then fail with EIO.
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
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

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

}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t n) {
  using Read = ssize_t (*)(int, void*, size_t);
  static const Read real = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
  static const long long pace = number("SETUPKIT_TEST_PACE_READ_NS");
  static const char* fail = text("SETUPKIT_TEST_FAIL_READ");
  static const long long fail_after = number("SETUPKIT_TEST_FAIL_READ_AFTER");
  static const char* hold = text("SETUPKIT_TEST_HOLD_READ");
  static const char* gate = text("SETUPKIT_TEST_HOLD_GATE");
  if (!is_regular(fd)) return real(fd, buf, n);

  if (hold && gate && names(fd, hold) && access(gate, F_OK) == 0) {
    char held[4096];
    std::snprintf(held, sizeof held, "%s.held", gate);
    const int mark = open(held, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (mark >= 0) close(mark);
    while (access(gate, F_OK) == 0) pause_ns(2000000);
  }
  pause_ns(pace * static_cast<long long>(n));
  if (fail && names(fd, fail)) {
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at >= fail_after) {
      errno = EIO;
      return -1;
    }
    if (static_cast<long long>(n) > fail_after - at) {
      n = static_cast<size_t>(fail_after - at);
    }
  }
  return real(fd, buf, n);
}

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static const Write real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
  static const long long pace = number("SETUPKIT_TEST_PACE_WRITE_NS");
  if (pace > 0 && is_regular(fd)) pause_ns(pace);
  return real(fd, buf, n);
}
