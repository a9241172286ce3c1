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

// The pids of the lines of /proc/locks that hold a flock on the file open
// as `fd`: "1: FLOCK  ADVISORY  WRITE 1234 08:02:131 0 EOF"; one that begins
// "1: ->" is a process waiting for that lock, not holding it. Up to `most`.
std::vector<std::string> flock_pids(int fd, std::size_t most) {
  std::vector<std::string> pids;
  struct stat st;
  if (os().fstat(fd, &st) != 0) return pids;
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::istringstream table(read_kernel_file("/proc/locks", 1 << 20));
  std::string line;
  while (pids.size() < most && std::getline(table, line)) {
    std::istringstream fields(line);
    std::string number, kind, advice, access, pid, where;
    fields >> number >> kind;
    if (kind != "FLOCK") continue;
    fields >> advice >> access >> pid >> where;
    if (where != wanted || pid.empty() ||
        pid.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    pids.push_back(pid);
  }
  return pids;
}

}  // namespace

std::string process_name(long pid) {
  std::string name = read_kernel_file("/proc/" + std::to_string(pid) + "/comm", 64);
  while (!name.empty() && (name.back() == '\n' || name.size() > 16)) name.pop_back();
  return name;
}

std::optional<LockHolder> lock_holder(int fd) {
  const std::vector<std::string> pids = flock_pids(fd, 1);
  if (pids.empty()) return std::nullopt;
  LockHolder holder;
  try {
    holder.pid = std::stol(pids.front());
  } catch (...) {
    return std::nullopt;
  }
  holder.program = process_name(holder.pid);
  return holder;
}

std::vector<long> lock_holder_pids(int fd) {
  std::vector<long> pids;
  for (const std::string& pid : flock_pids(fd, 4096)) {
    try {
      pids.push_back(std::stol(pid));
    } catch (...) {
    }
  }
  return pids;
}

void set_lock_wait_limit(std::optional<unsigned> seconds) { g_limit = seconds; }

std::optional<unsigned> lock_wait_limit() { return g_limit; }

}  // namespace dos
