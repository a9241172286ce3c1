// The host directory held from its drive's folder, and one installer at a
// time on it.
#pragma once

#include <optional>

#include "core/host_location.h"
#include "platform/files/directory.h"

namespace setupkit {

// The host directory of `location`, opened from its drive's held folder
// one component at a time, never through a link; nullopt (errno set, the
// failure recorded) when it cannot be had so.
std::optional<dos::Directory> open_host_directory(const HostLocation& location);

// At the start of the installation phase: the host path must still lead to
// the held directory `host` (code 5 when it does not, before anything is
// written); then the run takes the host directory's lock, waiting, with
// one line on the screen that says so, while another installer holds it.
// A file system that takes no lock is worked on without one.
void lock_host_directory(const HostLocation& location, const dos::Directory& host);

}  // namespace setupkit
