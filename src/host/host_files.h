// The host files and directories that a supported installation holds.
#pragma once

#include <array>

#include "core/fatal_exit.h"

namespace setupkit {

// One entry of the host directory that the verification tests, and the
// message code when it is missing.
struct HostFile {
  const char* name;
  const char* ext;
  bool directory;  // a directory (or a plain file) will do
  MessageCode code;
};

// The host files in the order the verification tests them: ACAD.EXE,
// ACAD.OVL, ACADL.OVL, SUPPORT, ACAD.PGP (from the name table, once it is
// plain).
std::array<HostFile, 5> host_files();

}  // namespace setupkit
