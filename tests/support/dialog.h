// Driving the host path dialog of a run in the pseudo-terminal.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "harness/pty_run.h"
#include "support/messages.h"

// Answers the drive, directory and confirmation prompts, each once it is
// shown and the screen is quiet.
inline void answer_dialog(harness::PtyRun& run, const std::string& confirm = "y") {
  const char* prompts[] = {"Example==> C:", "Example==> \\ACAD", "[y/n]"};
  const std::string answers[] = {"C", "\\ACAD", confirm};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(run.wait_for_text(prompts[i])) << run.screen_dump();
    run.wait_quiet(50);
    run.type_line(answers[i]);
  }
}

// Agrees to the terms page once it is shown and the screen is quiet.
inline void agree_to_terms(harness::PtyRun& run) {
  ASSERT_TRUE(run.wait_for_text(messages::kTermsPromptStart)) << run.screen_dump();
  run.wait_quiet(100);
  run.type_line("");
}
