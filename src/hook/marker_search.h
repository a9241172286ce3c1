// The marker search in a file.
#pragma once

#include <cstdint>

// Scans `path` for the first occurrence of `marker` and reads the `count`
// bytes after it into `out` (untouched when not found).
void sar(const char* marker, char* out, std::uint16_t count, const char* path);
