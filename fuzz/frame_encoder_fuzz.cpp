// Fuzz target: the frame encoder against a terminal emulator (libvterm).
//
// The input makes two screens, the second drawn over the first, a
// terminal (colour or not, erasing in the background colour or not, 80 by
// 25 or larger) and what of the terminal's state the encoder is told (its
// pen and cursor forgotten, as after output of someone else's). The bytes
// of a frame from an unknown picture must make the emulator show the first
// screen, whatever it showed before; the bytes of the next frame must turn
// that into the second exactly as a user sees it (characters, colours,
// the cursor and its shape), leave a larger terminal's cells beyond the
// screen as they were, and a frame of no change must be empty.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/console/frame_encoder.h"
#include "support/vterm_screen.h"

namespace {

using dos::Cell;
using dos::kColumns;
using dos::kRows;
using dos::ScreenModel;

[[noreturn]] void fail(const char* what, int column, int row) {
  std::fprintf(stderr, "%s at %d,%d\n", what, column, row);
  std::abort();
}

// Characters that take one cell, as the screens hold them.
constexpr char32_t kAlphabet[] = {U' ', U' ', U' ', U'a', U'Z', U'0', U'%', U'\u2550',
                                  U'\u2551', U'\u2554', U'\u2588', U'\u2591', U'\u25BA',
                                  U'\u00E9', U'\u03C0', U'\uFFFD'};

void draw(FuzzedDataProvider* in, ScreenModel* s) {
  const int steps = in->ConsumeIntegralInRange(0, 40);
  for (int i = 0; i < steps && in->remaining_bytes() > 0; ++i) {
    switch (in->ConsumeIntegralInRange(0, 5)) {
      case 0:
        s->set_colours(in->ConsumeIntegralInRange(0, 15), in->ConsumeIntegralInRange(0, 7));
        break;
      case 1:
        s->clear_window();
        break;
      case 2:
        s->move_to(in->ConsumeIntegralInRange(1, kColumns), in->ConsumeIntegralInRange(1, kRows));
        break;
      case 3:
        s->set_cursor_visible(in->ConsumeBool());
        break;
      default: {
        const int n = in->ConsumeIntegralInRange(1, 90);
        const char32_t ch = kAlphabet[in->ConsumeIntegralInRange<std::size_t>(
            0, sizeof kAlphabet / sizeof kAlphabet[0] - 1)];
        const bool same = in->ConsumeBool();
        for (int k = 0; k < n; ++k) {
          s->put(same ? ch : kAlphabet[in->ConsumeIntegralInRange<std::size_t>(
                                 0, sizeof kAlphabet / sizeof kAlphabet[0] - 1)]);
        }
        break;
      }
    }
  }
}

class Emulator : public VtermScreen {
 public:
  Emulator(int columns, int rows) : VtermScreen(columns, rows), columns_(columns), rows_(rows) {}

  void expect(const ScreenModel& wanted, bool colour) const {
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kColumns; ++c) {
        const VTermScreenCell got = cell(c, r);
        const Cell& w = wanted.at(c, r);
        if ((got.chars[0] == 0 ? U' ' : got.chars[0]) != w.ch) fail("character", c, r);
        if (got.width != 1) fail("width", c, r);
        if (!colour) {
          if (!VTERM_COLOR_IS_DEFAULT_BG(&got.bg)) fail("a colour without colour", c, r);
          continue;
        }
        if (!VTERM_COLOR_IS_INDEXED(&got.bg) || got.bg.indexed.idx != index(w.bg)) {
          fail("background", c, r);
        }
        if (w.ch != U' ' && (!VTERM_COLOR_IS_INDEXED(&got.fg) || got.fg.indexed.idx != index(w.fg))) {
          fail("foreground", c, r);
        }
      }
    }
    if (cursor_visible() != wanted.cursor_visible()) fail("cursor shape", cursor_visible(), 0);
    const VTermPos pos = cursor();
    if (wanted.cursor_visible() &&
        (pos.col + 1 != wanted.cursor_column() || pos.row + 1 != wanted.cursor_row())) {
      fail("cursor", pos.col + 1, pos.row + 1);
    }
  }

  // The cells beyond the 80 by 25 screen, as text.
  std::string outside() const {
    std::string text;
    for (int r = 1; r <= rows_; ++r) {
      for (int c = r > kRows ? 1 : kColumns + 1; c <= columns_; ++c) {
        const VTermScreenCell got = cell(c, r);
        dos::append_utf8(&text, got.chars[0]);
        text += VTERM_COLOR_IS_DEFAULT_BG(&got.bg) ? "d" : "c";
      }
    }
    return text;
  }

 private:
  // The palette index of a DOS colour written as the encoder writes it.
  static int index(int colour) {
    const int sgr = colour < 8 && colour >= 0 ? dos::sgr_background(colour) - 40
                                              : dos::sgr_foreground(colour) - 90 + 8;
    return sgr;
  }

  int columns_, rows_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  dos::FrameTerminal terminal;
  terminal.colour = in.ConsumeBool();
  terminal.erase_in_background = in.ConsumeBool();
  if (in.ConsumeBool()) {
    terminal.columns = in.ConsumeIntegralInRange(kColumns, kColumns + 20);
    terminal.rows = in.ConsumeIntegralInRange(kRows, kRows + 10);
  }
  const bool forget_pen = in.ConsumeBool();
  const bool forget_cursor = in.ConsumeBool();

  ScreenModel first;
  draw(&in, &first);
  ScreenModel second = first;
  draw(&in, &second);

  Emulator emulator(terminal.columns, terminal.rows);
  // Whatever the shell left: text, colours, a cursor anywhere.
  emulator.feed("\x1b[1;35;42m" + std::string(static_cast<std::size_t>(terminal.columns) * 3, '#') +
                "\x1b[" + std::to_string(terminal.rows) + ";" + std::to_string(terminal.columns) + "Hz");
  dos::TerminalPicture shown;
  emulator.feed(dos::encode(dos::TerminalPicture{}, first, terminal, &shown));
  emulator.expect(first, terminal.colour);
  if (terminal.columns > kColumns || terminal.rows > kRows) {
    // What a larger terminal shows beyond the screen stays, frame to frame.
    emulator.feed("\x1b[" + std::to_string(terminal.rows) + ";" + std::to_string(terminal.columns) +
                  "Hz");
    shown.column = shown.row = 0;
  }
  const std::string beyond = emulator.outside();
  if (forget_pen) {
    emulator.feed("\x1b[0;36;45m");
    shown.fg = shown.bg = -1;
  }
  if (forget_cursor) {
    emulator.feed("\x1b[3;7H");
    shown.column = shown.row = 0;
  }
  dos::TerminalPicture after;
  emulator.feed(dos::encode(shown, second, terminal, &after));
  emulator.expect(second, terminal.colour);
  if (emulator.outside() != beyond) fail("the cells beyond the screen changed", 0, 0);
  dos::TerminalPicture again;
  if (!dos::encode(after, second, terminal, &again).empty()) fail("a frame of no change", 0, 0);
  return 0;
}
