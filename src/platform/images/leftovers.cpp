/*
 * Deletes what earlier runs left beside an image. remove_leftovers picks entries by name; a
 * directory goes to remove_tree, which notes the parent's device and descends by descriptors,
 * children before their directory. Failures are passed over in silence, so a caller cannot tell
 * whether something remains.
 */
#include "platform/images/leftovers.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <vector>

#include "platform/files/replacement.h"
#include "platform/system/os.h"

namespace dos {
namespace {

// Deeper than any stage of a FAT tree goes (a DOS path holds 64 bytes).
constexpr int kMostDepth = 128;

// Removes directory `name` of `parent_fd` (on device `device`) and all it
// holds.
void remove_tree_on(int parent_fd, const std::string& name, dev_t device, int depth) {
  // The top directory is depth 0. One at depth 129 is left alone, and those above it stay too, as
  // they are not empty.
  if (depth > kMostDepth) return;
  const int fd = os().openat(parent_fd, name.c_str(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return;
  struct stat st;
  std::vector<DirEntry> entries;
  // A directory on another device is not listed; the removal below then fails on the mount point,
  // which keeps its contents.
  if (os().fstat(fd, &st) == 0 && st.st_dev == device && os().list_directory_fd(fd, &entries)) {
    for (const DirEntry& entry : entries) {
      struct stat inner;
      if (os().fstatat(fd, entry.name.c_str(), &inner, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(inner.st_mode)) {
        remove_tree_on(fd, entry.name, device, depth + 1);
      } else {
        os().unlinkat(fd, entry.name.c_str(), 0);
      }
    }
  }
  os().close(fd);
  // With AT_REMOVEDIR this removes an empty directory and fails on one that still holds something.
  os().unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR);
}

}  // namespace

void remove_tree(int parent_fd, const std::string& name) {
  struct stat here;
  if (os().fstat(parent_fd, &here) == 0) remove_tree_on(parent_fd, name, here.st_dev, 0);
}

std::string leftover_prefix(std::string_view name) {
  return replacement_prefix(name);
}

bool is_leftover_of(std::string_view entry, std::string_view name) {
  return is_replacement_of(entry, name);
}

void remove_leftovers(const Directory& folder, std::string_view name) {
  std::vector<DirEntry> entries;
  if (!list_entries(folder, &entries)) return;
  for (const DirEntry& entry : entries) {
    if (!is_leftover_of(entry.name, name)) continue;
    struct stat st;
    if (os().fstatat(folder.fd(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      remove_tree(folder.fd(), entry.name);
    } else {
      os().unlinkat(folder.fd(), entry.name.c_str(), 0);
    }
  }
}

}  // namespace dos
