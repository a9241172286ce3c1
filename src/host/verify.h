// The host verification: a supported host installation must be there.
#pragma once

#include "driver/installer.h"

// Tests the host files and directories in order (codes 2 and 5) and sets
// dir_present when the product directory exists.
void frf(const host_location& location);
