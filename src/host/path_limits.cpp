/*
 * Composes the paths from the candidate location and measures the results, so that separators,
 * extensions and doubled backslashes count towards the limits; one path too long refuses the
 * location.
 */
#include "host/path_limits.h"

#include <string>

#include "core/host_paths.h"
#include "core/names.h"
#include "host/host_files.h"
#include "platform/files/path_parts.h"

namespace setupkit {

namespace {

std::string merged(const HostLocation& location, const std::string& dir,
                   const char* name, const char* ext) {
  std::string path;
  dos::fnmerge(&path, location.drive.c_str(), dir.c_str(), name, ext);
  return path;
}

}  // namespace

bool host_paths_fit(const HostLocation& location) {
  // The host directory itself (where the startup file walk begins), the
  // host files that are verified, the product directory, the startup file.
  const auto fits = [&](const char* name, const char* ext) {
    return merged(location, location.dir, name, ext).size() <= kPathRoom;
  };
  if (!fits("", "") || !fits(names::product_dir, "") ||
      !fits(names::host_program, kStartupFileExt)) {
    return false;
  }
  for (const HostFile& file : host_files()) {
    if (!fits(file.name, file.ext)) return false;
  }

  const std::string destination = compose_destination_directory(location.dir);
  // The destination serves as a directory part itself, so it must meet kDirRoom before a file name
  // is merged onto it.
  if (destination.size() > kDirRoom) return false;
  const std::string support =
      merged(location, destination, names::addon_help, names::help_ext);
  const std::string addon = compose_addon_path(location);
  std::string literal;
  // With drive C: and a directory of one backslash and 51 letters the literal takes 2 + 53 + 10 +
  // 14 = 79 characters; one letter more is refused.
  add_backslashes(&literal, addon.c_str());
  return support.size() <= kPathRoom && addon.size() <= kPathRoom &&
         literal.size() <= kPathRoom;
}

}  // namespace setupkit
