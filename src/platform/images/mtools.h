// Running mtools, the FAT implementation, on one volume of a held image.
//
// mtools reads /etc/mtools.conf, ~/.mtoolsrc, $MTOOLSRC and MTOOLS_*
// variables, any of which could change what it does. Each run here gets an
// environment of its own (LC_ALL=C, TZ kept for the files' times), HOME and
// MTOOLSRC naming a configuration made for the run that sets every global
// flag and the one drive S: (the image's descriptor, the volume's offset,
// no lock of mtools's own: the run holds the image's lock), standard input
// /dev/null, so that it never waits for an answer, and a process group of
// its own, so that a break at the terminal never cuts it off midway. argv
// only, never a shell.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dos {

// The volume that mtools works on: an open image and the offset of its
// FAT volume in it.
struct MtoolsVolume {
  int image_fd = -1;
  std::uint64_t offset = 0;
};

// What one mtools command did.
struct MtoolsRun {
  int status = -1;     // its exit status; -1 when it could not be run
  std::string output;  // its standard output, when not sent to a file
  std::string error;   // its standard error
};

// The drive by which the commands name the volume: "S:/ACAD/ACAD.LSP".
constexpr const char* kMtoolsDrive = "S:";

// The configuration that every command is given, for the volume at `offset`.
std::string mtools_configuration(std::uint64_t offset);

// Runs the mtools command `args` (args[0] is the command: "mdir", "mcopy",
// ...) on `volume`: standard output captured, or written to `output_fd`
// when that is not -1; `source_fd`, when not -1, is open in the command as
// /proc/self/fd/5 (a stage file to copy in). True when it ran and ended
// with status 0.
bool run_mtools(const MtoolsVolume& volume, const std::vector<std::string>& args, MtoolsRun* run,
                int output_fd = -1, int source_fd = -1);

// The path by which a command reads `source_fd` (run_mtools).
constexpr const char* kMtoolsSourcePath = "/proc/self/fd/5";

// What mtools said, in one line: its first line of standard error, else
// "mtools <command> ended with status N".
std::string mtools_complaint(const std::vector<std::string>& args, const MtoolsRun& run);

}  // namespace dos
