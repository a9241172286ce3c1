// The product file installation.
#pragma once

#include "driver/installer.h"

// Finds the distribution files in the current directory, creates the
// product directory below the held host directory unless it is there (as
// decided under the host directory's lock), and copies the product files
// in, each replaced whole.
void cf();
