// What the platform layer keeps of directories between calls.
//
// The host verification looks for each host file by a listing of the host
// directory, and a host directory typed in another case than its entries'
// makes every lookup resolve the same components anew; kept, a directory
// is read once for all of them. (The walk of the host tree lists each
// directory once, by its descriptor, and keeps nothing.)
// What was read is used again only while each directory it came from shows
// the stamp it had then: the same device, inode, modification and change
// times, and a last change well before the read (the rule git uses for its
// index), so that a change made after the read, even within one tick of a
// coarse file-system clock, always shows in the times.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <string>
#include <vector>

#include "platform/system/os.h"

namespace dos {

struct DirStamp {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};
  bool settled = false;  // its last change was long enough ago to trust

  // The stamp of a directory whose stat was just taken.
  static DirStamp of(const struct stat& st);
  // What was read under this stamp still holds for a directory of stat `st`.
  bool holds_for(const struct stat& st) const;
};

// The entries of directory `path`, whose stat `st` was just taken; nullptr
// (errno set) when it cannot be read. Valid until the next call.
const std::vector<DirEntry>* read_directory(const std::string& path,
                                            const struct stat& st);

}  // namespace dos
