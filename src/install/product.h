// The product file installation.
#pragma once

#include "driver/installer.h"

// Finds the distribution files in the current directory, creates the
// product directory unless dir_present, and copies the product files in.
void cf(const host_location& location);
