/*
 * Opens the host directory named by a drive and a directory part, and keeps it open in a global.
 */
#include "core/host_location.h"

#include <utility>

#include "core/fatal_exit.h"
#include "platform/files/path_parts.h"

namespace setupkit {

bool g_product_dir_present = false;
dos::Directory g_host_directory;

std::optional<dos::Directory> open_host_directory(const HostLocation& location) {
  std::string path;
  dos::fnmerge(&path, location.drive.c_str(), location.dir.c_str(), "", "");
  return dos::open_directory(path);
}

void hold_host_directory(const HostLocation& location) {
  std::optional<dos::Directory> host = open_host_directory(location);
  // fatal_exit does not return, so the optional holds a directory when it is moved from below.
  if (!host) fatal_exit(kFileError);
  g_host_directory = std::move(*host);
}

}  // namespace setupkit
