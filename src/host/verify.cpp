#include "host/verify.h"

#include <cstdint>
#include <string>

#include "core/fatal_exit.h"
#include "core/host_paths.h"
#include "core/names.h"
#include "platform/files/dos_names.h"
#include "platform/files/path_parts.h"

namespace setupkit {

namespace {

// A host file or directory that a supported installation holds, and the
// message code when it is missing.
struct HostEntry {
  const char* name;
  const char* ext;
  bool directory;
  MessageCode code;
};

}  // namespace

void verify_host_installation(const HostLocation& location) {
  const HostEntry required[] = {
      {names::host_program, names::program_ext, false, kHostNotFound},
      {names::host_overlay, names::overlay_ext, false, kHostNotFound},
      {names::host_large_overlay, names::overlay_ext, false, kHostNotFound},
      {names::support_dir, "", true, kFileError},
      {names::host_parameters, names::parameters_ext, false, kFileError},
  };
  const char* drive = location.drive.c_str();
  const char* dir = location.dir.c_str();
  std::string path;
  // A folder that DOS shows under another name is not there for DOS.
  dos::fnmerge(&path, drive, dir, "", "");
  if (!dos::names_as_dos_shows_them(path)) fatal_exit(kHostNotFound);
  for (const HostEntry& entry : required) {
    dos::fnmerge(&path, drive, dir, entry.name, entry.ext);
    const int found = entry.directory ? directory_or_file_exists(path.c_str())
                                      : entry_exists(path.c_str(), 0);
    if (found != 1) fatal_exit(entry.code);
  }
  hold_host_directory(location);
  dos::fnmerge(&path, drive, dir, names::product_dir, "");
  if (directory_or_file_exists(path.c_str()) == 1) g_product_dir_present = true;
}

}  // namespace setupkit
