// A test-only preload that makes reads of regular files slow, so that a
// test can reach the installation phase while it is at work. The delay is
// SETUPKIT_TEST_READ_NS_PER_BYTE nanoseconds for each byte asked for, by
// read or as the source of the kernel's copy (copy_file_range, which then
// moves at most 64 KiB a call, as the installer's reads ask for); while it
// is set, a reflink (FICLONE) is refused, so that the bytes go through
// those.
#include <dlfcn.h>
#include <errno.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>

namespace {

long long per_byte() {
  static const long long ns = [] {
    const char* value = std::getenv("SETUPKIT_TEST_READ_NS_PER_BYTE");
    return value ? std::atoll(value) : 0LL;
  }();
  return ns;
}

void pace(int fd, size_t n) {
  struct stat st;
  if (per_byte() > 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const long long ns = per_byte() * static_cast<long long>(n);
    struct timespec pause = {static_cast<time_t>(ns / 1000000000LL),
                             static_cast<long>(ns % 1000000000LL)};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t n) {
  using Read = ssize_t (*)(int, void*, size_t);
  static const Read real = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
  pace(fd, n);
  return real(fd, buf, n);
}

extern "C" ssize_t copy_file_range(int in, off_t* in_at, int out,
                                   off_t* out_at, size_t n, unsigned flags) {
  using Copy = ssize_t (*)(int, off_t*, int, off_t*, size_t, unsigned);
  static const Copy real =
      reinterpret_cast<Copy>(dlsym(RTLD_NEXT, "copy_file_range"));
  constexpr size_t kPacedPiece = 64 * 1024;
  if (per_byte() > 0 && n > kPacedPiece) n = kPacedPiece;
  pace(in, n);
  return real(in, in_at, out, out_at, n, flags);
}

extern "C" int ioctl(int fd, unsigned long request, ...) {
  using Ioctl = int (*)(int, unsigned long, ...);
  static const Ioctl real = reinterpret_cast<Ioctl>(dlsym(RTLD_NEXT, "ioctl"));
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  if (request == FICLONE && per_byte() > 0) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return real(fd, request, arg);
}
