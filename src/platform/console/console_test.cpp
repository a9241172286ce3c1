/*
 * Checks format's edge cases from a table, then drives consoles that have no sink, so that text,
 * colours and the cursor are read back from the screen model.
 */
#include "platform/console/console.h"

#include <gtest/gtest.h>

namespace dos {
namespace {

TEST(FormatTest, Conversions) {
  struct Case {
    const char* fmt;
    std::vector<PrintfArg> args;
    const char* expected;
  };
  // The last two rows keep their percent sign for different reasons: 'q' is no conversion, while
  // "%s" is one but finds no argument left.
  const std::vector<Case> cases = {
      {"%3d %", {1L}, "  1 %"},
      {"%3d %", {100L}, "100 %"},
      {"0%", {}, "0%"},
      {"100%", {}, "100%"},
      {"%s:%s", {"VELLUMWORKS", "KEYPILOT"}, "VELLUMWORKS:KEYPILOT"},
      {"%c", {219L}, "\xDB"},
      {"a%%b", {}, "a%b"},
      {"%5s|", {"ab"}, "   ab|"},
      {"%d", {-42L}, "-42"},
      {"%q", {}, "%q"},
      {"%s", {}, "%s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format(c.fmt, c.args.data(), c.args.size()), c.expected) << c.fmt;
  }
}

TEST(ConsoleTest, WritesCp437AtCursorInCurrentColours) {
  Console console;
  console.textmode(C80);
  console.textcolor(14);
  console.textbackground(1);
  console.clrscr();
  console.gotoxy(3, 2);
  console.write("\xC9\xCDok");
  const ScreenModel& s = console.screen();
  EXPECT_EQ(s.at(3, 2), (Cell{U'\u2554', 14, 1}));
  EXPECT_EQ(s.at(4, 2).ch, U'\u2550');
  EXPECT_EQ(s.at(5, 2).ch, U'o');
  // Four bytes written from column 3 fill columns 3 to 6, one cell each.
  EXPECT_EQ(s.cursor_column(), 7);
}

TEST(ConsoleTest, EchoedLineAndItsEndTakeTheirPlace) {
  Console console;
  console.gotoxy(15, 3);
  console.echo_line("C:\xC3\xA9", true);  // "C:é" in UTF-8
  // A reference to the live model, so it also shows what the second echo_line draws.
  const ScreenModel& s = console.screen();
  EXPECT_EQ(s.at(15, 3).ch, U'C');
  // The two bytes of the accented letter make one character, so it sits in column 17, right after
  // the colon in 16.
  EXPECT_EQ(s.at(17, 3).ch, U'\u00E9');
  EXPECT_EQ(s.cursor_column(), 1);
  EXPECT_EQ(s.cursor_row(), 4);

  console.echo_line("\xFF" "x", false);  // invalid UTF-8: a replacement cell
  EXPECT_EQ(s.at(1, 4).ch, U'\uFFFD');
  EXPECT_EQ(s.at(2, 4).ch, U'x');
  EXPECT_EQ(s.cursor_row(), 4);
}

TEST(ConsoleTest, CursorShape) {
  Console console;
  EXPECT_TRUE(console.screen().cursor_visible());
  console.setcursortype(_NOCURSOR);
  EXPECT_FALSE(console.screen().cursor_visible());
  console.setcursortype(_NORMALCURSOR);
  EXPECT_TRUE(console.screen().cursor_visible());
}

}  // namespace
}  // namespace dos
