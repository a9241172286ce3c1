// The kinds of host startup file: the files that the tagging looks for in
// the host tree, and the one it makes in the host directory when the tree
// holds none.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace setupkit {

struct StartupFileKind {
  const char* name;  // from the name table
  const char* ext;
};

// Every kind; the first is the one made where the tree holds none: ACAD.LSP,
// the AutoLISP file that the host loads at every start.
std::span<const StartupFileKind> startup_file_kinds();

// The kind's file name ("ACAD.LSP"): a pattern of a listing, as DOS
// matches it, and the name of a new file.
std::string startup_file_name(const StartupFileKind& kind);

// The kind of startup file that the entry `name` is, or nullptr.
const StartupFileKind* startup_file_kind_of(std::string_view name);

}  // namespace setupkit
