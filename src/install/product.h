// The product file installation.
#pragma once

#include "platform/files/directory.h"

namespace setupkit {

// Finds the distribution files in the current directory, creates the
// product directory below the held host directory `host` unless it is
// there (as decided under the host directory's lock), and copies the
// product files in, each replaced whole.
void install_product_files(const dos::Directory& host);  // DOS: cf

}  // namespace setupkit
