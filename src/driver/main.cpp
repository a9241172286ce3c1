// SETUPKIT: installs KEYPILOT into a host installation of ACAD.EXE.
#include <cstdio>
#include <cstring>

#include "driver/installer.h"
#include "platform/run.h"

namespace {

constexpr char kUsage[] = "usage: setupkit [--plain | --help | --version]\n";

constexpr char kHelp[] =
    "usage: setupkit [--plain | --help | --version]\n"
    "\n"
    "Installs KEYPILOT R1.01, an add-on for ACAD.EXE (Release 12, 386), into a\n"
    "host installation and makes the host load it at every start.\n"
    "\n"
    "Start it from the directory that holds the distribution files KEYPILOT.HLP,\n"
    "KEYPILOT.EXE and SETUPKIT.EXE. On an 80x25 colour screen it asks for the\n"
    "drive and directory of ACAD.EXE and a y to confirm, verifies the host\n"
    "(ACAD.EXE, ACAD.OVL, ACADL.OVL, ACAD.PGP, SUPPORT), shows the terms of use\n"
    "on a first installation (Enter or the end of input agrees, Ctrl-C quits),\n"
    "copies KEYPILOT.HLP and KEYPILOT.EXE into KEYPILOT below the host\n"
    "directory, and appends a startup block to every ACAD.LSP in the host tree\n"
    "that lacks it (or creates ACAD.LSP in the host directory).\n"
    "\n"
    "Drives: drive L: is the directory in SETUPKIT_DRIVE_<L> (relative to the\n"
    "starting directory); an unset letter means /, an empty one no drive.\n"
    "\n"
    "Terminal: the screen needs 80x25; a smaller terminal that does not grow\n"
    "when asked gets plain text, as do --plain, TERM=dumb and output that is\n"
    "not a terminal. NO_COLOR (set, not empty) draws the screens without colour.\n"
    "\n"
    "Example, the host in ~/cad/ACAD and the distribution files in ~/cad/DIST:\n"
    "  cd ~/cad/DIST && SETUPKIT_DRIVE_C=~/cad setupkit\n"
    "Answer C, \\ACAD and y, and press Enter at the terms page. The run leaves\n"
    "~/cad/ACAD/KEYPILOT/KEYPILOT.EXE and KEYPILOT.HLP, and the startup block\n"
    "at the end of ~/cad/ACAD/SUPPORT/ACAD.LSP.\n"
    "\n"
    "Exit status and messages:\n"
    "  0  installed\n"
    "  1  \"Improper Input Found!\": an empty or refused answer, Ctrl-C in the\n"
    "     dialog; \"ACAD.EXE Not Found!\": ACAD.EXE or an overlay missing;\n"
    "     \"Source Files Not Found.\": not started in the distribution files'\n"
    "     directory; \"Unable To Open/Read/Write Appropriate File.\": a file or\n"
    "     directory that cannot be used, or ACAD.PGP or SUPPORT missing;\n"
    "     \"Cannot open input file.\": an ACAD.LSP that cannot be read.\n"
    "     Then one line on standard error names what failed, e.g.\n"
    "     setupkit: C:\\ACAD\\ACAD.OVL (/home/me/cad/ACAD/ACAD.OVL): no such file\n"
    "  2  a bad argument\n"
    "\n"
    "See setupkit(1).\n";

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
  dos::RunSettings settings;
  if (argc == 2 && std::strcmp(argv[1], "--plain") == 0) {
    settings.plain = true;
  } else if (argc > 1) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  return dos::run(installer_main, settings);
}
