/*
 * Types byte strings into a line editor one key at a time and checks what is left behind: the
 * answer line, the last result, row 1 of the screen and the cursor's column. A helper builds a new
 * console and editor for each string, so no state passes from one case to the next.
 */
#include "platform/console/line_editor.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/console/console.h"

namespace dos {
namespace {

constexpr int kErase = 0x7F;
constexpr int kEof = 0x04;

struct Typed {
  std::string line;  // the answer, its '\n' when Enter ended it
  LineEditor::Result result;
  std::string row;   // row 1 of the screen, trailing blanks removed
  int column;        // the cursor's
};

Typed type(const std::string& keys, std::size_t room = 4096) {
  Console console;
  console.textmode(C80);
  console.clrscr();
  LineEditor editor(&console, kErase, kEof, room);
  LineEditor::Result result = LineEditor::Result::kMore;
  for (const char key : keys) {
    result = editor.take(static_cast<unsigned char>(key));
    // Keys after an Enter or an end of input are not fed, so the result kept is the one that ended
    // the line.
    if (result != LineEditor::Result::kMore) break;
  }
  std::string row = console.screen().row_text(1);
  // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
  // erased.
  row.erase(row.find_last_not_of(' ') + 1);
  return {editor.line(), result, row, console.screen().cursor_column()};
}

TEST(LineEditorTest, KeysAsDosLineInputTookThem) {
  using R = LineEditor::Result;
  struct Case {
    const char* what;
    std::string keys;
    Typed want;
  };
  // Some literals are split after a hex escape because the escape would otherwise take in a
  // following letter from a to f as another digit.
  const Case cases[] = {
      {"plain text", "C:\r", {"C:\n", R::kLine, "C:", 1}},
      {"a control byte as its glyph", "A\x01\x1c\n", {"A\x01\x1c\n", R::kLine, "A\u263A\u221F", 1}},
      {"cursor keys and function keys dropped", "\\AC\x1b[D\x1b[1;5CAD\x1bOP\x1b[15~",
       {"\\ACAD", R::kMore, "\\ACAD", 6}},
      {"a clear screen dropped as a sequence", "x\x1b[2Jy", {"xy", R::kMore, "xy", 3}},
      {"a lone escape is a character", "\x1b]0;t\x07", {"\x1b]0;t\x07", R::kMore, "\u2190]0;t\u2022", 7}},
      {"backspace and delete take back", "ab\x08" "c\x7f" "d", {"ad", R::kMore, "ad", 3}},
      {"backspace takes back a whole character", "e\xc3\xa9\x7f", {"e", R::kMore, "e", 2}},
      {"a tab to the next stop, taken back whole", "ab\tc\x7f\x7f" "d", {"abd", R::kMore, "abd", 4}},
      {"a tab's echo", "ab\t", {"ab\t", R::kMore, "ab", 9}},
      {"the end-of-file key on an empty line", "\x04", {"", R::kEnd, "", 1}},
      {"the end-of-file key after text is a character", "a\x04" "b",
       {"a\x04" "b", R::kMore, "a\u2666b", 4}},
      {"keys past the room ignored", "abcd", {"abc", R::kMore, "abc", 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The room of 3 is chosen by the label's exact text; with another label the fourth key would
    // be kept.
    const Typed got = type(c.keys, std::string(c.what) == "keys past the room ignored" ? 3 : 4096);
    EXPECT_EQ(got.line, c.want.line);
    EXPECT_EQ(got.result, c.want.result);
    EXPECT_EQ(got.row, c.want.row);
    EXPECT_EQ(got.column, c.want.column);
  }
}

}  // namespace
}  // namespace dos
