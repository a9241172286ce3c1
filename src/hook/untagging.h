// Taking the startup blocks out of the host tree's startup files.
//
// The walk is the tagging's: every startup file (ACAD.LSP, any case) in
// the held host directory and below it, by descriptors, never through a
// link, on one volume, through directories whose names DOS shows. Each
// file is read and changed under its exclusive lock. A file is changed as
// a whole: its new bytes go to a new file beside it (mode and owner kept)
// that is renamed over it once on storage, so that at every moment the
// name holds the file as it was or as it is meant to be. Bytes that a
// writer appends to the old file while this goes on are carried over to
// the new one; a cooperating writer that takes the file's lock and then
// finds the name holding another file writes to that one.
#pragma once

#include "core/host_location.h"
#include "core/run_report.h"
#include "hook/change_record.h"

namespace setupkit {

// Takes the blocks out of every startup file of the host tree held by
// `host`, giving back what the record says they took the place of; a file
// the installer made goes. Adds to *report what happened to each file that held a block
// or something of one: block removed, removed, or left with the reason
// (the block was changed; the file may not be written; a write failed).
// With `dry`, nothing is written and the results say "would ...". New
// files left in the walk's directories by a run cut short are removed.
// True when no startup file was left.
bool remove_startup_blocks(const HostLocation& location, const dos::Directory& host,
                           const ChangeRecord* record, bool dry, RunReport* report);

// Removes the change record of `product` and flushes the directory; 0 or
// -1.
int remove_change_record(const dos::Directory& product);

}  // namespace setupkit
