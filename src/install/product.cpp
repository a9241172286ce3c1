#include "install/product.h"

#include <optional>
#include <string>

#include "driver/fatal.h"
#include "driver/names.h"
#include "driver/paths.h"
#include "install/copy.h"
#include "platform/drives.h"
#include "platform/failure.h"
#include "platform/find.h"

namespace {

// The current directory as a drive part and a directory part ending in a
// backslash. A directory that cannot be determined, or whose directory part
// would not fit its room (splitting would cut it and so name another
// directory), gives the message that tells the user where to start from.
void current_location(std::string* drive, std::string* dir) {
  std::optional<std::string> current = dos::current_directory();
  if (!current) me(kSourceNotFound);
  if (current->back() != '\\') current->push_back('\\');
  fnsplit(current->c_str(), drive, dir, nullptr, nullptr);
  if (drive->size() + dir->size() != current->size()) {
    dos::record_failure_text(*current, "the directory is too long for DOS's 65 characters");
    me(kSourceNotFound);
  }
}

// The path of a distribution file in the current location; code 4 when it
// is not there.
std::string distribution_file(const std::string& drive, const std::string& dir,
                              const char* name, const char* ext) {
  std::string path;
  fnmerge(&path, drive.c_str(), dir.c_str(), name, ext);
  if (!fs(path.c_str(), 0)) me(kSourceNotFound);
  return path;
}

}  // namespace

void cf(const host_location& location) {
  std::string drive, dir;
  current_location(&drive, &dir);
  const std::string support = distribution_file(drive, dir, sc9, sc10);
  distribution_file(drive, dir, sc11, sc5);
  const std::string addon = distribution_file(drive, dir, sc12, sc5);

  if (dir_present != 1) {
    std::string product;
    fnmerge(&product, location.drive.c_str(), location.dir.c_str(), sc13, "");
    if (dos::mkdir(product.c_str()) != 0) me(kFileError);
  }

  const std::string destination_dir = destination_directory(location.dir);

  std::string destination;
  fnmerge(&destination, location.drive.c_str(), destination_dir.c_str(), sc9, sc10);
  cy(destination.c_str(), support.c_str(), nullptr);
  fnmerge(&destination, location.drive.c_str(), destination_dir.c_str(), sc12, sc5);
  cy(destination.c_str(), addon.c_str(), sc17);
}
