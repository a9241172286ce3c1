/*
 * Forwards file calls to POSIX through virtual methods; the directory listing, working directory
 * and resolved path also manage the storage of their results. Callers go through os(), which picks
 * the installed replacement or else a default object. That choice is made anew at each os() call,
 * so a replacement must stay alive while it is installed.
 */
#include "platform/os.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace dos {

int Os::open(const char* path, int flags, mode_t mode) {
  // Without the leading :: the name would find this method, which would call itself.
  return ::open(path, flags, mode);
}

ssize_t Os::read(int fd, void* buf, size_t n) { return ::read(fd, buf, n); }

ssize_t Os::write(int fd, const void* buf, size_t n) {
  return ::write(fd, buf, n);
}

off_t Os::lseek(int fd, off_t offset, int whence) {
  return ::lseek(fd, offset, whence);
}

int Os::fstat(int fd, struct stat* st) { return ::fstat(fd, st); }

int Os::fsync(int fd) { return ::fsync(fd); }

int Os::ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }

int Os::close(int fd) { return ::close(fd); }

int Os::fcntl(int fd, int cmd, int arg) { return ::fcntl(fd, cmd, arg); }

int Os::stat(const char* path, struct stat* st) { return ::stat(path, st); }

int Os::lstat(const char* path, struct stat* st) { return ::lstat(path, st); }

int Os::access(const char* path, int mode) { return ::access(path, mode); }

int Os::mkdir(const char* path, mode_t mode) { return ::mkdir(path, mode); }

int Os::unlink(const char* path) { return ::unlink(path); }

// The strings already in *out are reused, so that a caller that lists many
// directories through one vector does not allocate a name per entry.
bool Os::list_directory(const char* path, std::vector<DirEntry>* out) {
  DIR* dir = ::opendir(path);
  if (dir == nullptr) return false;
  std::size_t count = 0;
  // readdir returns null both at the end and on an error; only errno, cleared before each call,
  // tells them apart.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (name[0] == '.' &&
        (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
      continue;
    }
    if (count < out->size()) {
      (*out)[count].name.assign(name);
      (*out)[count].type = entry->d_type;
    } else {
      out->push_back(DirEntry{name, entry->d_type});
    }
    ++count;
    errno = 0;
  }
  // Saved first, since closedir may change errno.
  const int read_error = errno;
  ::closedir(dir);
  // Drops leftover entries: with 5 held before and 3 read now, 3 stay. A failed read also leaves
  // the names read so far.
  out->resize(count);
  if (read_error != 0) {
    errno = read_error;
    return false;
  }
  return true;
}

std::string Os::getcwd() {
  std::string buf(PATH_MAX, '\0');
  // ERANGE means the buffer is too small, so it doubles until the path fits.
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buf.resize(buf.size() * 2);
  }
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

std::string Os::realpath(const char* path) {
  // Given a null buffer, realpath allocates the result with malloc, so free must release it.
  std::unique_ptr<char, decltype(&std::free)> resolved(
      ::realpath(path, nullptr), &std::free);
  if (!resolved) return {};
  return resolved.get();
}

namespace {
Os* replacement_os = nullptr;
}  // namespace

Os& os() {
  static Os posix;
  return replacement_os != nullptr ? *replacement_os : posix;
}

void set_os(Os* replacement) { replacement_os = replacement; }

}  // namespace dos
