// A small XFS file system with reflinks, for a test that needs one: made
// by mkfs.xfs in a sparse file, on a loop device that lets itself go when
// it is unmounted, mounted in a mount namespace of the test process alone.
#pragma once

#include <fcntl.h>
#include <linux/loop.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

extern char** environ;

namespace harness {

class ReflinkFileSystem {
 public:
  // Empty reason when mounted at `path` (which must exist); `scratch` holds
  // the file system's image file.
  std::string mount(const std::string& scratch, const std::string& path) {
    const std::string image = scratch + "/xfs.img";
    const int fd = ::open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::ftruncate(fd, 320 << 20) != 0) return "cannot make the image file";
    ::close(fd);
    const char* argv[] = {"mkfs.xfs", "-q", "-f", "-m", "reflink=1", image.c_str(), nullptr};
    pid_t pid;
    int status = 0;
    if (::posix_spawnp(&pid, "mkfs.xfs", nullptr, nullptr, const_cast<char**>(argv), environ) != 0 ||
        ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      return "mkfs.xfs (Debian package xfsprogs) cannot make one here";
    }
    std::string device;
    if (std::string reason = attach(image, &device); !reason.empty()) return reason;
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      detach();
      return std::string("no mount namespace: ") + std::strerror(errno);
    }
    if (::mount(device.c_str(), path.c_str(), "xfs", 0, nullptr) != 0) {
      const std::string reason = std::string("cannot mount XFS: ") + std::strerror(errno);
      detach();
      return reason;
    }
    path_ = path;
    return "";
  }
  ~ReflinkFileSystem() {
    if (!path_.empty()) ::umount2(path_.c_str(), 0);
    detach();
  }

 private:
  // A free loop device backed by `image`, let go by the kernel when it is
  // last closed after the unmount.
  std::string attach(const std::string& image, std::string* device) {
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) return std::string("no loop devices: ") + std::strerror(errno);
    const int backing = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    for (int attempt = 0; attempt < 10 && backing >= 0; ++attempt) {
      const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
      if (number < 0) break;
      *device = "/dev/loop" + std::to_string(number);
      loop_ = ::open(device->c_str(), O_RDWR | O_CLOEXEC);
      if (loop_ < 0) continue;
      struct loop_config config = {};
      config.fd = static_cast<unsigned>(backing);
      config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
      if (::ioctl(loop_, LOOP_CONFIGURE, &config) == 0) break;
      ::close(loop_);
      loop_ = -1;  // taken by another meanwhile: the next free one
    }
    ::close(control);
    if (backing >= 0) ::close(backing);
    return loop_ >= 0 ? "" : "no free loop device";
  }
  void detach() {
    if (loop_ >= 0) ::close(loop_);
    loop_ = -1;
  }

  std::string path_;
  int loop_ = -1;
};

}  // namespace harness
