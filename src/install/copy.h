// The file copy with its progress display.
#pragma once

// Copies `source` to `destination` byte for byte; with a label, draws the
// progress display on rows 22 to 25. Ends through me (code 5) on failure.
void cy(const char* destination, const char* source, const char* label);
