// SETUPKIT: installs KEYPILOT into a host installation of ACAD.EXE.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "driver/sequence.h"
#include "platform/process/run.h"

namespace {

constexpr char kUsage[] =
    "usage: setupkit [--plain] [--dosbox-conf FILE] | --help | --version\n";

constexpr char kHelp[] =
    "usage: setupkit [--plain] [--dosbox-conf FILE] | --help | --version\n"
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
    "Drives: with --dosbox-conf FILE (or SETUPKIT_DOSBOX_CONF=FILE), each drive\n"
    "that a \"mount L PATH\" line of the [autoexec] section of that DOSBox\n"
    "configuration mounts; the others, and any drive L whose SETUPKIT_DRIVE_<L>\n"
    "is set, are the directory in SETUPKIT_DRIVE_<L> (relative to the starting\n"
    "directory); an unset letter means /, an empty one no drive. Mounts that\n"
    "give no drive (imgmount, mount -u, a relative path) are named on standard\n"
    "error.\n"
    "\n"
    "Terminal: the screen needs 80x25; a smaller terminal that does not grow\n"
    "when asked gets plain text, as do --plain, TERM=dumb and output that is\n"
    "not a terminal. NO_COLOR (set, not empty) draws the screens without colour.\n"
    "\n"
    "Example, the host in DOSBox's C: folder (~/dos/ACAD, mounted by\n"
    "\"mount c ~/dos\") and the distribution files in ~/dos/DIST:\n"
    "  cd ~/dos/DIST && setupkit --dosbox-conf ~/.dosbox/dosbox-0.74-3.conf\n"
    "Answer C, \\ACAD and y, and press Enter at the terms page. The run leaves\n"
    "~/dos/ACAD/KEYPILOT/KEYPILOT.EXE and KEYPILOT.HLP, and the startup block\n"
    "at the end of ~/dos/ACAD/SUPPORT/ACAD.LSP; start DOSBox, then ACAD, which\n"
    "loads KEYPILOT. Without DOSBox: SETUPKIT_DRIVE_C=~/dos setupkit.\n"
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
    "     setupkit: C:\\ACAD\\ACAD.OVL (/home/me/dos/ACAD/ACAD.OVL): no such file\n"
    "  2  a bad argument, or a DOSBox configuration that cannot be read\n"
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
  constexpr std::string_view kDosboxConf = "--dosbox-conf";
  constexpr std::string_view kDosboxConfIs = "--dosbox-conf=";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--plain" && !settings.plain) {
      settings.plain = true;
      continue;
    }
    std::optional<std::string> conf;
    if (arg == kDosboxConf && i + 1 < argc) {
      conf = argv[++i];
    } else if (arg.starts_with(kDosboxConfIs)) {
      conf = std::string(arg.substr(kDosboxConfIs.size()));
    }
    if (!conf || settings.dosbox_conf) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    settings.dosbox_conf = std::move(conf);
  }
  return dos::run(setupkit::run_installer, settings);
}
