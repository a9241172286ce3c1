// The paths a run composes below the host directory, and the file tests.
//
// entry_exists and directory_or_file_exists test for an entry of a held
// directory through the DOS find services, so a name is matched without
// regard to case and a link in the directory as what it points to.
#pragma once

#include <string>
#include <vector>

#include "core/host_location.h"
#include "platform/files/directory.h"

namespace setupkit {

// The extension of the host startup file ACAD.LSP.
inline constexpr char kStartupFileExt[] = "LSP";

// The record, in the product directory, of what the installation did to
// each startup file, so that an uninstallation can undo it.
inline constexpr char kChangeRecordName[] = "STARTUP.LST";

// 1 when an entry of `dir` matches `name` (a name or a pattern) under the
// attribute mask with a non-empty name, else 0 (the failure recorded).
// Plain files always qualify. `entries` is the listing of `dir`
// (dos::list_entries), read once for all the names looked for.
int entry_exists(const dos::Directory& dir,  // DOS: fs
                 const std::vector<dos::DirEntry>& entries, const char* name, int attrib);

// entry_exists(..., FA_DIREC): 1 for a directory or a plain file of that
// name.
int directory_or_file_exists(const dos::Directory& dir,  // DOS: ds
                             const std::vector<dos::DirEntry>& entries, const char* name);

// The host directory as a DOS directory part, as the walk of the host tree
// begins it: `location.dir` and a backslash unless it ends in a separator
// ("\ACAD" gives "\ACAD\").
std::string host_dir_part(const HostLocation& location);

// The product directory as a directory part: the host directory `dir`, a
// backslash unless it ends in one (only a backslash counts), then
// names::product_dir_part. The product files are copied into it and the
// startup block loads from it.
std::string compose_destination_directory(const std::string& dir);

// The add-on program's path below the host directory, as the product
// installation copies it: exactly one backslash before the product
// directory, even after a directory that ends in "/".
std::string compose_addon_path(const HostLocation& location);

// Copies `source` into `destination`, every backslash written twice (the
// form of a path inside an AutoLISP string).
void add_backslashes(std::string* destination,  // DOS: add_backslashes
                     const char* source);

}  // namespace setupkit
