// Whole uninstallations through the pty harness, for the tests that give a
// tree back.
#pragma once

#include <string>

#include "reliability_support.h"

namespace uninstall {

inline constexpr char kRemoved[] = "KEYPILOT REMOVED";

inline harness::RunOptions uninstalling(harness::RunOptions options) {
  options.args.push_back("--uninstall");
  return options;
}

// The dialog, then the exit status (-1 when a prompt did not come).
inline int uninstall(harness::PtyRun& run, const std::string& drive = "C",
                     int timeout_ms = 30000) {
  if (!reliability::answer_dialog(run, drive)) return -1;
  return run.wait_exit(timeout_ms);
}

inline int uninstall_calmly(const harness::RunOptions& options, int expected = 0) {
  harness::PtyRun run(uninstalling(options));
  const int status = uninstall(run);
  EXPECT_EQ(status, expected) << reliability::screen_text(run);
  return status;
}

}  // namespace uninstall
