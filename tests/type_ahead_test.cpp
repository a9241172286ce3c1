// Keys typed before the installer asks: the terms page drops what the
// terminal holds unread, so an Enter pressed while the installer started
// does not agree to terms that were never shown.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "harness/pty_run.h"
#include "harness/scratch.h"
#include "support/messages.h"

namespace {

using harness::InstallTree;
using harness::PtyRun;

TEST(TypeAhead, AnEnterTypedWhileTheInstallerStartsDoesNotAgreeToTheTerms) {
  InstallTree tree;
  harness::ScratchDir gates;
  const std::string conf = gates / "dosbox.conf";
  const std::string gate = gates / "gate";
  harness::write_file(conf, "[autoexec]\nmount c " + tree.scratch.path() + "\n");
  harness::write_file(gate, "");
  // The read of the configuration, before the installer takes the
  // terminal, waits at the gate while the Enter is typed.
  harness::RunOptions options = tree.options();
  options.args = {"--dosbox-conf", conf, "--host", "C:\\ACAD"};
  options.env["LD_PRELOAD"] = SETUPKIT_READ_FAULTS;
  options.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
  options.env["SETUPKIT_TEST_HOLD_READ"] = "/dosbox.conf";
  options.env["SETUPKIT_TEST_HOLD_GATE"] = gate;
  PtyRun run(options);
  ASSERT_TRUE(run.wait_for([&](const PtyRun&) { return harness::exists(gate + ".held"); }))
      << run.screen_dump();
  run.type("\r");
  ASSERT_EQ(std::remove(gate.c_str()), 0);

  ASSERT_TRUE(run.wait_for_text(messages::kTermsPromptStart)) << run.screen_dump();
  run.wait_quiet(300);
  EXPECT_FALSE(run.exited()) << run.screen_dump();
  EXPECT_EQ(run.raw_output().find("Copying"), std::string::npos) << run.screen_dump();
  run.type_line("");
  ASSERT_EQ(run.wait_exit(), 0) << run.screen_dump();
  EXPECT_TRUE(run.wait_for_text(messages::kComplete, 0)) << run.screen_dump();
}

}  // namespace
