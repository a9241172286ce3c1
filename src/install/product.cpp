#include "install/product.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/fatal_exit.h"
#include "core/names.h"
#include "install/copy.h"
#include "platform/files/diagnostic_line.h"
#include "platform/files/directory.h"
#include "platform/files/drives.h"
#include "platform/files/path_parts.h"
#include "platform/files/stream.h"
#include "platform/system/ends_held_off.h"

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

// The distribution files' names, for the line that says where to start.
std::string distribution_names() {
  std::string help, installer, addon;
  dos::fnmerge(&help, nullptr, nullptr, names::addon_help, names::help_ext);
  dos::fnmerge(&installer, nullptr, nullptr, names::installer, names::program_ext);
  dos::fnmerge(&addon, nullptr, nullptr, names::addon, names::program_ext);
  return help + ", " + addon + " and " + installer;
}

// The entry of a distribution file in the current directory: a plain
// file, its type read without opening it; code 4 when it is not there, and
// when it is a link or a special file, which the installer never reads.
std::string distribution_file(const dos::Directory& dir, const char* name,
                              const char* ext) {
  std::string wanted;
  dos::fnmerge(&wanted, nullptr, nullptr, name, ext);
  const std::optional<std::string> entry = dos::match_entry(dir, wanted);
  struct stat st;
  const bool there = entry && dos::stat_entry(dir, *entry, &st) == 0;
  if (!there && (!entry || errno == ENOENT)) {
    // The usual cause: setupkit was not started where they are. The line
    // says so, rather than what the drive of that folder means.
    const auto folder = [](std::string path) {
      if (path.size() > 1 && (path.back() == '/' || path.back() == '\\') &&
          path[path.size() - 2] != ':') {
        path.pop_back();
      }
      return path;
    };
    dos::record_failure_text(wanted + " is not in " + folder(dir.host_path_of("")) + " (" +
                             folder(dir.dos_path_of("")) +
                             "), the folder setupkit was started in; start setupkit in the "
                             "folder of the distribution files " + distribution_names());
    fatal_exit(kSourceNotFound);
  }
  if (!there) {
    dos::record_failure(dir.dos_path_of(wanted), dir.host_path_of(wanted), errno);
    fatal_exit(kSourceNotFound);
  }
  if (S_ISLNK(st.st_mode)) {
    dos::record_failure_text(dir.dos_path_of(*entry), dir.host_path_of(*entry),
                             "is a link, which the installer never reads");
    fatal_exit(kSourceNotFound);
  }
  if (!S_ISREG(st.st_mode)) {
    dos::record_failure_text(dir.dos_path_of(*entry), dir.host_path_of(*entry),
                             "is not a regular file, which the installer never opens");
    fatal_exit(kSourceNotFound);
  }
  return *entry;
}

// The product directory below the host directory, created unless an entry
// of its name is there now (the host directory's lock is held, so no other
// installer makes it meanwhile). A link there is never entered: code 5.
dos::Directory product_directory(const dos::Directory& host, RunReport* report) {
  const std::string wanted(names::product_dir);
  const std::string name =
      dos::match_entry(host, wanted).value_or(wanted);
  struct stat st;
  if (dos::stat_entry(host, name, &st) != 0) {
    if (dos::make_directory(host, name) != 0) fatal_exit(kFileError);
    report->changed = true;
  }
  std::optional<dos::Directory> product =
      dos::open_subdirectory(host, name);
  if (!product) fatal_exit(kFileError);
  return std::move(*product);
}

// True when entry `name` of `to` is a plain file that holds the bytes of
// entry `source` of `from` already: compared only when the sizes agree.
bool holds_same_bytes(const dos::Directory& to, const std::string& name,
                      const dos::Directory& from, const std::string& source) {
  struct stat old_st, new_st;
  if (dos::stat_entry(to, name, &old_st) != 0 || !S_ISREG(old_st.st_mode) ||
      dos::stat_followed(from, source, &new_st) != 0 || old_st.st_size != new_st.st_size) {
    return false;
  }
  const dos::FilePtr old_file = dos::fopen_at(to, name, "rb");
  const dos::FilePtr new_file = dos::fopen_at(from, source, "rb");
  if (!old_file || !new_file) return false;
  std::vector<char> old_bytes(64 * 1024), new_bytes(old_bytes.size());
  for (;;) {
    const std::size_t got = dos::fread(new_bytes.data(), new_bytes.size(), new_file.get());
    if (dos::fread(old_bytes.data(), got, old_file.get()) != got ||
        std::memcmp(old_bytes.data(), new_bytes.data(), got) != 0) {
      return false;
    }
    if (got < new_bytes.size()) {
      return !dos::ferror(new_file.get()) && dos::fgetc(old_file.get()) == EOF &&
             !dos::ferror(old_file.get());
    }
  }
}

// What copying entry `source` of `from` over entry `name` of `to` does to
// it, as the report tells it.
FileResult copy_result(const dos::Directory& to, const std::string& name,
                       const dos::Directory& from, const std::string& source,
                       const RunReport& report) {
  return report.tell_unchanged && holds_same_bytes(to, name, from, source)
             ? FileResult::kUnchanged
             : FileResult::kCopied;
}

}  // namespace

Distribution find_distribution_files() {
  dos::Directory folder = current_location();
  std::string help = distribution_file(folder, names::addon_help, names::help_ext);
  distribution_file(folder, names::installer, names::program_ext);
  std::string addon = distribution_file(folder, names::addon, names::program_ext);
  return Distribution{std::move(folder), std::move(help), std::move(addon)};
}

void install_product_files(const dos::Directory& host, RunReport* report) {
  const Distribution distribution = find_distribution_files();
  const dos::Directory& current = distribution.folder;
  const std::string& support = distribution.help;
  const std::string& addon = distribution.addon;

  const dos::Directory product = product_directory(host, report);
  remove_leftover_copies(product);

  std::string help_name, addon_name;
  dos::fnmerge(&help_name, nullptr, nullptr, names::addon_help, names::help_ext);
  dos::fnmerge(&addon_name, nullptr, nullptr, names::addon, names::program_ext);
  FileRecord help_record{product.dos_path_of(help_name), product.host_path_of(help_name),
                         copy_result(product, help_name, current, support, *report), ""};
  FileRecord addon_record{product.dos_path_of(addon_name), product.host_path_of(addon_name),
                          copy_result(product, addon_name, current, addon, *report), ""};
  StagedCopy help =
      copy_file(product, help_name.c_str(), current, support.c_str(), nullptr);
  StagedCopy program = copy_file(product, addon_name.c_str(), current,
                                 addon.c_str(), names::tag_marker);
  // Both whole and on storage: they take their names one right after the
  // other, a SIGTERM or SIGHUP held off meanwhile, so that a cut leaves the
  // old pair or the new one (but for a SIGKILL between the two renames).
  {
    const dos::EndsHeldOff together;
    help.take_name();
    try {
      program.take_name();
    } catch (...) {
      report->add(std::move(help_record));  // the run ends; the help file is in place
      throw;
    }
  }
  report->add(std::move(help_record));
  report->add(std::move(addon_record));
  // The new names reach storage before any startup file names the add-on.
  if (dos::sync_directory(product) != 0) fatal_exit(kFileError);
}

}  // namespace setupkit
