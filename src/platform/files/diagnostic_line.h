// The failure record (system/failure.h) seen with the drive table: a
// failure recorded of a DOS path alone gets the path it maps to, and the
// diagnostic line says what the path's drive meant.
#pragma once

#include <string>
#include <string_view>

#include "platform/system/failure.h"

namespace dos {

// An operation on `dos_path` failed with `error` (or, told in words,
// `what`); the host path is the one the drive table maps it to.
void record_failure(std::string_view dos_path, int error);
void record_failure_text(std::string_view dos_path, std::string_view what);

// What the drive of `dos_path` adds to the diagnostic line: that an unset
// letter meant "/" and how to map it, that a set but empty one is no
// drive, that a root does not exist; empty otherwise.
std::string drive_note(std::string_view dos_path);

// The diagnostic line of `failure` (see failure_line) with its drive's note.
std::string diagnostic_line(const Failure& failure);

}  // namespace dos
