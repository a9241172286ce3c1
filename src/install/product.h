// The product file installation.
#pragma once

#include "core/host_location.h"

namespace setupkit {

// Finds the distribution files in the current directory, creates the
// product directory below the held host directory unless it is there (as
// decided under the host directory's lock), and copies the product files
// in, each replaced whole.
void install_product_files();  // DOS: cf

}  // namespace setupkit
