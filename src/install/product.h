// The product file installation.
#pragma once

#include "core/run_report.h"
#include "platform/files/directory.h"

namespace setupkit {

// Finds the distribution files in the current directory, creates the
// product directory below the held host directory `host` unless it is
// there (as decided under the host directory's lock), and copies the
// product files in, each replaced whole. Each copied file goes into
// *report, as unchanged when it held the same bytes before (compared only
// when the report asks to tell them apart).
void install_product_files(const dos::Directory& host, RunReport* report);  // DOS: cf

}  // namespace setupkit
