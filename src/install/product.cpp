#include "install/product.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>

#include "core/fatal_exit.h"
#include "core/names.h"
#include "install/copy.h"
#include "platform/files/diagnostic_line.h"
#include "platform/files/directory.h"
#include "platform/files/drives.h"
#include "platform/files/path_parts.h"

namespace setupkit {

namespace {

// The current directory, held as the host directory is. A directory that
// cannot be determined (or holds a name that is no DOS name), whose
// directory part would not fit its room (splitting would cut it and so
// name another directory), or that cannot be opened from its drive's root
// without a link, gives the message that tells the user where to start
// from.
dos::Directory current_location() {
  std::optional<std::string> current = dos::current_directory();
  if (!current) fatal_exit(kSourceNotFound);
  if (current->back() != '\\') current->push_back('\\');
  std::string drive, dir;
  dos::fnsplit(current->c_str(), &drive, &dir, nullptr, nullptr);
  if (drive.size() + dir.size() != current->size()) {
    dos::record_failure_text(*current, "the directory is too long for DOS's 65 characters");
    fatal_exit(kSourceNotFound);
  }
  std::optional<dos::Directory> held = dos::open_directory(*current);
  if (!held) fatal_exit(kSourceNotFound);
  // A directory put in its place since the run started there is not read.
  if (!dos::is_working_directory(*held)) {
    dos::record_failure_text(*current, "is no longer the directory the installer was started in");
    fatal_exit(kSourceNotFound);
  }
  return std::move(*held);
}

// The entry of a distribution file in the current directory (a plain
// file, or a link to one); code 4 when it is not there.
std::string distribution_file(const dos::Directory& dir, const char* name,
                              const char* ext) {
  std::string wanted;
  dos::fnmerge(&wanted, nullptr, nullptr, name, ext);
  const std::optional<std::string> entry = dos::match_entry(dir, wanted);
  struct stat st;
  if (!entry || dos::stat_followed(dir, *entry, &st) != 0) {
    dos::record_failure(dir.dos_path_of(wanted), dir.host_path_of(wanted),
                        entry ? errno : ENOENT);
    fatal_exit(kSourceNotFound);
  }
  if (!S_ISREG(st.st_mode)) {
    dos::record_failure_text(dir.dos_path_of(*entry), dir.host_path_of(*entry),
                             "is not a regular file");
    fatal_exit(kSourceNotFound);
  }
  return *entry;
}

// The product directory below the host directory, created unless an entry
// of its name is there now (the host directory's lock is held, so no other
// installer makes it meanwhile). A link there is never entered: code 5.
dos::Directory product_directory(const dos::Directory& host) {
  const std::string wanted(names::product_dir);
  const std::string name = dos::match_entry(host, wanted).value_or(wanted);
  struct stat st;
  if (dos::stat_entry(host, name, &st) != 0 && dos::make_directory(host, name) != 0) {
    fatal_exit(kFileError);
  }
  std::optional<dos::Directory> product = dos::open_subdirectory(host, name);
  if (!product) fatal_exit(kFileError);
  return std::move(*product);
}

}  // namespace

void install_product_files(const dos::Directory& host) {
  const dos::Directory current = current_location();
  const std::string support =
      distribution_file(current, names::addon_help, names::help_ext);
  distribution_file(current, names::installer, names::program_ext);
  const std::string addon =
      distribution_file(current, names::addon, names::program_ext);

  const dos::Directory product = product_directory(host);
  remove_leftover_copies(product);

  std::string destination;
  dos::fnmerge(&destination, nullptr, nullptr, names::addon_help, names::help_ext);
  copy_file(product, destination.c_str(), current, support.c_str(), nullptr);
  dos::fnmerge(&destination, nullptr, nullptr, names::addon, names::program_ext);
  copy_file(product, destination.c_str(), current, addon.c_str(),
            names::tag_marker);
  // The new names reach storage before any startup file names the add-on.
  if (dos::sync_directory(product) != 0) fatal_exit(kFileError);
}

}  // namespace setupkit
