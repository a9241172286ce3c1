// A test-only preload that makes reads of regular files slow, so that a
// test can reach the installation phase while it is at work. The delay is
// SETUPKIT_TEST_READ_NS_PER_BYTE nanoseconds for each byte asked for.
#include <dlfcn.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

extern "C" ssize_t read(int fd, void* buf, size_t n) {
  using Read = ssize_t (*)(int, void*, size_t);
  static const Read real = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
  static const long long per_byte = [] {
    const char* value = std::getenv("SETUPKIT_TEST_READ_NS_PER_BYTE");
    return value ? std::atoll(value) : 0LL;
  }();
  struct stat st;
  if (per_byte > 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const long long ns = per_byte * static_cast<long long>(n);
    struct timespec pause = {static_cast<time_t>(ns / 1000000000LL),
                             static_cast<long>(ns % 1000000000LL)};
    nanosleep(&pause, nullptr);
  }
  return real(fd, buf, n);
}
