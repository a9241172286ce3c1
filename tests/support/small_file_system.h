// A small file system, or a bind mount, for a test that needs one: in a
// mount namespace of the test process alone, so that nothing outlives it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace harness {

// A small tmpfs, or a bind mount, unmounted when the guard goes.
class SmallFileSystem {
 public:
  // Empty reason when mounted at `path` (which must exist).
  std::string mount(const std::string& path, const char* size) {
    if (std::string reason = own_namespace(); !reason.empty()) return reason;
    if (::mount("tmpfs", path.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) != 0) {
      return std::string("cannot mount a small tmpfs: ") + std::strerror(errno);
    }
    path_ = path;
    return "";
  }
  // Empty reason when the tree `from` is mounted at `path` too.
  std::string bind(const std::string& from, const std::string& path) {
    if (std::string reason = own_namespace(); !reason.empty()) return reason;
    if (::mount(from.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      return std::string("cannot bind mount: ") + std::strerror(errno);
    }
    path_ = path;
    return "";
  }
  ~SmallFileSystem() {
    if (!path_.empty()) umount2(path_.c_str(), MNT_DETACH);
  }

 private:
  static std::string own_namespace() {
    if (unshare(CLONE_NEWNS) != 0) return std::string("no mount namespace: ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("cannot make the mounts private: ") + std::strerror(errno);
    }
    return "";
  }

  std::string path_;
};

// Fills the file system holding `dir` until it has no room left.
inline void fill(const std::string& dir) {
  const int fd = ::open((dir + "/FILLER").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const std::string page(4096, 'f');
  while (::write(fd, page.data(), page.size()) > 0) {
  }
  for (;;) {
    const char byte = 'f';
    if (::write(fd, &byte, 1) != 1) break;
  }
  ::close(fd);
}

}  // namespace harness
