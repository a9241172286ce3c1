// DOS find first / find next.
//
// Lists the entries of one directory that match the last element of a path
// (a name or a wildcard pattern) under an attribute mask. Plain files are
// always listed; hidden, system and directory entries only when each of
// their special bits is in the mask. "." and ".." are never listed, and the
// entries come in byte order of their names. On POSIX: a directory is
// FA_DIREC, a name beginning with "." FA_HIDDEN, anything neither a regular
// file nor a directory FA_SYSTEM, and so is every name that a DOS path
// cannot hold ("\", "/" or a control byte in it); a file the user may not
// write is FA_RDONLY. On a FAT image (its stage, image_overlay.h) the
// hidden, system and read-only attributes are those that FAT stores.
// Links in the last element are seen as what they point to (a dangling
// link is not listed); the directory that holds it is reached from the
// drive's held folder, never through a link (directory.h).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/directory.h"

namespace dos {

constexpr int FA_RDONLY = 0x01;
constexpr int FA_HIDDEN = 0x02;
constexpr int FA_SYSTEM = 0x04;
constexpr int FA_DIREC = 0x10;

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
int findfirst(const char* path, ffblk* blk, int attrib);
// findfirst over `entries`, the listing (list_entries) of the held
// directory `dir`, for a caller that looks for several names in one
// directory: it is read once.
int findfirst_in(const Directory& dir, const std::vector<DirEntry>& entries,
                 std::string_view pattern, ffblk* blk, int attrib);
// 0 and the next entry, or -1 when the listing is done.
int findnext(ffblk* blk);

}  // namespace dos
