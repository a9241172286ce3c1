#include "platform/images/image_openers.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/files/lock_wait.h"
#include "platform/system/os.h"

namespace dos {
namespace {

// An opener seen once may be a run that only tries the lock and closes
// the image again: it counts when it is seen this many times, this far
// apart.
constexpr int kOpenerLooks = 3;
constexpr int kOpenerLookMs = 30;

bool is_number(const std::string& name) {
  return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

// The open flags of descriptor `fd` of process `pid` ("flags:\t0100002" in
// its fdinfo); nullopt when they cannot be read.
std::optional<long> descriptor_flags(const std::string& pid, const std::string& fd) {
  const std::string path = "/proc/" + pid + "/fdinfo/" + fd;
  const int info = os().open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY, 0);
  if (info < 0) return std::nullopt;
  char text[512];
  ssize_t n;
  do {
    n = os().read(info, text, sizeof text - 1);
  } while (n < 0 && errno == EINTR);
  os().close(info);
  if (n <= 0) return std::nullopt;
  text[n] = '\0';
  const std::string_view all(text, static_cast<std::size_t>(n));
  const std::size_t at = all.find("flags:");
  if (at == std::string_view::npos) return std::nullopt;
  return std::strtol(text + at + 6, nullptr, 8);
}

// Whether process `pid` has a descriptor of the file `wanted` that may
// read or write it.
bool has_open(const std::string& pid, const struct stat& wanted) {
  const std::string path = "/proc/" + pid + "/fd";
  const int fds = os().open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fds < 0) return false;  // gone, or another user's
  std::vector<DirEntry> entries;
  const bool listed = os().list_directory_fd(fds, &entries);
  bool found = false;
  for (const DirEntry& entry : entries) {
    if (!listed || found) break;
    struct stat st;
    // The entry is a link to what the descriptor holds: followed, it is
    // the file itself.
    if (os().fstatat(fds, entry.name.c_str(), &st, 0) != 0 || st.st_dev != wanted.st_dev ||
        st.st_ino != wanted.st_ino) {
      continue;
    }
    const std::optional<long> flags = descriptor_flags(pid, entry.name);
    found = !flags || (*flags & O_PATH) == 0;
  }
  os().close(fds);
  return found;
}

// One look at every process's descriptors.
std::optional<Opener> opener_now(int fd) {
  struct stat wanted;
  if (os().fstat(fd, &wanted) != 0) return std::nullopt;
  const int proc = os().open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (proc < 0) return std::nullopt;
  std::vector<DirEntry> processes;
  const bool listed = os().list_directory_fd(proc, &processes);
  os().close(proc);
  if (!listed) return std::nullopt;
  const std::string self = std::to_string(::getpid());
  // Read only once an opener is seen: the lock table can be slow to read.
  std::optional<std::vector<long>> lockers;
  for (const DirEntry& process : processes) {
    if (!is_number(process.name) || process.name == self) continue;
    if (!has_open(process.name, wanted)) continue;
    const long pid = std::strtol(process.name.c_str(), nullptr, 10);
    if (!lockers) lockers = lock_holder_pids(fd);
    if (std::find(lockers->begin(), lockers->end(), pid) != lockers->end()) continue;
    return Opener{pid, process_name(pid)};
  }
  return std::nullopt;
}

}  // namespace

std::optional<Opener> other_opener(int fd) {
  std::optional<Opener> opener;
  for (int look = 1; look <= kOpenerLooks; ++look) {
    opener = opener_now(fd);
    if (!opener) return std::nullopt;
    if (look < kOpenerLooks) ::poll(nullptr, 0, kOpenerLookMs);
  }
  return opener;
}

std::string opener_text(const Opener& opener) {
  const std::string pid = std::to_string(opener.pid);
  if (opener.program.empty()) return "process " + pid + " has it open";
  return opener.program + " (pid " + pid + ") has it open";
}

}  // namespace dos
