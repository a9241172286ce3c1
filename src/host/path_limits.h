// The one length check of a host location.
//
// The DOS program composed every path into fixed buffers (a directory part
// of 65 characters, a whole path of 79) and assumed that it fit. Here the
// dialog refuses a host directory for which any path that a run composes
// from it would not fit its room, so that no later step needs a check of
// its own.
#pragma once

#include "core/host_location.h"

namespace setupkit {

// True when every path that a run composes from the drive and directory of
// `location` fits its room: the paths of the host verification (the host
// program's path among them), the host startup file, the product directory,
// the destination directory and both file destinations of the product
// installation, and the add-on path of the startup block with its literal.
bool host_paths_fit(const HostLocation& location);

}  // namespace setupkit
