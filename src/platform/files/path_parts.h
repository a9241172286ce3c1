// Turbo C's fnmerge and fnsplit: composing and splitting DOS paths.
//
// Turbo C worked on fixed buffers of 80 characters (a drive part 2, a
// directory part 65); here the results are strings, and fnsplit cuts the
// directory part to 65 characters as the installer relies on.
#pragma once

#include <string>

namespace dos {

// Composes drive (its first character and ":"), directory (with "\" added
// unless it ends in "\" or "/"), base name and extension (with "." added
// unless it has one). A part may be null (absent) or empty.
void fnmerge(std::string* path, const char* drive, const char* dir,
             const char* name, const char* ext);

// Splits after leading blanks, at most 80 characters: the drive (letter and
// colon), the directory up to its last "\" or "/" inclusive (at most 65
// characters), the base name, and the extension from the last dot, dot
// included. An output may be null.
void fnsplit(const char* path, std::string* drive, std::string* dir,
             std::string* name, std::string* ext);

}  // namespace dos
