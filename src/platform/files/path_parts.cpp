/*
 * Builds a DOS path from its parts and takes one apart again, purely as text and without looking
 * at the disk. fnmerge appends the parts from left to right; fnsplit takes the drive and then the
 * directory off the front and cuts the rest at its last dot. The pieces keep their colon,
 * separator and dot, and fnmerge does not double them.
 */
#include "platform/files/path_parts.h"

#include <string_view>

#include "platform/system/ascii_case.h"

namespace dos {
namespace {

bool given(const char* part) { return part != nullptr && *part != '\0'; }

}  // namespace

// No part may point into *path, which is cleared before the parts are read.
void fnmerge(std::string* path, const char* drive, const char* dir,
             const char* name, const char* ext) {
  path->clear();
  if (given(drive)) {
    path->push_back(drive[0]);
    path->push_back(':');
  }
  if (given(dir)) {
    path->append(dir);
    if (path->back() != '\\' && path->back() != '/') path->push_back('\\');
  }
  if (name != nullptr) path->append(name);
  if (given(ext)) {
    if (ext[0] != '.') path->push_back('.');
    path->append(ext);
  }
}

void fnsplit(const char* path, std::string* drive, std::string* dir,
             std::string* name, std::string* ext) {
  constexpr std::size_t kMaxPath = 80;
  constexpr std::size_t kMaxDir = 65;
  while (*path == ' ') ++path;
  std::string_view rest(path);
  rest = rest.substr(0, kMaxPath);

  std::string_view drive_part;
  if (rest.size() >= 2 && is_ascii_letter(rest[0]) && rest[1] == ':') {
    drive_part = rest.substr(0, 2);
    rest.remove_prefix(2);
  }
  const std::size_t last_separator = rest.find_last_of("\\/");
  std::string_view dir_part;
  if (last_separator != std::string_view::npos) {
    dir_part = rest.substr(0, last_separator + 1);
    rest.remove_prefix(last_separator + 1);
  }
  const std::size_t dot = rest.rfind('.');
  // Without a dot, rfind gives npos and the name takes everything; ".profile" gives an empty name
  // and the extension ".profile".
  const std::string_view name_part = rest.substr(0, dot);
  const std::string_view ext_part =
      dot == std::string_view::npos ? std::string_view() : rest.substr(dot);

  if (drive != nullptr) drive->assign(drive_part);
  if (dir != nullptr) dir->assign(dir_part.substr(0, kMaxDir));
  if (name != nullptr) name->assign(name_part);
  if (ext != nullptr) ext->assign(ext_part);
}

}  // namespace dos
