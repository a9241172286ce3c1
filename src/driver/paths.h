// Path composition and file tests of the installer.
//
// Turbo C's fnmerge and fnsplit worked on fixed buffers of 80 characters (a
// drive part 2, a directory part 65); here the results are strings, and
// fnsplit cuts the directory part to 65 characters as the program relies
// on. fs and ds test for an entry through the DOS find services, so a
// name is matched without regard to case and a link as what it points to.
#pragma once

#include <string>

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

// 1 when an entry matches the last element of `path` (a name or a pattern)
// under the attribute mask with a non-empty name, else 0. Plain files always
// qualify.
int fs(const char* path, int attrib);

// fs(path, FA_DIREC): 1 for a directory or a plain file of that name.
int ds(const char* path);

// The product directory as a directory part: the host directory `dir`, a
// backslash unless it ends in one (only a backslash counts), then sc14. The
// product files are copied into it and the startup block loads from it.
std::string destination_directory(const std::string& dir);
