// The names of the directory listed last, kept for the next listing of the
// same directory.
//
// The tagging walk lists every directory twice in a row (the startup file,
// then the subdirectories); reading it once halves the cost of the walk.
// A kept listing is used again only while the directory's device, inode,
// modification and change times are those it had when it was read, and
// only when its last change was well before that read (the rule git uses
// for its index), so that a change made after the read, even within the
// same tick of a coarse file-system clock, always shows in the times.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/os.h"

namespace dos {

// The entries of directory `path`, whose stat `st` was just taken; nullptr
// (errno set) when it cannot be read. Valid until the next call.
const std::vector<DirEntry>* read_directory(const std::string& path,
                                            const struct stat& st);

}  // namespace dos
