// Resolving a DOS path that must name an existing entry, for a listing.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// resolve_path for what must exist: the host path and, in *st, the stat of
// what it names (links followed); nullopt (errno set) when nothing is
// there.
std::optional<std::string> resolve_existing(std::string_view dos_path,
                                            struct stat* st);

// A DOS path taken apart: the host path of its drive's root and the
// components below it as spelled, "." skipped and ".." applied (never above
// the root); nullopt when it has no drive letter and colon in front, holds
// a NUL, or names a drive that does not exist.
struct DosPathParts {
  std::string root;
  std::vector<std::string> components;
};
std::optional<DosPathParts> split_dos_path(std::string_view dos_path);

}  // namespace dos
