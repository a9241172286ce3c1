/*
 * Runs fatal_exit once for each code on a screen made dirty on purpose, and compares the exit
 * status, the text of all 25 rows, the colours of every cell and the cursor with what a clean exit
 * leaves.
 */
#include "core/fatal_exit.h"

#include <gtest/gtest.h>

#include "platform/console/console.h"
#include "platform/system/failure.h"
#include "support/messages.h"
#include "support/scratch_tree.h"

namespace setupkit {

namespace {

class FatalTest : public ScratchTree {};

TEST_F(FatalTest, EveryCodeOnACleanNormalScreen) {
  struct Case {
    MessageCode code;
    std::vector<std::string> rows;  // from row 1
  };
  const std::vector<Case> cases = {
      {kImproperInput, {"", "", messages::kImproperInput}},
      {kHostNotFound, {"", "", messages::kHostNotFound}},
      {kSourceNotFound,
       {"", "", messages::kSourceNotFound,
        "        From the Directory In Which It Is Located.", "",
        "        Example:  If Source Files Are In A: Drive...",
        "                  Log to A: and Enter SETUPKIT.EXE", ""}},
      {kFileError,
       {"", "", messages::kFileError, "",
        "  Be Sure Files Reside In a Readable/Writable Directory.",
        "  NOTE: This Version Of VELLUMWORKS:KEYPILOT",
        "  Is Only For R12/386 Version Of ACAD.EXE."}},
  };
  for (const Case& c : cases) {
    // Leftover text, yellow on blue and a hidden cursor: if fatal_exit left out the clearing, the
    // colour reset or the cursor call, one of the checks below would fail.
    dos::set_console(nullptr);
    dos::textcolor(14);
    dos::textbackground(1);
    dos::clrscr();
    dos::printf("left over from before");
    dos::_setcursortype(dos::_NOCURSOR);

    EXPECT_EQ(exit_status_of([&] {
                // No expected row holds this text, so the row checks also show that a recorded
                // failure is not printed on the screen.
                dos::record_failure_text("what failed");
                fatal_exit(c.code);
              }),
              1)
        << "code " << c.code;
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(row(static_cast<int>(i) + 1), c.rows[i])
          << "code " << c.code << " row " << i + 1;
    }
    // Rows below the message must be blank; for kImproperInput, with three rows listed, this
    // covers rows 4 to 25.
    for (int r = static_cast<int>(c.rows.size()) + 1; r <= 25; ++r) {
      EXPECT_EQ(row(r), "") << "code " << c.code << " row " << r;
    }
    for (int r = 1; r <= 25; ++r) {
      for (int col = 1; col <= 80; ++col) {
        ASSERT_EQ(screen().at(col, r).fg, 7);
        ASSERT_EQ(screen().at(col, r).bg, 0);
      }
    }
    EXPECT_TRUE(screen().cursor_visible()) << "code " << c.code;
    // Each message ends in a newline, so the cursor rests at the start of a line.
    EXPECT_EQ(screen().cursor_column(), 1) << "code " << c.code;
  }
}

}  // namespace

}  // namespace setupkit
