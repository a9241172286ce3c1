// The product file installation.
#pragma once

#include "core/host_location.h"

namespace setupkit {

// Finds the distribution files in the current directory, creates the
// product directory unless g_product_dir_present, and copies the product
// files in.
void install_product_files(const HostLocation& location);  // DOS: cf

}  // namespace setupkit
