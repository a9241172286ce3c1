#include "platform/files/lock_wait.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>
#include <sstream>
#include <string_view>

#include "platform/system/os.h"

namespace dos {
namespace {

std::optional<unsigned> g_limit;

// The start of a file of the kernel's, up to `most` bytes; empty when it
// cannot be read.
std::string read_kernel_file(const std::string& path, std::size_t most) {
  const int fd = os().open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return {};
  std::string text;
  char buffer[4096];
  while (text.size() < most) {
    const ssize_t n = os().read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  os().close(fd);
  return text;
}

}  // namespace

// A line of /proc/locks: "1: FLOCK  ADVISORY  WRITE 1234 08:02:131 0 EOF";
// one that begins "1: ->" is a process waiting for that lock, not holding it.
std::optional<LockHolder> lock_holder(int fd) {
  struct stat st;
  if (os().fstat(fd, &st) != 0) return std::nullopt;
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::istringstream table(read_kernel_file("/proc/locks", 1 << 20));
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string number, kind, advice, access, pid, where;
    fields >> number >> kind;
    if (kind != "FLOCK") continue;
    fields >> advice >> access >> pid >> where;
    if (where != wanted) continue;
    LockHolder holder;
    try {
      holder.pid = std::stol(pid);
    } catch (...) {
      continue;
    }
    holder.program = read_kernel_file("/proc/" + pid + "/comm", 64);
    while (!holder.program.empty() &&
           (holder.program.back() == '\n' || holder.program.size() > 16)) {
      holder.program.pop_back();
    }
    return holder;
  }
  return std::nullopt;
}

void set_lock_wait_limit(std::optional<unsigned> seconds) { g_limit = seconds; }

std::optional<unsigned> lock_wait_limit() { return g_limit; }

}  // namespace dos
