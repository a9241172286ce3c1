#include "platform/console/frame_encoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/vterm_screen.h"

namespace dos {
namespace {

// A terminal emulator fed the frames: what a user would see.
class Decoder : public VtermScreen {
 public:
  using VtermScreen::VtermScreen;

  // Where the screen differs from `wanted` as a user sees it, or "".
  std::string differences(const ScreenModel& wanted, bool colour) const {
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kColumns; ++c) {
        const VTermScreenCell got = cell(c, r);
        const Cell& w = wanted.at(c, r);
        const char32_t ch = got.chars[0] == 0 ? U' ' : got.chars[0];
        const std::string at = std::to_string(c) + "," + std::to_string(r);
        if (ch != w.ch) return "character at " + at;
        if (!colour) {
          if (!VTERM_COLOR_IS_DEFAULT_BG(&got.bg)) return "a colour at " + at;
          continue;
        }
        if (!VTERM_COLOR_IS_INDEXED(&got.bg) ||
            got.bg.indexed.idx != sgr_background(w.bg) - 40) {
          return "background at " + at;
        }
        const int fg = sgr_foreground(w.fg);
        if (w.ch != U' ' && (!VTERM_COLOR_IS_INDEXED(&got.fg) ||
                             got.fg.indexed.idx != (fg >= 90 ? fg - 90 + 8 : fg - 30))) {
          return "foreground at " + at;
        }
      }
    }
    if (cursor_visible() != wanted.cursor_visible()) return "cursor shape";
    const VTermPos pos = cursor();
    if (wanted.cursor_visible() &&
        (pos.col + 1 != wanted.cursor_column() || pos.row + 1 != wanted.cursor_row())) {
      return "cursor at " + std::to_string(pos.col + 1) + "," + std::to_string(pos.row + 1);
    }
    return "";
  }

};

void write(ScreenModel* s, int column, int row, std::u32string_view text) {
  s->move_to(column, row);
  for (const char32_t ch : text) s->put(ch);
}

// The installer's first screen: yellow on blue, the banner, a prompt.
ScreenModel first_screen() {
  ScreenModel s;
  s.set_colours(14, 1);
  s.clear_window();
  write(&s, 1, 1, U"\u2554" + std::u32string(78, U'\u2550') + U"\u2557");
  write(&s, 1, 2, U"\u2551" + std::u32string(25, U' ') + U"VELLUMWORKS: (800) 555-0199");
  write(&s, 80, 2, U"\u2551");
  write(&s, 3, 8, U"Example==> C:   ");
  return s;
}

// The progress display after `steps` steps, the cursor hidden.
ScreenModel progress(int steps) {
  ScreenModel s = first_screen();
  s.set_cursor_visible(false);
  write(&s, 30, 22, U"Copying File:");
  write(&s, 3, 23, U"\u2554" + std::u32string(74, U'\u2550') + U"\u2557");
  write(&s, 3, 24, U"\u2551");
  write(&s, 78, 24, U"\u2551");
  for (int k = 1; k <= steps; ++k) {
    const std::string percent = std::to_string(k * 100 / 72);
    write(&s, 43, 22, std::u32string(3 - percent.size(), U' ') +
                          std::u32string(percent.begin(), percent.end()) + U" %");
    write(&s, k + 4, 24, U"\u2588");
  }
  return s;
}

struct Terminal {
  const char* name;
  FrameTerminal frame;
};

const Terminal kTerminals[] = {
    {"80x25, erases in the background", {true, true, 80, 25}},
    {"80x25, erases in the default colours", {true, false, 80, 25}},
    {"larger, erases in the background", {true, true, 100, 30}},
    {"larger, erases in the default colours", {true, false, 100, 30}},
    {"without colour", {false, true, 100, 30}},
};

// A frame from an unknown picture shows the model exactly, whatever the
// terminal showed before; a larger terminal is blank outside 80 by 25.
TEST(FrameEncoderTest, FrameFromAnUnknownPicture) {
  ScreenModel completion;
  completion.set_colours(7, 0);
  completion.clear_window();
  write(&completion, 4, 1, U"\u2554\u2550\u2550\u2557");
  write(&completion, 1, 25, std::u32string(79, U'x'));
  for (const ScreenModel& wanted : {first_screen(), progress(72), completion, ScreenModel()}) {
    for (const Terminal& t : kTerminals) {
      SCOPED_TRACE(t.name);
      Decoder terminal(t.frame.columns, t.frame.rows);
      terminal.feed("\x1b[1;31;43mshell output\r\n\x1b[30;1Hmore\x1b[25;90H!");
      TerminalPicture after;
      terminal.feed(encode(TerminalPicture{}, wanted, t.frame, &after));
      EXPECT_EQ(terminal.differences(wanted, t.frame.colour), "");
      for (int r = 1; r <= t.frame.rows; ++r) {
        for (int c = r > kRows ? 1 : kColumns + 1; c <= t.frame.columns; ++c) {
          const VTermScreenCell cell = terminal.cell(c, r);
          ASSERT_TRUE(cell.chars[0] == 0 && VTERM_COLOR_IS_DEFAULT_BG(&cell.bg))
              << "outside at " << c << "," << r;
        }
      }
      TerminalPicture again;
      EXPECT_EQ(encode(after, wanted, t.frame, &again), "") << "nothing left to draw";
    }
  }
}

// Each change is drawn with the fewest bytes: only what changed, the pen
// only where it changes, the nearest way to the next change.
TEST(FrameEncoderTest, FramesOfChanges) {
  struct Case {
    const char* name;
    ScreenModel before;
    std::function<void(ScreenModel*)> change;
    std::size_t most;  // bytes at most
  };
  const std::vector<Case> cases = {
      {"a typed character at the cursor", first_screen(),
       [](ScreenModel* s) { s->put(U'C'); }, 1},
      {"a typed character taken back", first_screen(),
       [](ScreenModel* s) {
         s->put(U'C');
         s->erase_back_to(19, 8);
       }, 0},
      {"nothing", first_screen(), [](ScreenModel*) {}, 0},
      {"a hidden cursor moved", progress(3),
       [](ScreenModel* s) { s->move_to(1, 1); }, 0},
      {"a progress step", progress(17),
       [](ScreenModel* s) {
         write(s, 43, 22, U" 25 %");
         write(s, 22, 24, U"\u2588");
       }, 20},
      {"a word over blanks", first_screen(),
       [](ScreenModel* s) { write(s, 3, 10, U"PRESS [ENTER]"); }, 20},
      {"two words apart on a row", first_screen(),
       [](ScreenModel* s) {
         write(s, 3, 10, U"ab");
         write(s, 40, 10, U"cd");
       }, 16},
      {"a colour change in a row", first_screen(),
       [](ScreenModel* s) {
         s->set_colours(15, 4);
         write(s, 3, 12, U"red");
         s->set_colours(14, 1);
         write(s, 6, 12, U"blue");
       }, 30},
      {"the whole screen in the normal colours", first_screen(),
       [](ScreenModel* s) {
         s->set_colours(7, 0);
         s->clear_window();
         write(s, 1, 1, U"done");
       }, 19},
      {"a line blanked", first_screen(),
       [](ScreenModel* s) {
         write(s, 3, 8, std::u32string(16, U' '));
         s->move_to(3, 8);
       }, 6},
  };
  const FrameTerminal xterm{true, true, 80, 25};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoder terminal(80, 25);
    TerminalPicture shown;
    terminal.feed(encode(TerminalPicture{}, c.before, xterm, &shown));
    ScreenModel wanted = c.before;
    c.change(&wanted);
    TerminalPicture after;
    const std::string bytes = encode(shown, wanted, xterm, &after);
    terminal.feed(bytes);
    EXPECT_EQ(terminal.differences(wanted, true), "");
    EXPECT_LE(bytes.size(), c.most) << bytes;
  }
}

// Without erasing in the background colour, a blanked run is written as
// blanks; a terminal larger than the screen is not erased beyond it.
TEST(FrameEncoderTest, BlanksWhereErasingWouldNotDo) {
  for (const Terminal& t : kTerminals) {
    SCOPED_TRACE(t.name);
    Decoder terminal(t.frame.columns, t.frame.rows);
    ScreenModel before = first_screen();
    TerminalPicture shown;
    terminal.feed(encode(TerminalPicture{}, before, t.frame, &shown));
    // Text beyond the screen, where a larger terminal has room for it.
    if (t.frame.columns > kColumns) terminal.feed("\x1b[2;82Houtside");
    ScreenModel wanted = before;
    write(&wanted, 2, 2, std::u32string(78, U' '));
    TerminalPicture after;
    const std::string bytes = encode(shown, wanted, t.frame, &after);
    terminal.feed(bytes);
    EXPECT_EQ(terminal.differences(wanted, t.frame.colour), "");
    if (t.frame.columns > kColumns) {
      EXPECT_EQ(terminal.cell(82, 2).chars[0], U'o') << "erased beyond the screen";
    }
    if (t.frame.colour && !t.frame.erase_in_background) {
      EXPECT_EQ(bytes.find("\x1b[K"), std::string::npos);
      EXPECT_EQ(bytes.find('X'), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace dos

namespace dos {
namespace {

// A control character in a cell (typed as UTF-8: C1's CSI, OSC, ...) never
// reaches the terminal as a control: it shows as the replacement character.
TEST(FrameEncoderTest, ControlCharactersAreNeverSent) {
  for (const char32_t control : {U'\u009B', U'\u009D', U'\u0085', U'\u001B', U'\u007F'}) {
    ScreenModel wanted = first_screen();
    wanted.put(control);
    TerminalPicture after;
    const std::string bytes = encode(TerminalPicture{}, wanted, {true, true, 80, 25}, &after);
    std::string sent;
    append_utf8(&sent, control);
    // ESC also begins the frame's own sequences; the others never stand in it.
    if (control != U'\u001B') {
      EXPECT_EQ(bytes.find(sent), std::string::npos) << static_cast<unsigned>(control);
    }
    EXPECT_NE(bytes.find("\uFFFD"), std::string::npos);
    TerminalPicture again;
    EXPECT_EQ(encode(after, wanted, {true, true, 80, 25}, &again), "");
  }
}

}  // namespace
}  // namespace dos
