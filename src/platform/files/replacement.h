// No DOS service: a file replaced whole by a new one renamed over it.
//
// The new file is made beside the old one under a hidden name, written,
// flushed to storage and only then renamed over the old name, so that the
// name holds the old file or the whole new one at every moment. A new file
// left behind by a run cut short keeps its hidden name, which begins with
// kNewFilePrefix; the next run removes it.
#pragma once

#include <string>
#include <string_view>

#include "platform/files/directory.h"
#include "platform/files/stream.h"

namespace dos {

inline constexpr std::string_view kNewFilePrefix = ".~setupkit.";

// A new, empty binary file in `dir` that is to take the name `name`; its
// hidden name in *new_name. nullptr (errno set) when none can be made.
FilePtr create_replacement(const Directory& dir, const std::string& name,
                           std::string* new_name);

// The start of the hidden names of the new files for `name`:
// ".~setupkit.<name>.".
std::string replacement_prefix(std::string_view name);

// Whether `entry` is a hidden name of a new file for `name`: the prefix,
// `name`, a dot, then exactly the 16 lower-case hex digits of
// unpredictable_name, so that the new files for a neighbour "ACAD.LSP.OLD"
// are never taken for those of "ACAD.LSP".
bool is_replacement_of(std::string_view entry, std::string_view name);

// Removes the new files for `name` that runs cut short left in `dir` (the
// regular files whose hidden name says they were to take `name`).
void remove_replacements_of(const Directory& dir, const std::string& name);

// Renames the new file `new_name` of `dir` over `name` and flushes the
// directory to storage; 0 or -1 (the failure recorded).
int put_in_place(const Directory& dir, const std::string& new_name,
                 const std::string& name);

// Writes `bytes` as the whole new content of `name` in `dir` (a new file
// renamed over it, as above; mode 0666 less the umask). True when the name
// holds them on storage; false when not, the name then holding what it held
// before and no new file left.
bool write_whole_file(const Directory& dir, const std::string& name,
                      std::string_view bytes);

}  // namespace dos
