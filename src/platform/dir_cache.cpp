/*
 * Answers a directory listing from the one kept for the calling thread when its Os, path, identity
 * and times still agree, and otherwise reads the directory and replaces what was kept. The caller
 * brings the stat, so a hit costs no listing.
 */
#include "platform/dir_cache.h"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace dos {
namespace {

// More than the coarsest file-system clock (FAT's two seconds) and a tick.
constexpr std::chrono::seconds kSettled{3};

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::chrono::system_clock::time_point as_time_point(const timespec& t) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec)));
}

struct Kept {
  const Os* os = nullptr;
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};
  bool reusable = false;
  std::vector<DirEntry> entries;

  bool describes(const std::string& p, const struct stat& st) const {
    return reusable && os == &dos::os() && path == p && device == st.st_dev &&
           inode == st.st_ino && same_time(modified, st.st_mtim) &&
           same_time(changed, st.st_ctim);
  }
};

}  // namespace

const std::vector<DirEntry>* read_directory(const std::string& path,
                                            const struct stat& st) {
  thread_local Kept kept;
  if (kept.describes(path, st)) return &kept.entries;

  const auto read_at = std::chrono::system_clock::now();
  // The read overwrites the entries while the key still names the old directory; if it fails, the
  // half-replaced listing must not match again.
  kept.reusable = false;
  if (!os().list_directory(path.c_str(), &kept.entries)) return nullptr;
  kept.os = &os();
  kept.path = path;
  kept.device = st.st_dev;
  kept.inode = st.st_ino;
  kept.modified = st.st_mtim;
  kept.changed = st.st_ctim;
  const auto last_change =
      std::max(as_time_point(st.st_mtim), as_time_point(st.st_ctim));
  // Changed at 10 s and read at 12 s, the listing serves this call only; read at 14 s it may be
  // reused. A change time in the future gives a negative age and is not reused either.
  kept.reusable = read_at - last_change > kSettled;
  return &kept.entries;
}

}  // namespace dos
