// A whole run in the terminal ended by SIGTERM or SIGHUP: at the drive
// prompt, while the add-on is copied and while the startup files are
// tagged. The program ends by that signal, and the terminal is given back
// as it was found: its modes (echo, line editing, NOFLSH, the control
// characters), the cursor shown, the default colours.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <string>

#include "harness/pty_run.h"
#include "harness/scratch.h"
#include "support/dialog.h"
#include "support/messages.h"

namespace {

using harness::InstallTree;
using harness::PtyRun;

// Where the run is when the signal comes. A moment of the installation
// phase holds the read of `held` at a gate, so that the signal finds the
// run there whatever the load of the machine.
struct Moment {
  const char* name;
  const char* held;   // the end of the path whose read waits; nullptr: none
  const char* shown;  // what the screen shows then
  const char* not_yet;  // and what it does not show yet
};

const Moment kMoments[] = {
    {"the drive prompt", nullptr, "Example==> C:", "Example==> \\ACAD"},
    {"the copy", "/DIST/KEYPILOT.EXE", "Copying File:", "DECOMPRESSING"},
    {"the tagging", "/ACAD/ACAD.LSP", "DECOMPRESSING", messages::kComplete},
};

const int kSignals[] = {SIGTERM, SIGHUP};

// Brings the run to the moment: true when it is there.
bool reach(PtyRun& run, const Moment& moment, const std::string& gate) {
  if (moment.held != nullptr) {
    answer_dialog(run);
    agree_to_terms(run);
    if (!run.wait_for([&](const PtyRun&) { return harness::exists(gate + ".held"); }, 20000)) {
      return false;
    }
  }
  return run.wait_for_text(moment.shown) && run.wait_quiet(50) &&
         !run.wait_for_text(moment.not_yet, 0);
}

TEST(Termination, EndsByTheSignalAndGivesTheTerminalBackAsFound) {
  for (const Moment& moment : kMoments) {
    for (const int sig : kSignals) {
      const std::string which = std::string(strsignal(sig)) + " at " + moment.name;
      InstallTree tree;
      harness::write_file(tree.host + "/ACAD.LSP", "(princ)\r\n");
      harness::ScratchDir gates;
      const std::string gate = gates / "gate";
      harness::write_file(gate, "");
      harness::RunOptions options = tree.options();
      if (moment.held != nullptr) {
        options.env["LD_PRELOAD"] = SETUPKIT_READ_FAULTS;
        options.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
        options.env["SETUPKIT_TEST_HOLD_READ"] = moment.held;
        options.env["SETUPKIT_TEST_HOLD_GATE"] = gate;
      }
      PtyRun run(options);
      ASSERT_TRUE(reach(run, moment, gate)) << which << "\n" << run.screen_dump();
      // The installer has the terminal to itself: its own modes are in force.
      ASSERT_FALSE(run.modes() == run.modes_found()) << which;
      run.send_signal(sig);
      EXPECT_EQ(run.wait_exit(), 128 + sig) << which << "\n" << run.screen_dump();
      EXPECT_TRUE(run.modes() == run.modes_found()) << which;
      EXPECT_TRUE(run.cursor_visible()) << which;
      EXPECT_TRUE(run.pen_default()) << which;
      std::remove(gate.c_str());
    }
  }
}

}  // namespace
