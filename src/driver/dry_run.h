// The dry run of an installation (--dry-run): what it would do, checked as
// far as it can be without writing.
#pragma once

#include "core/host_location.h"
#include "core/run_report.h"
#include "driver/options.h"

namespace setupkit {

// In place of the installation phase: finds the distribution files as the
// installation does (code 4), then, under a shared lock and writing
// nothing, records in *report what the installation would do to each file
// and each problem that would stop it (the product directory that cannot
// be made or takes no new files, a product file that cannot be replaced, a
// startup file it may not write, a file system without room for what it
// would write), and shows the list and a verdict. Returns when the
// installation would complete; ends the run with status 1 otherwise.
void report_dry_run(const HostLocation& location, const HeldHost& host,
                    const Options& options, RunReport* report);

}  // namespace setupkit
