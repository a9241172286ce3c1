#include "host/path_limits.h"

#include <string>

#include "driver/names.h"
#include "driver/paths.h"
#include "hook/startup_block.h"

namespace {

// The extension of the host startup file.
constexpr char kStartupExtension[] = "LSP";

std::string merged(const host_location& location, const std::string& dir,
                   const char* name, const char* ext) {
  std::string path;
  fnmerge(&path, location.drive.c_str(), dir.c_str(), name, ext);
  return path;
}

}  // namespace

bool host_paths_fit(const host_location& location) {
  struct HostName {
    const char* name;
    const char* ext;
  };
  // The host directory itself (where the startup file walk begins), the
  // host files that are verified, the product directory, the startup file.
  const HostName below_host[] = {
      {"", ""},   {sc1, sc5}, {sc3, sc4}, {sc19, sc4}, {sc20, ""},
      {sc15, sc8}, {sc13, ""}, {sc1, kStartupExtension},
  };
  for (const HostName& entry : below_host) {
    if (merged(location, location.dir, entry.name, entry.ext).size() > kPathRoom) {
      return false;
    }
  }

  const std::string destination = destination_directory(location.dir);
  if (destination.size() > kDirRoom) return false;
  const std::string support = merged(location, destination, sc9, sc10);
  const std::string addon = merged(location, destination, sc12, sc5);
  std::string literal;
  add_backslashes(&literal, addon.c_str());
  return support.size() <= kPathRoom && addon.size() <= kPathRoom &&
         literal.size() <= kPathRoom;
}
