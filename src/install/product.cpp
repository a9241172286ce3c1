#include "install/product.h"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "driver/fatal.h"
#include "driver/names.h"
#include "driver/paths.h"
#include "install/copy.h"
#include "platform/directory.h"
#include "platform/drives.h"

namespace {

// The current directory, held as the host directory is. A directory that
// cannot be determined, whose directory part would not fit its room
// (splitting would cut it and so name another directory), or that cannot
// be opened as the working directory it names, gives the message that
// tells the user where to start from.
dos::Directory current_location() {
  std::optional<std::string> current = dos::current_directory();
  if (!current) me(kSourceNotFound);
  if (current->back() != '\\') current->push_back('\\');
  std::string drive, dir;
  fnsplit(current->c_str(), &drive, &dir, nullptr, nullptr);
  if (drive.size() + dir.size() != current->size()) me(kSourceNotFound);
  std::optional<dos::Directory> held = dos::open_directory(*current);
  if (!held) me(kSourceNotFound);
  return std::move(*held);
}

// The entry of a distribution file in the current directory (a plain
// file, or a link to one); code 4 when it is not there.
std::string distribution_file(const dos::Directory& dir, const char* name,
                              const char* ext) {
  std::string wanted;
  fnmerge(&wanted, nullptr, nullptr, name, ext);
  const std::optional<std::string> entry = dos::match_entry(dir, wanted);
  struct stat st;
  if (!entry || !dos::is_dos_name(*entry) ||
      dos::stat_followed(dir, *entry, &st) != 0 || !S_ISREG(st.st_mode)) {
    me(kSourceNotFound);
  }
  return *entry;
}

// The product directory below the host directory, created unless an entry
// of its name is there now (the lock is held: nobody else installs).
dos::Directory product_directory() {
  const std::string wanted(sc13);
  const std::string name =
      dos::match_entry(g_host_directory, wanted).value_or(wanted);
  struct stat st;
  if (dos::stat_entry(g_host_directory, name, &st) != 0 &&
      dos::make_directory(g_host_directory, name) != 0) {
    me(kFileError);
  }
  std::optional<dos::Directory> product =
      dos::open_subdirectory(g_host_directory, name);
  if (!product) me(kFileError);
  return std::move(*product);
}

}  // namespace

void cf() {
  const dos::Directory current = current_location();
  const std::string support = distribution_file(current, sc9, sc10);
  distribution_file(current, sc11, sc5);
  const std::string addon = distribution_file(current, sc12, sc5);

  const dos::Directory product = product_directory();
  remove_leftover_copies(product);

  std::string destination;
  fnmerge(&destination, nullptr, nullptr, sc9, sc10);
  cy(product, destination.c_str(), current, support.c_str(), nullptr);
  fnmerge(&destination, nullptr, nullptr, sc12, sc5);
  cy(product, destination.c_str(), current, addon.c_str(), sc17);
}
