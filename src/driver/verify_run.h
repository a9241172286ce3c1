// The verification (--verify): is KEYPILOT installed on the host, and
// does every startup file that DOS reads load it?
#pragma once

#include "core/host_location.h"
#include "core/run_report.h"
#include "driver/options.h"

namespace setupkit {

// After the host's verification: looks at the product directory and files
// and at every startup file that the tagging's walk meets, under a shared
// lock, writing nothing; records each in *report and shows the list and a
// verdict. Returns when KEYPILOT is installed and every startup file is
// tagged where DOS reads it; ends the run with status 1 otherwise.
void report_verification(const HostLocation& location, const HeldHost& host,
                         const Options& options, RunReport* report);

}  // namespace setupkit
