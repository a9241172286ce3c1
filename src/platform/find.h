// DOS find first / find next.
//
// Lists the entries of one directory that match the last element of a path
// (a name or a wildcard pattern) under an attribute mask. Plain files are
// always listed; hidden, system and directory entries only when each of
// their special bits is in the mask. "." and ".." are never listed, and the
// entries come in byte order of their names. On POSIX: a directory is
// FA_DIREC, a name beginning with "." FA_HIDDEN, anything neither a regular
// file nor a directory FA_SYSTEM, a file the user may not write FA_RDONLY.
// Links are seen as what they point to (a dangling link is not listed),
// except in a walk, where every link and every directory on another file
// system than the walk's is FA_SYSTEM. A walk leaves FA_RDONLY out: it finds
// out whether it may write a file when it opens it, and testing every plain
// file would cost the walk a system call per file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace dos {

constexpr int FA_RDONLY = 0x01;
constexpr int FA_HIDDEN = 0x02;
constexpr int FA_SYSTEM = 0x04;
constexpr int FA_DIREC = 0x10;

// How a listing sees links and other file systems.
struct ListingView {
  bool walk = false;     // links are FA_SYSTEM, never followed; no FA_RDONLY
  dev_t device = 0;      // in a walk: directories elsewhere are FA_SYSTEM
};

// The state of one listing and the entry just found.
struct ffblk {
  int ff_attrib = 0;
  std::string ff_name;

  // Listing state, private to findfirst / findnext.
  std::vector<std::pair<std::string, int>> found_;
  std::size_t next_ = 0;
};

// 0 and the first entry in *blk, or -1 when nothing matches (a directory
// that does not exist or cannot be read lists nothing).
int findfirst(const char* path, ffblk* blk, int attrib,
              ListingView view = {});
// 0 and the next entry, or -1 when the listing is done.
int findnext(ffblk* blk);

// The file system (device) that holds what `dos_path` names, for a walk.
std::optional<dev_t> device_of(const char* dos_path);

// Creates directory `dos_path` (mode 0777 less the umask); 0 or -1.
int mkdir(const char* dos_path);

// Removes file `dos_path`; 0 or -1.
int remove(const char* dos_path);

}  // namespace dos
