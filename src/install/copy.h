// The file copy with its progress display.
#pragma once

#include "platform/files/directory.h"

namespace setupkit {

// Copies entry `source` of `from` (a link seen as its file) byte for byte to
// entry `destination` of `to`; with a label, draws the progress display on
// rows 22 to 25. The copy is written to a new hidden file in `to`, flushed
// to storage and renamed over `destination`, so that the name holds the
// old file or the whole new one at every moment; the caller flushes `to`
// (sync_directory) once its copies are done.
// Ends through fatal_exit (code 5) on failure, a destination that is a
// link, a special file or a file with more than one hard link among them.
void copy_file(const dos::Directory& to, const char* destination,  // DOS: cy
               const dos::Directory& from, const char* source,
               const char* label);

// Removes from `dir` the new files that copies cut short left there.
void remove_leftover_copies(const dos::Directory& dir);

}  // namespace setupkit
