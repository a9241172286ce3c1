/* The floor of the installer's walk, for bench/run: one thread, depth
   first, in listing order, each directory opened relative to its parent
   without following a link (openat), listed with getdents64 and closed;
   each ACAD.LSP (any case) met is opened, read once and closed, as the
   installer reads a tagged startup file up to its marker.

     bare_walk DIR      prints the directories and startup files seen */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <strings.h>
#include <sys/syscall.h>
#include <unistd.h>

static long dirs, files;

static void read_startup_file(int dir, const char *name) {
  char buf[4096];
  const int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return;
  if (read(fd, buf, sizeof buf) >= 0) ++files;
  close(fd);
}

static void walk(int dir) {
  char buf[32 * 1024] __attribute__((aligned(8)));
  long n;
  ++dirs;
  while ((n = syscall(SYS_getdents64, dir, buf, sizeof buf)) > 0) {
    for (long pos = 0; pos < n;) {
      const struct dirent64 *e = (const struct dirent64 *)(buf + pos);
      pos += e->d_reclen;
      if (e->d_name[0] == '.' && (e->d_name[1] == '\0' || (e->d_name[1] == '.' && e->d_name[2] == '\0'))) {
        continue;
      }
      if (e->d_type == DT_DIR) {
        const int sub = openat(dir, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0) {
          walk(sub);
          close(sub);
        }
      } else if (e->d_type == DT_REG && strcasecmp(e->d_name, "acad.lsp") == 0) {
        read_startup_file(dir, e->d_name);
      }
    }
  }
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: bare_walk DIR\n");
    return 2;
  }
  const int top = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (top < 0) {
    perror(argv[1]);
    return 1;
  }
  walk(top);
  printf("%ld directories, %ld startup files\n", dirs, files);
  return 0;
}
