// SETUPKIT: installs KEYPILOT into a host installation of ACAD.EXE.
#include <cstdio>
#include <cstring>

#include "driver/installer.h"
#include "platform/run.h"

namespace {

constexpr char kUsage[] = "usage: setupkit [--help | --version]\n";

constexpr char kHelp[] =
    "usage: setupkit [--help | --version]\n"
    "\n"
    "Installs KEYPILOT, an add-on for ACAD.EXE (Release 12, 386), into a host\n"
    "installation, and makes the host load it at every start.\n"
    "\n"
    "Start it from the directory that holds the distribution files\n"
    "(KEYPILOT.HLP, KEYPILOT.EXE and SETUPKIT.EXE). It asks for the drive\n"
    "and directory of ACAD.EXE, verifies the host installation, shows the\n"
    "terms of use on a first installation, copies the add-on into the\n"
    "directory KEYPILOT below the host directory, and adds a startup block\n"
    "to every ACAD.LSP in the host tree that lacks it (or creates one).\n"
    "\n"
    "Drives: SETUPKIT_DRIVE_<L> gives the directory that drive L: stands\n"
    "for (relative to the starting directory); a letter without its\n"
    "variable means /, and a variable set but empty means no such drive.\n"
    "\n"
    "Exit status: 0 after a completed installation, 1 after a fatal\n"
    "message, 2 for a bad argument or a terminal smaller than 80x25.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("setupkit %s (KEYPILOT R1.01 installation utility)\n",
                SETUPKIT_VERSION);
    return 0;
  }
  if (argc > 1) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  return dos::run(installer_main);
}
