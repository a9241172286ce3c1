// Taking the product files out of the host tree.
#pragma once

#include "core/run_report.h"
#include "platform/files/directory.h"

namespace setupkit {

// Removes KEYPILOT.EXE and KEYPILOT.HLP from the product directory below
// the held host directory `host` (regular files only: anything else of their
// names is left and named), and the new files that copies cut short left
// there; then the product directory itself when nothing else is in it.
// What is left is named: each other entry, and the directory. Each goes
// into *report. With `dry`, nothing is removed and the results say "would
// remove"; the change record counts as gone when `record_goes` (the real
// run removes it first).
void remove_product_files(const dos::Directory& host, bool dry, bool record_goes,
                          RunReport* report);

}  // namespace setupkit
