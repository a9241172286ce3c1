// The sequence of a whole run of the installer.
#pragma once

namespace setupkit {

// The whole run, from the name table to the completion screen; ends through
// fatal_exit on any failure.
void run_installer();  // DOS: main

}  // namespace setupkit
