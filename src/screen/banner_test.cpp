/*
 * Checks the colour schemes, the banner and the framed box by drawing them and reading back the
 * cells of the screen model. Each test clears the screen first or checks the clearing itself, so
 * what an earlier case drew cannot pass for a result. Expected frames are built from code points,
 * apart from the drawing code's own constants.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/console/console.h"
#include "screen/screen.h"
#include "support/messages.h"
#include "support/scratch_tree.h"

namespace setupkit {

namespace {

class BannerTest : public ScratchTree {
 protected:
  // Columns count from 1 and both ends are included, so 1 to 80 is a whole row.
  std::u32string cells(int row, int from, int to) const {
    std::u32string out;
    for (int c = from; c <= to; ++c) out += screen().at(c, row).ch;
    return out;
  }
  // A row of a frame: `left`, `count` times `fill`, `right`.
  static std::u32string frame_row(char32_t left, std::size_t count, char32_t fill,
                                  char32_t right) {
    std::u32string out(1, left);
    out.append(count, fill) += right;
    return out;
  }
};

TEST_F(BannerTest, SchemesClearTheWholeScreen) {
  struct Case {
    void (*set_up)();
    int fg, bg;
  };
  for (const Case c : {Case{clear_installer_screen, 14, 1}, Case{clear_normal_screen, 7, 0}}) {
    // Text and a cursor away from the corner give each scheme something to clear and to reset.
    dos::gotoxy(30, 12);
    dos::printf("text");
    c.set_up();
    for (int r = 1; r <= 25; ++r) {
      for (int col = 1; col <= 80; ++col) {
        ASSERT_EQ(screen().at(col, r), (dos::Cell{U' ', static_cast<std::uint8_t>(c.fg),
                                                  static_cast<std::uint8_t>(c.bg)}));
      }
    }
    EXPECT_EQ(screen().cursor_column(), 1);
    EXPECT_EQ(screen().cursor_row(), 1);
  }
}

TEST_F(BannerTest, TitleBannerRows) {
  clear_installer_screen();
  // Puts the cursor elsewhere to show that the banner finds the top-left corner by itself.
  dos::gotoxy(50, 20);
  draw_title_banner();
  EXPECT_EQ(cells(1, 1, 80), frame_row(U'\u2554', 78, U'\u2550', U'\u2557'));
  EXPECT_EQ(cells(5, 1, 80), frame_row(U'\u255A', 78, U'\u2550', U'\u255D'));
  struct Case {
    int row;
    std::u32string text;
    int left;  // blanks before the text
  };
  for (const Case& c : {Case{2, U"VELLUMWORKS: (800) 555-0199", 25},
                        Case{3, U"KEYPILOT R1.01: INSTALLATION UTILITY", 21},
                        Case{4, U"4410 Lathe Street, Grand Rapids, MI 49504", 18}}) {
    // What remains of the 78 inner columns: row 2 has 27 characters and 25 blanks before them,
    // which leaves 26 after.
    const int right = 78 - static_cast<int>(c.text.size()) - c.left;
    std::u32string expected(1, U'\u2551');
    expected.append(c.left, U' ').append(c.text).append(right, U' ') += U'\u2551';
    EXPECT_EQ(cells(c.row, 1, 80), expected) << "row " << c.row;
    EXPECT_GE(right, c.left) << "an odd blank goes to the right";
  }
  // The fifth full row ends in column 80, so the cursor has wrapped to the start of row 6.
  EXPECT_EQ(screen().cursor_column(), 1);
  EXPECT_EQ(screen().cursor_row(), 6);
  // The banner sets no colours: it keeps the 14 of the installer scheme.
  EXPECT_EQ(screen().at(40, 3).fg, 14);
}

TEST_F(BannerTest, FramedBoxGeometry) {
  struct Case {
    int x, y;
    const char* text;
    int cursor_x, cursor_y;
  };
  // The cursor ends just right of the bottom corner: the empty box at column 10 is 4 wide, so it
  // stops at column 14, two rows below its top.
  for (const Case c : {Case{4, 1, messages::kComplete, 32, 3},
                       Case{10, 5, "", 14, 7}, Case{1, 20, "x", 6, 22}}) {
    clear_normal_screen();
    draw_box(c.x, c.y, c.text);
    const int width = static_cast<int>(std::strlen(c.text)) + 4;
    const int last = c.x + width - 1;
    EXPECT_EQ(cells(c.y, c.x, last), frame_row(U'\u2554', width - 2, U'\u2550', U'\u2557'));
    EXPECT_EQ(cells(c.y + 2, c.x, last), frame_row(U'\u255A', width - 2, U'\u2550', U'\u255D'));
    std::u32string middle = U"\u2551 ";
    // Widening byte by byte holds for ASCII texts, which these are.
    for (const char* p = c.text; *p; ++p) middle += static_cast<char32_t>(*p);
    middle += U" \u2551";
    EXPECT_EQ(cells(c.y + 1, c.x, last), middle);
    // A box at column 1 has no cell to its left to look at.
    if (c.x > 1) {
      EXPECT_EQ(screen().at(c.x - 1, c.y + 1).ch, U' ');
    }
    EXPECT_EQ(screen().at(last + 1, c.y + 1).ch, U' ');
    EXPECT_EQ(screen().cursor_column(), c.cursor_x) << c.text;
    EXPECT_EQ(screen().cursor_row(), c.cursor_y) << c.text;
  }
}

TEST_F(BannerTest, BoxEndingInColumn80LeavesCursorOnNextRow) {
  clear_normal_screen();
  // Columns 77 to 80 hold the empty box, so its last corner fills row 4 and the cursor wraps to
  // row 5.
  draw_box(77, 2, "");
  EXPECT_EQ(screen().at(80, 4).ch, U'\u255D');
  EXPECT_EQ(screen().cursor_column(), 1);
  EXPECT_EQ(screen().cursor_row(), 5);
}

}  // namespace

}  // namespace setupkit
