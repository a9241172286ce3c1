// The file copy with its progress display.
#pragma once

namespace setupkit {

// Copies `source` to `destination` byte for byte; with a label, draws the
// progress display on rows 22 to 25. Ends through fatal_exit (code 5) on
// failure.
void copy_file(const char* destination, const char* source,  // DOS: cy
               const char* label);

}  // namespace setupkit
