// The names that DOS shows for the entries of a host directory.
//
// DOS names are 8.3 names: up to eight characters, a dot and up to three,
// of the characters DOS allows in names, letters' case aside. A POSIX name
// of another form is shown by DOS (as DOSBox 0.74 shows it) under a short
// name that it makes up: the name in upper case without blanks, cut to a
// few characters, "~", a number, and the first three characters after its
// last dot (`autocad-release12` is AUTOCA~1, `acad.r12dir` ACAD~1.R12). The
// number counts up among the names of one folder that begin alike, in the
// folder's own order on disk, so it changes when another such name comes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/system/os.h"

namespace dos {

// Why `name` is not a DOS name, in a few words ("more than 8 characters
// before the dot"), or empty when it is one: a base of 1 to 8 characters,
// at most one dot, an extension of at most 3, no blank, no control byte,
// no byte from 0x80 up (its character would depend on the code page) and
// none of the characters " * + , / : ; < = > ? [ \ ] |.
std::string why_not_a_dos_name(std::string_view name);

// True for a name of the form DOS makes up: "~" and digits at the end of
// the part before the dot (AUTOCA~1, ACAD~12.R12).
bool is_made_up_name(std::string_view name);

// Fills in the dos_name of each of `entries`, given in the folder's own
// order: the short name DOS shows for it where DOS makes one up, empty
// where DOS shows the name as it is.
void assign_dos_names(std::vector<DirEntry>* entries);

// A DOS name made of `name`'s letters and digits, for a hint: the first
// eight before its last dot, a dot and the first three after it, in upper
// case; not one of `taken` (compared without regard to case).
std::string dos_name_like(std::string_view name, const std::vector<DirEntry>& taken);

// True when every component of the DOS directory path `dos_dir`
// ("C:\ACAD\R12") is one that DOS shows as it is: a DOS name, and not a
// made-up short name that no entry carries as its own. Otherwise false,
// with the failure recorded for the diagnostic line: what DOS shows
// instead and what to do, e.g. "DOS shows this folder as AUTOCA~1, a name
// that changes with the folder's order; rename it to a DOS name such as
// AUTOCADR". A component that names nothing, or a directory that cannot be
// read, is left to the tests that look for what it holds.
bool names_as_dos_shows_them(std::string_view dos_dir);

}  // namespace dos
