// One installer at a time on the held host tree.
#pragma once

#include "core/host_location.h"

namespace setupkit {

// At the start of the installation phase: the host path must still lead to
// the held directory (code 5 when it does not, before anything is
// written); then the run takes the host directory's lock, waiting, with
// one line on the screen that says so, while another installer holds it.
// A file system that takes no lock is worked on without one.
void lock_host_directory(const HostLocation& location);

}  // namespace setupkit
