#include "host/verify.h"

#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/fatal_exit.h"
#include "core/host_paths.h"
#include "core/names.h"
#include "host/host_files.h"
#include "host/host_hold.h"
#include "platform/files/diagnostic_line.h"
#include "platform/files/dos_names.h"
#include "platform/files/path_parts.h"

namespace setupkit {

namespace {

// The host directory held, or code 2: a directory that is missing (or a
// part of its path) is told as the host program that is not there; one
// reached only through a link keeps the line that says so.
dos::Directory hold_host(const HostLocation& location) {
  std::optional<dos::Directory> host = open_host_directory(location);
  if (host) return std::move(*host);
  const int error = errno;
  if (error != ELOOP && error != EXDEV) {
    std::string program;
    dos::fnmerge(&program, location.drive.c_str(), location.dir.c_str(), names::host_program,
                 names::program_ext);
    dos::record_failure(program, error);
  }
  fatal_exit(kHostNotFound);
}

std::string file_name(const char* name, const char* ext) {
  std::string merged;
  dos::fnmerge(&merged, nullptr, nullptr, name, ext);
  return merged;
}

}  // namespace

HeldHost verify_host_installation(const HostLocation& location) {
  // A folder that DOS shows under another name is not there for DOS.
  std::string path;
  dos::fnmerge(&path, location.drive.c_str(), location.dir.c_str(), "", "");
  if (!dos::names_as_dos_shows_them(path)) fatal_exit(kHostNotFound);
  HeldHost held{hold_host(location), false};
  std::vector<dos::DirEntry> entries;
  if (!dos::list_entries(held.directory, &entries)) {
    const std::string program = file_name(names::host_program, names::program_ext);
    dos::record_failure(held.directory.dos_path_of(program),
                        held.directory.host_path_of(program), errno);
    fatal_exit(kHostNotFound);
  }
  for (const HostFile& file : host_files()) {
    const std::string name = file_name(file.name, file.ext);
    const int found = file.directory
                          ? directory_or_file_exists(held.directory, entries, name.c_str())
                          : entry_exists(held.directory, entries, name.c_str(), 0);
    if (found != 1) fatal_exit(file.code);
  }
  const std::string product = file_name(names::product_dir, "");
  held.product_dir_present = directory_or_file_exists(held.directory, entries, product.c_str()) == 1;
  return held;
}

}  // namespace setupkit
