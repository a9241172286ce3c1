// Running the installer as a program of this system.
//
// Sets up what DOS gave a program for free: the drive table from the
// environment, the console on standard output (a screen or a transcript),
// line input on standard input with the terminal's echo off between reads,
// the tone's device, and the terminal given back on every way out: the
// program's own end, a fatal exit, SIGTERM, SIGHUP, and a break before the
// installer takes the break over.
#pragma once

namespace dos {

// How the console shows the run.
struct RunSettings {
  bool plain = false;  // plain text even on a terminal (--plain)
};

// Runs `program`; returns 0 when it returns, the status of its exit_program
// otherwise. The screen is used when standard output is a terminal, TERM is
// not "dumb" and plain text was not asked for; a terminal smaller than 80 by
// 25 that does not grow when asked gets plain text, after one line on
// standard error that says so. After a fatal exit, with the terminal given
// back, one line on standard error names what failed (see failure.h).
int run(void (*program)(), const RunSettings& settings);

}  // namespace dos
