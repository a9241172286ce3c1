/*
 * Drives the screen model directly, with no console or sink, and checks its cells and cursor after
 * writes, moves, clears and scrolls. The screen tests start from a new model, whose window is the
 * whole screen, and two helpers write a string into it and read a row back without its trailing
 * blanks. The code page 437 conversion is checked on its own at the end.
 */
#include "platform/console/screen_model.h"

#include <gtest/gtest.h>

namespace dos {
namespace {

void put_text(ScreenModel* screen, std::u32string_view text) {
  for (char32_t ch : text) screen->put(ch);
}

std::string trimmed(const ScreenModel& screen, int row) {
  std::string text = screen.row_text(row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

TEST(ScreenModelTest, CharacterInColumn80MovesToNextRow) {
  ScreenModel screen;
  screen.move_to(79, 3);
  put_text(&screen, U"ab");
  EXPECT_EQ(screen.at(79, 3).ch, U'a');
  EXPECT_EQ(screen.at(80, 3).ch, U'b');
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_EQ(screen.cursor_row(), 4);
}

TEST(ScreenModelTest, LineFeedGoesToColumnOneOfNextRow) {
  ScreenModel screen;
  screen.move_to(10, 5);
  put_text(&screen, U"x\ny");
  EXPECT_EQ(screen.at(1, 6).ch, U'y');
  EXPECT_EQ(screen.cursor_column(), 2);
}

TEST(ScreenModelTest, TabStopsEveryEightColumns) {
  struct Case {
    int from;
    int to;
  };
  // Column 1 is itself a stop, yet its tab goes on to 9. From 73 the eighth blank fills column 80,
  // and the wrap to column 1 ends the tab.
  for (const Case c : {Case{1, 9}, Case{2, 9}, Case{8, 9}, Case{9, 17}, Case{73, 1}}) {
    ScreenModel screen;
    screen.set_colours(14, 1);
    screen.move_to(c.from, 2);
    screen.put(U'\t');
    EXPECT_EQ(screen.cursor_column(), c.to) << "tab from column " << c.from;
    EXPECT_EQ(screen.at(c.from, 2).bg, 1) << "tab writes blanks in the colours";
  }
}

TEST(ScreenModelTest, ScrollsFromRow25) {
  ScreenModel screen;
  screen.move_to(1, 1);
  screen.put(U'T');
  screen.move_to(1, 25);
  // The newline in row 25 scrolls, which takes "bottom" up to row 24 and leaves row 25 blank for
  // "next".
  put_text(&screen, U"bottom\nnext");
  EXPECT_EQ(trimmed(screen, 24), "bottom");
  EXPECT_EQ(trimmed(screen, 25), "next");
  EXPECT_EQ(trimmed(screen, 1), "") << "row 1 scrolled away";
  EXPECT_EQ(screen.cursor_row(), 25);

  screen.move_to(80, 25);
  // The wrap after the last cell scrolls at once, so the character is already in row 24 when it is
  // checked.
  screen.put(U'z');
  EXPECT_EQ(screen.at(80, 24).ch, U'z') << "column 80 of row 25 scrolls too";
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_EQ(screen.cursor_row(), 25);
}

TEST(ScreenModelTest, MoveOutsideWindowLeavesCursor) {
  ScreenModel screen;
  screen.move_to(5, 6);
  // The pairs break the left, right, bottom, left and top bounds in turn. Starting from (5, 6)
  // lets a jump to the corner show up as a failure.
  for (auto [x, y] : {std::pair{0, 1}, {81, 1}, {1, 26}, {-9, 24}, {1, 0}}) {
    screen.move_to(x, y);
    EXPECT_EQ(screen.cursor_column(), 5) << x << "," << y;
    EXPECT_EQ(screen.cursor_row(), 6) << x << "," << y;
  }
}

TEST(ScreenModelTest, ClearFillsWindowInCurrentColours) {
  ScreenModel screen;
  screen.set_colours(14, 1);
  // Moves off the corner first, so that the cursor checks at the end prove the clear moved it.
  screen.move_to(40, 20);
  screen.clear_window();
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      ASSERT_EQ(screen.at(column, row), (Cell{U' ', 14, 1}));
    }
  }
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_EQ(screen.cursor_row(), 1);
}

TEST(ScreenModelTest, WindowBoundsWrapAndScroll) {
  ScreenModel screen;
  screen.set_window(11, 3, 20, 4);
  EXPECT_EQ(screen.cursor_column(), 11);
  // The window is ten columns wide: 0 to 9 fill row 3, and A and B go to columns 11 and 12 of row
  // 4.
  put_text(&screen, U"0123456789AB");
  EXPECT_EQ(screen.at(20, 3).ch, U'9');
  EXPECT_EQ(screen.at(11, 4).ch, U'A');
  put_text(&screen, U"\nC");
  EXPECT_EQ(screen.at(11, 3).ch, U'A') << "scrolled inside the window";
  EXPECT_EQ(screen.at(11, 4).ch, U'C');
  EXPECT_EQ(screen.at(1, 3).ch, U' ');
  screen.set_window(0, 1, 80, 25);  // invalid: ignored
  // The cursor still stands after the C; an accepted window would have put it in its corner.
  EXPECT_EQ(screen.cursor_column(), 12);
}

TEST(Cp437Test, BoxShadeBlockAndTriangles) {
  struct Case {
    unsigned char byte;
    char32_t unicode;
  };
  for (const Case c : {Case{0xC9, U'\u2554'}, {0xCD, U'\u2550'}, {0xBB, U'\u2557'},
                       {0xBA, U'\u2551'}, {0xC8, U'\u255A'}, {0xBC, U'\u255D'},
                       {0xB0, U'\u2591'}, {0xB1, U'\u2592'}, {0xB2, U'\u2593'},
                       {0xDB, U'\u2588'}, {0x10, U'\u25BA'}, {0x11, U'\u25C4'},
                       {'A', U'A'}, {' ', U' '}}) {
    EXPECT_EQ(cp437_to_unicode(c.byte), c.unicode) << int(c.byte);
  }
}

}  // namespace
}  // namespace dos
