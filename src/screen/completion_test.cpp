/*
 * Draws the completion screen on a cleared screen and compares the whole result: the text of each
 * row, the colours of each cell and the final cursor position.
 */
#include "screen/completion.h"

#include <gtest/gtest.h>

#include "screen/screen.h"
#include "support/scratch_tree.h"

namespace setupkit {

namespace {

class CompletionTest : public ScratchTree {};

TEST_F(CompletionTest, BoxAndNineTextsOnRowsOneTo14) {
  clear_installer_screen();
  // The installer scheme came first, so a cell that this clearing missed would still show its
  // colours in the check for 7 on 0 below.
  clear_normal_screen();
  show_completion_screen();
  const std::vector<std::string> expected = {
      "   \u2554\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550"
      "\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550"
      "\u2550\u2557",
      "   \u2551 INSTALLATION COMPLETE!!! \u2551",
      "   \u255A\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550"
      "\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550"
      "\u2550\u255D",
      "Prepare To Have Your Productivity Drastically Increased, Your Level Of",
      "Fatigue Greatly Reduced, And Your Overall CADD Experience Made Much",
      "Easier-- PREPARE TO BECOME SPOILED!!",
      "",
      "Please Run ACAD.EXE . . .",
      "You May Enter [0] At The ACAD Command Prompt",
      "At Any Time For The VELLUMWORKS Help Menu.",
      "",
      "Thank You For Using VELLUMWORKS Products And Services!",
      "Your ACAD.LSP Has Been Modified/Created.  From This Point Forward,",
      "The VELLUMWORKS:KEYPILOT Should Automatically Load.",
  };
  EXPECT_EQ(rows(1, expected.size()), expected);
  // Nothing may be written below the last text.
  for (int r = 15; r <= 25; ++r) EXPECT_EQ(row(r), "") << "row " << r;
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      ASSERT_EQ(screen().at(c, r).fg, 7);
      ASSERT_EQ(screen().at(c, r).bg, 0);
    }
  }
  // The last text has 51 characters and no line break after it, so the cursor waits in column 52
  // of the same row.
  EXPECT_EQ(screen().cursor_column(), 52);
  EXPECT_EQ(screen().cursor_row(), 14);
}

}  // namespace

}  // namespace setupkit
