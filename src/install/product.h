// The product file installation.
#pragma once

#include <string>

#include "core/host_location.h"
#include "platform/files/directory.h"

namespace setupkit {

// The distribution files in the current directory: its folder, held, and
// the entries of the help file and the add-on program there.
struct Distribution {
  dos::Directory folder;
  std::string help;
  std::string addon;
};
// The three distribution files (the installer's own program file only
// tested); code 4 when one is missing or the current directory cannot be
// had.
Distribution find_distribution_files();

// Finds the distribution files in the current directory, creates the
// product directory below the held host directory unless it is there (as
// decided under the host directory's lock), and copies the product files
// in, each replaced whole.
void install_product_files();  // DOS: cf

}  // namespace setupkit
