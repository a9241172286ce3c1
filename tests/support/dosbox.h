// Running DOSBox headless, so that a real DOS reads what a run installed.
//
// DOSBox (the Debian package dosbox) runs here without a display or sound
// (SDL's dummy drivers, [sdl] output=surface, [mixer] nosound=true) and
// without a console: the commands of its [autoexec] section write what a
// test checks into files on a mounted drive, and end with "exit".
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace dosbox {

// Whether the dosbox program is on PATH.
bool installed();
// Whether the tests run in CI (CI set, and not "false" or "0"), where a
// DOSBox that cannot be started fails the test instead of skipping it.
bool in_ci();

// Skips the test when DOSBox is not installed, or fails it in CI.
#define REQUIRE_DOSBOX()                                                    \
  do {                                                                      \
    if (!dosbox::installed()) {                                             \
      if (dosbox::in_ci()) FAIL() << "dosbox is not installed (CI is set)"; \
      GTEST_SKIP() << "dosbox is not installed";                            \
    }                                                                       \
  } while (false)

// A disk image that DOSBox mounts with imgmount: a hard disk image
// (-t hdd: DOSBox 0.74 needs a partition table in it, and finds the
// geometry itself when the size is a whole number of cylinders of 16 heads
// and 63 sectors) or a floppy image (-t floppy).
struct ImageMount {
  char letter;
  std::string image;
  bool floppy = false;
};
// Its line of an [autoexec] section.
std::string imgmount_line(const ImageMount& mount);

// A headless configuration whose [autoexec] section mounts each folder at
// its drive letter, and then each image.
std::string headless_conf(const std::vector<std::pair<char, std::string>>& mounts,
                          const std::vector<ImageMount>& images = {});

struct Session {
  std::string conf;                   // ends in its [autoexec] section
  std::vector<std::string> commands;  // DOS commands run after it
  char out_drive;                     // the drive of out_dir in conf
  std::string out_dir;                // where the commands write
  std::string home;                   // HOME of DOSBox (its "~")
};

struct Result {
  bool finished;    // DOSBox ran every command and ended
  std::string log;  // its standard output and error
};

// Writes conf, the commands, a mark and "exit" into a file in out_dir's
// parent and runs DOSBox on it, for at most a minute.
Result run(const Session& session);

// The bytes of a file that the commands wrote in out_dir (DOSBox gives the
// files it creates upper-case names); empty when there is none.
std::string output(const Session& session, const std::string& name);

}  // namespace dosbox
