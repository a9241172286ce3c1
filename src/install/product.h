// The product file installation.
#pragma once

#include <string>

#include "core/run_report.h"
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
// product directory below the held host directory `host` unless it is
// there (as decided under the host directory's lock), and copies the
// product files in, each replaced whole. Each copied file goes into
// *report, as unchanged when it held the same bytes before (compared only
// when the report asks to tell them apart).
void install_product_files(const dos::Directory& host, RunReport* report);  // DOS: cf

}  // namespace setupkit
