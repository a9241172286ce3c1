// The host verification: a supported host installation must be there.
#pragma once

#include "core/host_location.h"

namespace setupkit {

// Tests the host files and directories in order (codes 2 and 5) and sets
// g_product_dir_present when the product directory exists.
void verify_host_installation(const HostLocation& location);  // DOS: frf

}  // namespace setupkit
