// The host verification: a supported host installation must be there.
#pragma once

#include "core/host_location.h"

namespace setupkit {

// Holds the host directory of `location` from its drive's folder, one
// component at a time and never through a link, then tests the host files
// and directories in it in order (codes 2 and 5), from one listing of the
// held directory. A host directory that cannot be held so, a link on the
// way among them, ends the run with code 2. Returns the held host, and
// whether the product directory is in it.
HeldHost verify_host_installation(const HostLocation& location);  // DOS: frf

}  // namespace setupkit
