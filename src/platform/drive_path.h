// Resolving a DOS path that must name an existing entry, for a listing.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

namespace dos {

// resolve_path for what must exist: the host path and, in *st, the stat of
// what it names (links followed); nullopt (errno set) when nothing is
// there.
std::optional<std::string> resolve_existing(std::string_view dos_path,
                                            struct stat* st);

}  // namespace dos
