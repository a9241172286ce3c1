// The host path that a DOS path spells, without looking at the file system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dos {

// Each component as written, joined below the drive's root ("." skipped,
// ".." never above the root, a trailing separator kept as "/"); nullopt
// when the path has no drive letter and colon or the drive does not exist.
// Where every component is spelled as its entry, this is what resolve_path
// gives, without a system call.
std::optional<std::string> spelled_path(std::string_view dos_path);

}  // namespace dos
