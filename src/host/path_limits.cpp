#include "host/path_limits.h"

#include <string>

#include "core/host_paths.h"
#include "core/names.h"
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
  struct HostName {
    const char* name;
    const char* ext;
  };
  // The host directory itself (where the startup file walk begins), the
  // host files that are verified, the product directory, the startup file.
  const HostName below_host[] = {
      {"", ""},
      {names::host_program, names::program_ext},
      {names::host_overlay, names::overlay_ext},
      {names::host_large_overlay, names::overlay_ext},
      {names::support_dir, ""},
      {names::host_parameters, names::parameters_ext},
      {names::product_dir, ""},
      {names::host_program, kStartupFileExt},
  };
  for (const HostName& entry : below_host) {
    if (merged(location, location.dir, entry.name, entry.ext).size() > kPathRoom) {
      return false;
    }
  }

  const std::string destination = compose_destination_directory(location.dir);
  if (destination.size() > kDirRoom) return false;
  const std::string support =
      merged(location, destination, names::addon_help, names::help_ext);
  const std::string addon = compose_addon_path(location);
  std::string literal;
  add_backslashes(&literal, addon.c_str());
  return support.size() <= kPathRoom && addon.size() <= kPathRoom &&
         literal.size() <= kPathRoom;
}

}  // namespace setupkit
