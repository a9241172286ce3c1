/*
 * Keeps the last directory listing read on each thread and hands it out again while the caller's
 * fresh stat still matches the stamp taken with it. There is a single slot, so reading another
 * directory replaces it. A listing is reused only for the same Os object, the same path string and
 * a settled stamp.
 */
#include "platform/files/dir_cache.h"

#include <algorithm>
#include <chrono>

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
          std::chrono::seconds(t.tv_sec) +
          std::chrono::nanoseconds(t.tv_nsec)));
}

struct Kept {
  const Os* os = nullptr;
  std::string path;
  DirStamp stamp;
  std::vector<DirEntry> entries;
};

}  // namespace

DirStamp DirStamp::of(const struct stat& st) {
  // The later of the two times counts: a change 10 seconds ago gives a settled stamp, one 2
  // seconds ago does not, nor does a time in the future.
  const auto last_change =
      std::max(as_time_point(st.st_mtim), as_time_point(st.st_ctim));
  return DirStamp{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim,
                  std::chrono::system_clock::now() - last_change > kSettled};
}

bool DirStamp::holds_for(const struct stat& st) const {
  return settled && device == st.st_dev && inode == st.st_ino &&
         same_time(modified, st.st_mtim) && same_time(changed, st.st_ctim);
}

const std::vector<DirEntry>* read_directory(const std::string& path,
                                            const struct stat& st) {
  thread_local Kept kept;
  if (kept.os == &os() && kept.path == path && kept.stamp.holds_for(st)) {
    return &kept.entries;
  }
  // The listing is written straight into the kept entries, so the slot is made invalid first; a
  // failed read then cannot pass for the old listing.
  kept.os = nullptr;
  const DirStamp stamp = DirStamp::of(st);
  if (!os().list_directory(path.c_str(), &kept.entries)) return nullptr;
  kept.os = &os();
  kept.path = path;
  kept.stamp = stamp;
  return &kept.entries;
}

}  // namespace dos
