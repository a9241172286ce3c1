// A DOS path taken apart by the drive table.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// A DOS path taken apart: the host path of its drive's root and the
// components below it as spelled, "." skipped and ".." applied (never above
// the root); nullopt when it has no drive letter and colon in front, holds
// a NUL, or names a drive that does not exist.
struct DosPathParts {
  std::string root;
  std::vector<std::string> components;
  bool names_directory = false;  // the path ends in a separator
};
std::optional<DosPathParts> split_dos_path(std::string_view dos_path);

}  // namespace dos
