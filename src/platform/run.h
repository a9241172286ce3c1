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

// Exit status when the terminal is too small.
constexpr int kStatusTerminalTooSmall = 2;

// Runs `program`; returns 0 when it returns, the status of its exit_program
// otherwise, or kStatusTerminalTooSmall (with a one-line message on
// standard error) before anything is drawn.
int run(void (*program)());

}  // namespace dos
