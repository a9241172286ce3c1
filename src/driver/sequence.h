// The sequence of a whole run of the installer.
#pragma once

#include "core/host_location.h"
#include "core/run_report.h"
#include "driver/options.h"

namespace setupkit {

// The whole run that `options` ask for, from the name table to the
// completion screen; ends through fatal_exit on any failure. What it does
// to each file goes into *report as it goes.
void run_installer(const Options& options, RunReport* report);  // DOS: main

// Notes in *report the host directory that the dialog or --host gave, as
// the report names it: its DOS path (no trailing backslash but the
// root's) and the path it maps to.
void record_host(const HostLocation& location, RunReport* report);

}  // namespace setupkit
