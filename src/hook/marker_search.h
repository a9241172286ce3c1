// The marker search in a file.
#pragma once

#include <cstdint>

#include "platform/files/stream.h"

namespace setupkit {

// Scans `file` (open for reading, from its position) for the first
// occurrence of `marker` that a forward scan reaches (see marker_scan.h)
// and reads the `count` bytes after it into `out`, which stays untouched
// when the marker is not found. Ends the program through fatal_exit with
// code 4 when fewer than `count` bytes follow the marker, and code 5 when
// the file cannot be read.
void read_after_marker(const char* marker, char* out,  // DOS: sar
                       std::uint16_t count, dos::FILE* file);

// What DOS reads of a startup file: its bytes up to the first DOS
// end-of-file mark 0x1A. `tagged` when the first occurrence of the tag
// name in that part is followed at once by a double quote there;
// `eof_mark` the offset of the first 0x1A, -1 when there is none (or the
// file is tagged: then it is not looked for).
struct StartupText {
  bool tagged;
  long long eof_mark;
};
// Scans `file` from its start (its stream position 0) for `marker`, the
// tag name, as read_after_marker does, but only up to the first 0x1A:
// a name after it is what DOS never reads. Ends the program as
// read_after_marker does.
StartupText read_startup_text(const char* marker, dos::FILE* file);

// What the DOS program did when a startup file could not be opened for
// reading: "Cannot open input file." and status 1, the screen left as it is.
[[noreturn]] void exit_cannot_open_input();

}  // namespace setupkit
