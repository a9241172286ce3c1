/*
 * Walks a tree depth first and records each entry's metadata as text, plus the bytes of regular
 * files, then compares two such records. The walk fills one map keyed by path relative to the
 * root, and the comparison works on two finished maps without touching the disk.
 */
#include "support/tree_snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <vector>

namespace harness {

namespace {

// Nanoseconds are not zero-padded, so 1 s and 5 ns gives "1.5": good for telling times apart, not
// for reading as a decimal or sorting.
std::string stamp(const struct timespec& t) {
  return std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec);
}

// A symbolic link's access time moves whenever a path is resolved through
// it, which a run's tests of the host files do by design (such a file may
// be a link): it is left out.
std::string describe(const struct stat& st) {
  return "inode " + std::to_string(st.st_ino) + " mode " + std::to_string(st.st_mode) +
         " uid " + std::to_string(st.st_uid) + " size " + std::to_string(st.st_size) +
         " links " + std::to_string(st.st_nlink) +
         (S_ISLNK(st.st_mode) ? "" : " atime " + stamp(st.st_atim)) + " mtime " +
         stamp(st.st_mtim) + " ctime " + stamp(st.st_ctim);
}

std::string read_all(int fd) {
  std::string bytes;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

void take(const std::string& root, const std::string& rel, TreeSnapshot* out) {
  const std::string path = rel.empty() ? root : root + "/" + rel;
  struct stat st;
  // An entry that is gone by now gets no record, so a comparison lists it as missing.
  if (::lstat(path.c_str(), &st) != 0) return;
  EntryState& entry = (*out)[rel];
  // The times are taken before anything is read.
  entry.stat = describe(st);
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOATIME | O_CLOEXEC | O_NOFOLLOW);
  // The entry stays in the map with its metadata and empty data.
  if (fd < 0) return;
  if (S_ISREG(st.st_mode)) {
    entry.data = read_all(fd);
    ::close(fd);
    return;
  }
  // On success the stream owns fd and closedir closes it; only the failure path closes it
  // directly.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  // Names are gathered first so that the directory is closed before the recursion, and deep trees
  // don't pile up open descriptors.
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : names) take(root, rel.empty() ? name : rel + "/" + name, out);
}

}  // namespace

TreeSnapshot snapshot_tree(const std::string& root) {
  TreeSnapshot out;
  take(root, "", &out);
  return out;
}

std::string tree_differences(const TreeSnapshot& before, const TreeSnapshot& after) {
  std::string text;
  for (const auto& [path, entry] : before) {
    const auto it = after.find(path);
    if (it == after.end()) {
      text += "gone: " + path + "\n";
    } else if (it->second.stat != entry.stat) {
      // Changed metadata hides a change of bytes: each path gets one line at most.
      text += "changed: " + path + ": " + entry.stat + " -> " + it->second.stat + "\n";
    } else if (it->second.data != entry.data) {
      text += "other bytes: " + path + "\n";
    }
  }
  // Paths in both maps were handled above, so only additions remain.
  for (const auto& [path, entry] : after) {
    if (!before.contains(path)) text += "new: " + path + "\n";
  }
  return text;
}

}  // namespace harness
