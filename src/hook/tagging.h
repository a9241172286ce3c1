// The tagging of every host startup file.
//
// Every startup file (ACAD.LSP, any case) in the host directory and below
// it gets the startup block unless it carries the tag marker; a tree
// without one gets a new one in the host directory. The walk lists plain
// files and directories only: it follows no link, stays on the file system
// of the directory it starts in, visits no directory whose name has an
// extension or that is hidden, and none whose directory part would not fit
// the 65 characters of a DOS path. Failures end the program: code 5 through
// fatal_exit, or the marker search's own exit.
#pragma once

#include <cstdint>

#include "core/host_location.h"

namespace setupkit {

// Tags every startup file of the host tree, or creates one.
void tag_startup_files(const HostLocation& location);  // DOS: fix_lsp
// Tags the startup files in and below `directory` (ending in a separator);
// returns how many it found, tagged ones included.
std::int16_t tag_startup_files_below(const char* directory,  // DOS: find_and_tag_lsp
                              const HostLocation& location);
// Tags the startup file `path` (the name as listed, so that names differing
// only in case are files of their own) unless it carries the tag marker;
// the block is written all or nothing.
void tag_startup_file(const char* path,  // DOS: modify_lsp
                      const HostLocation& location);

}  // namespace setupkit
