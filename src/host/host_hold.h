// The host tree held by descriptor, and one installer at a time on it.
#pragma once

#include "core/host_location.h"

namespace setupkit {

// Opens the verified host directory from its drive's root, never through a
// link, into g_host_directory; code 5 when it cannot be had so.
void hold_host_directory(const HostLocation& location);

// At the start of the installation phase: the host path must still lead to
// the held directory (code 5 when it does not, before anything is
// written); then the run takes the host directory's lock, waiting, with
// one line on the screen that says so, while another installer holds it.
// A file system that takes no lock is worked on without one.
void lock_host_directory(const HostLocation& location);

}  // namespace setupkit
