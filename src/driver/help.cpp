/*
 * Holds what the program says about itself and the function that puts text on standard output and
 * tells whether it got there. The help and the version are plain strings that print nothing
 * themselves. Output is flushed before the function returns, so a failed write is known while the
 * caller can still act on it, not first at exit. The build has to define SETUPKIT_VERSION, or
 * compilation stops at the #error.
 */
#include "driver/help.h"

#include <cerrno>
#include <cstdio>

#include "platform/system/failure.h"

#ifndef SETUPKIT_VERSION
#error "SETUPKIT_VERSION must be the project's version"
#endif

namespace setupkit {

// Adjacent literals join into one string, so each line needs its own \n. The view does not own the
// text, but literals last as long as the program. Backslashes are doubled for C++: the printf
// example is shown as 'C\n\\ACAD\ny\n\n', which the shell's printf turns into C, \ACAD, y and an
// empty line. The quoted messages stand under status 1 because a message code is not an exit
// status: me ends with 1 whatever its code. Options, defaults and statuses are repeated here by
// hand, so a change in behaviour needs a change in this text.
const std::string_view kHelpText =
    "usage: setupkit [OPTION]...\n"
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
    "Options:\n"
    "  --host PATH          the host directory as a DOS path (C:\\ACAD): no dialog\n"
    "  --accept-terms       agree to the terms of use without the terms page\n"
    "  --report text|json   after the run, what it did to each file, on stdout\n"
    "  --verify             check the installation on the host, writing nothing\n"
    "  --dry-run            what an installation would do, up to its first write\n"
    "  --uninstall          take KEYPILOT out of the host tree again\n"
    "  --plain              plain text, no screen, even on a terminal\n"
    "  --dosbox-conf FILE   the drives that FILE's DOSBox mount lines give\n"
    "  --lock-wait SECONDS  the longest wait for a lock (see below)\n"
    "  -h, --help           this text\n"
    "  --version            the version, copyright and licence\n"
    "  --                   ends the options\n"
    "\n"
    "--verify: status 0 when KEYPILOT is installed and every ACAD.LSP that DOS\n"
    "reads loads it, 1 when not. --dry-run: a list of what the installation\n"
    "would do, writing nothing; status 1 when it would stop. --uninstall: every\n"
    "startup block removed, each ACAD.LSP as it was (with --dry-run: what it\n"
    "would remove, writing nothing). --lock-wait: without it, no limit when\n"
    "standard input is a terminal, 60 otherwise; with --verify or --dry-run 0,\n"
    "so that a busy host is status 1.\n"
    "\n"
    "Unattended: setupkit --host 'C:\\ACAD' --accept-terms --report json\n"
    "Checks: setupkit --host 'C:\\ACAD' --verify; setupkit --dry-run\n"
    "Removed again: setupkit --uninstall --host 'C:\\ACAD' --report json\n"
    "Without a terminal on standard input, a first installation with --host\n"
    "needs --accept-terms. The answers may also come on standard input, one a\n"
    "line: printf 'C\\n\\\\ACAD\\ny\\n\\n' | setupkit\n"
    "\n"
    "Drives: with --dosbox-conf FILE (or SETUPKIT_DOSBOX_CONF=FILE), each drive\n"
    "that a \"mount L PATH\" (a folder) or \"imgmount L FILE\" (a FAT disk image)\n"
    "line of the [autoexec] section of that DOSBox configuration mounts, and no\n"
    "other letter; any drive L whose SETUPKIT_DRIVE_<L> is set is the folder or\n"
    "FAT disk image it names (relative to the starting directory). Without a\n"
    "configuration an unset letter means /; an empty one is no drive. Mounts\n"
    "that give no drive (a CD image, -fs none, mount -u, a relative path) are\n"
    "named on standard error. An image is changed through mtools, all or\n"
    "nothing, at the end of the run; one that another process has open is\n"
    "refused (status 1).\n"
    "\n"
    "Terminal: the screen needs 80x25; a smaller terminal that does not grow\n"
    "when asked gets plain text, as do --plain, TERM=dumb and output that is\n"
    "not a terminal. NO_COLOR (set, not empty) draws the screens without colour.\n"
    "\n"
    "Example, the host in DOSBox's C: folder (~/dos/ACAD, mounted by\n"
    "\"mount c ~/dos\") and the distribution files in ~/dos/DIST:\n"
    "  cd ~/dos/DIST && setupkit --dosbox-conf ~/dos/dosbox.conf\n"
    "Answer C, \\ACAD and y, and press Enter at the terms page. The run leaves\n"
    "~/dos/ACAD/KEYPILOT/KEYPILOT.EXE and KEYPILOT.HLP, and the startup block\n"
    "at the end of ~/dos/ACAD/SUPPORT/ACAD.LSP; start DOSBox, then ACAD, which\n"
    "loads KEYPILOT. Without DOSBox: SETUPKIT_DRIVE_C=~/dos setupkit.\n"
    "\n"
    "Exit status and messages:\n"
    "  0  installed; with --verify: installed, every ACAD.LSP DOS reads loads it;\n"
    "     with --dry-run: the installation would complete; with --uninstall:\n"
    "     nothing loads KEYPILOT any more. Each ACAD.LSP the walk did not tag\n"
    "     (out of DOS's reach, a link, ...) is named on standard error after it.\n"
    "  1  \"Improper Input Found!\": an empty or refused answer, Ctrl-C in the\n"
    "     dialog; \"ACAD.EXE Not Found!\": ACAD.EXE or an overlay missing, or a\n"
    "     folder of the host directory that DOS shows under another name;\n"
    "     \"Source Files Not Found.\": not started in the distribution files'\n"
    "     directory; \"Unable To Open/Read/Write Appropriate File.\": a file or\n"
    "     directory that cannot be used, or ACAD.PGP or SUPPORT missing;\n"
    "     \"Cannot open input file.\": an ACAD.LSP that cannot be read.\n"
    "     Then one line on standard error names what failed, e.g.\n"
    "     setupkit: C:\\ACAD\\ACAD.OVL (/home/me/dos/ACAD/ACAD.OVL): no such file\n"
    "     Also: the terms not accepted without a terminal, standard output\n"
    "     that cannot be written; --verify finding something missing,\n"
    "     --dry-run finding what would stop the installation, and a host that\n"
    "     another installation holds (busy), each named on standard error;\n"
    "     with --uninstall, a startup file that still loads KEYPILOT (a block\n"
    "     changed by hand, a file it may not write).\n"
    "  2  a bad option, or a DOSBox configuration that cannot be read\n"
    "\n"
    "See setupkit(1).\n";

// Returns a string of its own, ending in a newline, ready to be written as it is.
std::string version_text() {
  // The version is joined to its neighbours as a literal, so the macro must expand to a quoted
  // string: "1.2" gives "setupkit 1.2 (KEYPILOT ...", while a bare 1.2 would not compile.
  return "setupkit " SETUPKIT_VERSION " (KEYPILOT R1.01 installation utility)\n"
         "Copyright (c) 2026 The SETUPKIT developers\n"
         "License: MIT <https://opensource.org/license/mit>\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

// True only when every byte was accepted and the flush succeeded. Length and pointer are passed
// separately, so the text needs no terminating NUL. For empty text fwrite returns 0, which equals
// the size, and the flush alone decides.
bool write_standard_output(std::string_view text) {
  // Successful calls do not clear errno, so a value left by earlier work could otherwise be
  // reported as the cause.
  errno = 0;
  // The result is kept rather than acted on at once, so that the flush below still runs after a
  // short write.
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  // The flush stands first in the condition so that it happens in either case. It is needed for
  // the answer too: 100 bytes for a full disk may all fit in the stdio buffer, so fwrite returns
  // 100 and only fflush fails.
  if (std::fflush(stdout) == 0 && written) return true;
  // Copied before the next calls can overwrite errno. EIO stands in when the failure left no
  // number, so that the message does not report success as the reason.
  const int error = errno != 0 ? errno : EIO;
  // Goes to standard error because standard output has just failed. The string from reason_text is
  // a temporary that lives until the call is over, so its c_str() stays valid.
  std::fprintf(stderr, "setupkit: cannot write standard output: %s\n",
               dos::reason_text(error).c_str());
  // The run is not ended here; the caller must turn false into an exit status.
  return false;
}

}  // namespace setupkit
