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

// Where the host is and its held, verified directory.
struct LocatedHost {
  HostLocation location;
  HeldHost host;
};

// The start that every run shares: the name table, the dialog-phase
// breaks, the installer's screen and banner, the host's location (the
// dialog, or --host without one), noted in *report, and the host's
// verification. Ends through fatal_exit when any of them fails.
LocatedHost locate_host(const Options& options, RunReport* report);

}  // namespace setupkit
