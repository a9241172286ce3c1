// The sequence of an uninstallation.
#pragma once

#include "core/run_report.h"
#include "driver/options.h"

namespace setupkit {

// The dialog (or --host) and the host verification as for an installation,
// then the startup blocks taken out of the host tree, the product files and
// the product directory removed, and the closing screen. Ends with status
// 1, after one line on standard error that says what, when some startup
// file still loads the add-on; fatal exits as the installation's. What
// happens to each file goes into *report as it goes.
void run_uninstaller(const Options& options, RunReport* report);

}  // namespace setupkit
