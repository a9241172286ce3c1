/* Preload for the benchmark of the screen's bytes: every write to standard
   output is also appended to the file that BENCH_WRITE_LOG names, as a
   record of its length (4 bytes, little-endian) and its bytes, so that
   each write, a frame, can be replayed on its own. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

static int log_fd = -2;

static void log_bytes(const void *buf, size_t n) {
  if (log_fd == -2) {
    const char *path = getenv("BENCH_WRITE_LOG");
    log_fd = path ? (int)syscall(SYS_openat, AT_FDCWD, path,
                                 O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644)
                  : -1;
  }
  if (log_fd < 0) return;
  uint32_t len = (uint32_t)n;
  unsigned char head[4] = {len & 0xFF, (len >> 8) & 0xFF, (len >> 16) & 0xFF, len >> 24};
  struct iovec parts[2] = {{head, 4}, {(void *)buf, n}};
  syscall(SYS_writev, log_fd, parts, 2);
}

ssize_t write(int fd, const void *buf, size_t n) {
  const long done = syscall(SYS_write, fd, buf, n);
  if (fd == 1 && done > 0) log_bytes(buf, (size_t)done);
  return done;
}
