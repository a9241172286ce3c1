// A test-only preload that takes away what the installer's file layer
// prefers, so that the tests run on its fallbacks, as on a system without
// them. SETUPKIT_TEST_FALLBACK names what is missing:
//   "proc": /proc/self/fd cannot be opened (ENOENT), as without /proc;
//   "openat2": the openat2 system call is missing (ENOSYS), as on kernels
//   before 5.6.
// Both may be given ("proc,openat2").
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/syscall.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

// The search is for a substring, so "proc,openat2" answers true for both names. With the variable
// unset nothing is missing and each wrapper below passes its call on.
bool missing(const char* what) {
  // Looked up on the first call and kept, so a change to the environment later in the process goes
  // unnoticed.
  static const char* modes = std::getenv("SETUPKIT_TEST_FALLBACK");
  return modes != nullptr && std::strstr(modes, what) != nullptr;
}

// The 13 characters compared are the whole of "/proc/self/fd", so the folder itself matches as
// well as "/proc/self/fd/7".
bool is_proc_fd(const char* path) {
  return path != nullptr && std::strncmp(path, "/proc/self/fd", 13) == 0;
}

// Without these flag bits the caller may have passed no mode, so the optional argument is left
// unread and 0 is handed on.
mode_t mode_of(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

// The exported function takes the place of libc's. RTLD_NEXT finds the definition after this one,
// without which the call would come back here for ever. The refusal comes before the real call, so
// no descriptor is opened that would have to be closed.
#define SETUPKIT_OPEN_AT(name)                                               \
  extern "C" int name(int dirfd, const char* path, int flags, ...) {          \
    using Open = int (*)(int, const char*, int, ...);                        \
    static const Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, #name)); \
    va_list args;                                                            \
    va_start(args, flags);                                                   \
    const mode_t mode = mode_of(flags, args);                                \
    va_end(args);                                                            \
    if (missing("proc") && is_proc_fd(path)) {                               \
      errno = ENOENT;                                                        \
      return -1;                                                             \
    }                                                                        \
    return real(dirfd, path, flags, mode);                                   \
  }
#define SETUPKIT_OPEN(name)                                                  \
  extern "C" int name(const char* path, int flags, ...) {                     \
    using Open = int (*)(const char*, int, ...);                             \
    static const Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, #name)); \
    va_list args;                                                            \
    va_start(args, flags);                                                   \
    const mode_t mode = mode_of(flags, args);                                \
    va_end(args);                                                            \
    if (missing("proc") && is_proc_fd(path)) {                               \
      errno = ENOENT;                                                        \
      return -1;                                                             \
    }                                                                        \
    return real(path, flags, mode);                                          \
  }
// The names ending in 64 are symbols of their own, which programs built for large files call;
// wrapping just the plain names would let those opens past.
SETUPKIT_OPEN_AT(openat)
SETUPKIT_OPEN_AT(openat64)
SETUPKIT_OPEN(open)
SETUPKIT_OPEN(open64)

extern "C" long syscall(long number, ...) {
  using Syscall = long (*)(long, ...);
  static const Syscall real = reinterpret_cast<Syscall>(dlsym(RTLD_NEXT, "syscall"));
#ifdef SYS_openat2
  // Recognised by its number, since it arrives through the generic entry point; -1 with errno set
  // is how libc's syscall reports a failure.
  if (number == SYS_openat2 && missing("openat2")) {
    errno = ENOSYS;
    return -1;
  }
#endif
  // How many arguments were passed cannot be seen here, so six are forwarded, the most a Linux
  // system call takes.
  va_list args;
  va_start(args, number);
  long a[6];
  for (long& arg : a) arg = va_arg(args, long);
  va_end(args);
  return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
