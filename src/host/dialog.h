// The host path dialog: where ACAD.EXE lives.
#pragma once

#include <string>
#include <string_view>

#include "core/host_location.h"

namespace setupkit {

// Asks for the drive of the host program; `drive` gets the answer as typed.
void ask_host_drive(std::string* drive);  // DOS: gadrv
// Asks for the directory; it gets a backslash in front when it lacks one.
void ask_host_directory(HostLocation* location);  // DOS: gad
// Takes a non-empty directory answer into dir, with a backslash in front
// when it lacks one; code 1 when the paths of the run would not fit.
void take_directory_answer(std::string answer, HostLocation* location);
// The host directory given as a DOS path (--host C:\ACAD), in place of the
// dialog: its drive and directory pass the checks of typed answers (code 1
// when they do not).
void take_host_path(std::string_view path, HostLocation* location);
// Composes host_path from drive, dir and the host program's name.
void compose_host_program_path(HostLocation* location);  // DOS: gfap
// Shows host_path and asks for a yes; returns only on y or Y.
void confirm_host_path(const HostLocation& location);  // DOS: vp

}  // namespace setupkit
