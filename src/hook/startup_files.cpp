/*
 * Keeps the startup file kinds in one static table, from which both the name of a new file and the
 * test of an existing entry are derived.
 */
#include "hook/startup_files.h"

#include "core/host_paths.h"
#include "core/names.h"
#include "platform/files/path_parts.h"
#include "platform/files/wildcard.h"

namespace setupkit {

std::span<const StartupFileKind> startup_file_kinds() {
  // The entries' texts are made plain in place: the pointers hold.
  static const StartupFileKind kKinds[] = {
      {names::host_program, kStartupFileExt},
  };
  return kKinds;
}

std::string startup_file_name(const StartupFileKind& kind) {
  std::string name;
  dos::fnmerge(&name, nullptr, nullptr, kind.name, kind.ext);
  return name;
}

const StartupFileKind* startup_file_kind_of(std::string_view name) {
  for (const StartupFileKind& kind : startup_file_kinds()) {
    // The pointer leads into the static table, so it stays valid after the call.
    if (dos::wildcard_match(startup_file_name(kind), name)) return &kind;
  }
  return nullptr;
}

}  // namespace setupkit
