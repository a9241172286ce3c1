/*
 * Builds the paths below the host directory and looks up names in a listing the caller has already
 * read. The composing functions read the name table, so unscramble_names must have run before
 * them.
 */
#include "core/host_paths.h"

#include "core/names.h"
#include "platform/files/find.h"
#include "platform/files/path_parts.h"

namespace setupkit {

int entry_exists(const dos::Directory& dir, const std::vector<dos::DirEntry>& entries,
                 const char* name, int attrib) {
  dos::ffblk blk;
  for (int found = dos::findfirst_in(dir, entries, name, &blk, attrib); found == 0;
       found = dos::findnext(&blk)) {
    // A match with an empty name does not count; the search goes on to the next one.
    if (!blk.ff_name.empty()) return 1;
  }
  return 0;
}

int directory_or_file_exists(const dos::Directory& dir,
                             const std::vector<dos::DirEntry>& entries, const char* name) {
  return entry_exists(dir, entries, name, dos::FA_DIREC);
}

std::string host_dir_part(const HostLocation& location) {
  std::string part = location.dir;
  if (part.empty() || (part.back() != '\\' && part.back() != '/')) part.push_back('\\');
  return part;
}

std::string compose_destination_directory(const std::string& dir) {
  std::string destination = dir;
  if (destination.empty() || destination.back() != '\\') destination += '\\';
  destination += names::product_dir_part;
  return destination;
}

std::string compose_addon_path(const HostLocation& location) {
  std::string path;
  // The directory is passed without a closing backslash, which fnmerge adds: "C" and "\ACAD" give
  // "C:\ACAD\KEYPILOT\KEYPILOT.EXE".
  dos::fnmerge(&path, location.drive.c_str(),
               compose_destination_directory(location.dir).c_str(),
               names::addon, names::program_ext);
  return path;
}

void add_backslashes(std::string* destination, const char* source) {
  // The old text goes first, so `source` must not point into `destination`.
  destination->clear();
  for (const char* c = source; *c != '\0'; ++c) {
    destination->push_back(*c);
    if (*c == '\\') destination->push_back('\\');
  }
}

}  // namespace setupkit
