// Fuzz target: the console's screen model fed arbitrary operations.
//
// The input is a program of console calls: text modes, windows, colours,
// clearing, cursor moves, cursor shapes, writes of arbitrary code page 437
// bytes and echoed lines of arbitrary bytes. After every call the cursor
// must stand on the 80 by 25 screen, every cell must hold a character that
// is no control and DOS colours (foreground 0 to 15, background 0 to 7),
// and every character the console reports as written must have landed on
// the screen.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/console/console.h"

namespace {

[[noreturn]] void fail(const char* what, int a, int b) {
  std::fprintf(stderr, "%s (%d, %d)\n", what, a, b);
  std::abort();
}

bool on_screen(int column, int row) {
  return column >= 1 && column <= dos::kColumns && row >= 1 && row <= dos::kRows;
}

void check_cursor(const dos::ScreenModel& screen) {
  if (!on_screen(screen.cursor_column(), screen.cursor_row())) {
    fail("cursor off the screen", screen.cursor_column(), screen.cursor_row());
  }
  if (screen.fg() < 0 || screen.fg() > 15 || screen.bg() < 0 || screen.bg() > 7) {
    fail("current colours out of range", screen.fg(), screen.bg());
  }
}

void check_cells(const dos::ScreenModel& screen) {
  for (int row = 1; row <= dos::kRows; ++row) {
    for (int column = 1; column <= dos::kColumns; ++column) {
      const dos::Cell& cell = screen.at(column, row);
      if (cell.fg > 15 || cell.bg > 7) fail("colour out of range", column, row);
      if (cell.ch < 0x20 || cell.ch == 0x7F) {
        fail("a cell holds a control character", column, row);
      }
    }
  }
}

// Checks what the console hands to its output besides the model.
class CheckingSink : public dos::ConsoleSink {
 public:
  void present(const dos::ScreenModel& screen) override { check_cursor(screen); }
  void wrote(char32_t, int column, int row) override {
    if (!on_screen(column, row)) fail("character written off the screen", column, row);
  }
  void line_break() override {}
  void restore() override {}
};

int any_int(FuzzedDataProvider& in) {
  // Mostly near the screen, sometimes anything.
  return in.ConsumeBool() ? in.ConsumeIntegralInRange(-3, 84)
                          : in.ConsumeIntegral<int>();
}

int any_position(FuzzedDataProvider& in) {
  return in.ConsumeBool() ? in.ConsumeIntegralInRange(-3, 84)
                          : in.ConsumeIntegral<int>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FuzzedDataProvider in(data, size);
  dos::Console console(std::make_unique<CheckingSink>());
  while (in.remaining_bytes() > 0) {
    switch (in.ConsumeIntegralInRange(0, 9)) {
      case 0: {
        console.textmode(in.ConsumeBool() ? dos::C80 : in.ConsumeIntegral<int>());
        break;
      }
      case 1: {
        const int left = any_int(in), top = any_int(in);
        const int right = any_int(in), bottom = any_int(in);
        console.window(left, top, right, bottom);
        break;
      }
      case 2:
        console.textcolor(in.ConsumeIntegral<int>());
        break;
      case 3:
        console.textbackground(in.ConsumeIntegral<int>());
        break;
      case 4:
        console.clrscr();
        break;
      case 5: {
        const int x = any_position(in), y = any_position(in);
        console.gotoxy(x, y);
        break;
      }
      case 6:
        console.setcursortype(in.ConsumeIntegralInRange(-1, 3));
        break;
      case 7:
      case 8: {
        console.write(in.ConsumeRandomLengthString(400));
        check_cells(console.screen());
        break;
      }
      default: {
        const bool line_end = in.ConsumeBool();
        console.echo_line(in.ConsumeRandomLengthString(400), line_end);
        check_cells(console.screen());
        break;
      }
    }
    check_cursor(console.screen());
  }
  check_cells(console.screen());
  console.restore();
  return 0;
}
