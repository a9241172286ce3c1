// The host path dialog: where ACAD.EXE lives.
#pragma once

#include <string>

#include "driver/installer.h"

// Asks for the drive of the host program; `drive` gets the answer as typed.
void gadrv(std::string* drive);
// Asks for the directory; it gets a backslash in front when it lacks one.
void gad(host_location* location);
// Composes host_path from drive, dir, sc1 and sc5.
void gfap(host_location* location);
// Shows host_path and asks for a yes; returns only on y or Y.
void vp(const host_location& location);
