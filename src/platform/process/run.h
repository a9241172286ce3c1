// Running the installer as a program of this system.
//
// Sets up what DOS gave a program for free: the drive table (from a DOSBox
// configuration when asked, the environment on top), the console on
// standard output (a screen or a transcript), line input on standard input
// with the terminal's echo off between reads, the tone's device, and the
// terminal given back on every way out: the program's own end, a fatal
// exit, SIGTERM, SIGHUP, and a break before the installer takes the break
// over.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace dos {

// Exit status when the DOSBox configuration cannot be read.
constexpr int kStatusUsage = 2;

struct RunSettings {
  // Plain text even on a terminal (--plain).
  bool plain = false;
  // The DOSBox configuration whose mounts give the drives; when none is
  // given, the one that SETUPKIT_DOSBOX_CONF names (set and not empty), if
  // any. A SETUPKIT_DRIVE_<L> that is set wins over its mount.
  std::optional<std::string> dosbox_conf;
  // Standard output is kept for what the program writes after the run (a
  // report): when it is no terminal, the transcript goes to standard error.
  bool keep_output = false;
  // How long a wait for a lock that another process holds may last, in
  // seconds; nullopt for no limit (see lock_wait.h).
  std::optional<unsigned> lock_wait;
  // The run only looks (--verify, --dry-run): disk images are held shared
  // and never written.
  bool images_read_only = false;
};

// Runs `program`; returns 0 when it returns, the status of its exit_program
// otherwise, or kStatusUsage (with a one-line message on standard error)
// before anything is drawn. The screen is used when standard output is a
// terminal, TERM is not "dumb" and plain text was not asked for; a terminal
// smaller than 80 by 25 that does not grow when asked gets plain text, after
// one line on standard error that says so. After a fatal exit, with the
// terminal given back, one line on standard error names what failed (see
// failure.h). The mounts of the configuration that give no drive are each
// reported in a line on standard error: before the run, or after it when
// the screen would have drawn over them.
int run(const std::function<void()>& program, const RunSettings& settings = {});

// Standard input is a terminal (known before run sets anything up).
bool standard_input_is_terminal();

}  // namespace dos
