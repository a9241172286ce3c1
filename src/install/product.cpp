#include "install/product.h"

#include <optional>
#include <string>

#include "core/fatal_exit.h"
#include "core/host_paths.h"
#include "core/names.h"
#include "install/copy.h"
#include "platform/drives.h"
#include "platform/failure.h"
#include "platform/find.h"
#include "platform/path_parts.h"

namespace setupkit {

namespace {

// The current directory as a drive part and a directory part ending in a
// backslash. A directory that cannot be determined, or whose directory part
// would not fit its room (splitting would cut it and so name another
// directory), gives the message that tells the user where to start from.
void current_location(std::string* drive, std::string* dir) {
  std::optional<std::string> current = dos::current_directory();
  if (!current) fatal_exit(kSourceNotFound);
  if (current->back() != '\\') current->push_back('\\');
  dos::fnsplit(current->c_str(), drive, dir, nullptr, nullptr);
  if (drive->size() + dir->size() != current->size()) {
    dos::record_failure_text(*current, "the directory is too long for DOS's 65 characters");
    fatal_exit(kSourceNotFound);
  }
}

// The path of a distribution file in the current location; code 4 when it
// is not there.
std::string distribution_file(const std::string& drive, const std::string& dir,
                              const char* name, const char* ext) {
  std::string path;
  dos::fnmerge(&path, drive.c_str(), dir.c_str(), name, ext);
  if (!entry_exists(path.c_str(), 0)) fatal_exit(kSourceNotFound);
  return path;
}

}  // namespace

void install_product_files(const HostLocation& location) {
  std::string drive, dir;
  current_location(&drive, &dir);
  const std::string support =
      distribution_file(drive, dir, names::addon_help, names::help_ext);
  distribution_file(drive, dir, names::installer, names::program_ext);
  const std::string addon =
      distribution_file(drive, dir, names::addon, names::program_ext);

  if (!g_product_dir_present) {
    std::string product;
    dos::fnmerge(&product, location.drive.c_str(), location.dir.c_str(),
                 names::product_dir, "");
    if (dos::mkdir(product.c_str()) != 0) fatal_exit(kFileError);
  }

  std::string help;
  dos::fnmerge(&help, location.drive.c_str(),
               compose_destination_directory(location.dir).c_str(),
               names::addon_help, names::help_ext);
  copy_file(help.c_str(), support.c_str(), nullptr);
  copy_file(compose_addon_path(location).c_str(), addon.c_str(),
            names::tag_marker);
}

}  // namespace setupkit
