// The product file installation.
#pragma once

#include "core/host_location.h"
#include "core/run_report.h"

namespace setupkit {

// Finds the distribution files in the current directory, creates the
// product directory below the held host directory unless it is there (as
// decided under the host directory's lock), and copies the product files
// in, each replaced whole. Each copied file goes into *report, as
// unchanged when it held the same bytes before (compared only when the
// report asks to tell them apart).
void install_product_files(RunReport* report);  // DOS: cf

}  // namespace setupkit
