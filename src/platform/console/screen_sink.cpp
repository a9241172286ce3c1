// The screen: the model drawn in the terminal's top-left corner.
#include "platform/console/job_control.h"
#include "platform/console/sinks.h"
#include "platform/console/terminal.h"

namespace dos {
namespace {

constexpr char kDefaults[] = "\x1b[0m";

class ScreenSink : public ConsoleSink {
 public:
  ScreenSink(int fd, ScreenStyle style) : fd_(fd), style_(style) {
    measure();
    set_give_back(fd_, "\x1b[0m\x1b[?25h");
  }

  void present(const ScreenModel& screen) override {
    if (take_redraw() != 0) {
      measure();
      invalidate();
    }
    if (too_small_) return;  // drawing waits until the window grows back
    std::string out;
    const bool full = !valid_;
    if (full) out += kDefaults;
    for (int row = 1; row <= kRows; ++row) {
      for (int column = 1; column <= kColumns; ++column) {
        const Cell& cell = screen.at(column, row);
        Cell& shown = shown_[row - 1][column - 1];
        if (!full && cell == shown) continue;
        if (column != x_ || row != y_) move(&out, column, row);
        if (style_.colour && (cell.fg != fg_ || cell.bg != bg_)) {
          out += "\x1b[" + sgr_colours(cell.fg, cell.bg) + "m";
          fg_ = cell.fg;
          bg_ = cell.bg;
        }
        append_utf8(&out, cell.ch);
        shown = cell;
        // After column 80 the terminal's own position is not ours to rely on.
        x_ = column < kColumns ? column + 1 : 0;
      }
      if (full && columns_ > kColumns) {
        move(&out, kColumns + 1, row);
        out += kDefaults;
        out += "\x1b[K";
        fg_ = bg_ = -1;
      }
    }
    if (full && rows_ > kRows) {
      move(&out, 1, kRows + 1);
      out += kDefaults;
      out += "\x1b[J";
      fg_ = bg_ = -1;
    }
    valid_ = true;
    if (screen.cursor_column() != x_ || screen.cursor_row() != y_) {
      move(&out, screen.cursor_column(), screen.cursor_row());
    }
    const int visible = screen.cursor_visible() ? 1 : 0;
    if (visible != cursor_visible_) {
      out += visible ? "\x1b[?25h" : "\x1b[?25l";
      cursor_visible_ = visible;
    }
    if (!out.empty()) write_all(fd_, out.data(), out.size());
    update_give_back(screen);
  }

  void wrote(char32_t, int, int) override {}
  void line_break() override {}

  void restore() override {
    write_give_back();
    invalidate();
  }

 private:
  // What the terminal shows is no longer known (a stop, a resize, the
  // give-back): everything is drawn at the next present.
  void invalidate() {
    valid_ = false;
    x_ = y_ = 0;
    fg_ = bg_ = -1;
    cursor_visible_ = -1;
  }

  void measure() {
    int columns = kColumns, rows = kRows;
    if (!terminal_size(fd_, &columns, &rows)) columns = kColumns, rows = kRows;
    columns_ = columns;
    rows_ = rows;
    too_small_ = columns < kColumns || rows < kRows;
  }

  // The default attributes, the cursor shown at the start of the line after
  // the last text (a line end from row 25 scrolls, so the shell's prompt
  // gets a line of its own).
  void update_give_back(const ScreenModel& screen) {
    const int last = screen.last_text_row();
    if (last == last_text_row_) return;
    last_text_row_ = last;
    std::string bytes = "\x1b[0m\x1b[?25h";
    if (last == 0) {
      bytes += "\x1b[1;1H";
    } else {
      bytes += "\x1b[" + std::to_string(last) + ";1H\r\n";
    }
    set_give_back(fd_, bytes);
  }

  void move(std::string* out, int column, int row) {
    *out += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
    x_ = column;
    y_ = row;
  }

  int fd_;
  ScreenStyle style_;
  int columns_ = kColumns, rows_ = kRows;
  bool too_small_ = false;
  Cell shown_[kRows][kColumns];
  bool valid_ = false;
  int x_ = 0, y_ = 0;      // where the terminal's cursor stands, 0 unknown
  int fg_ = -1, bg_ = -1;  // colours last selected, -1 unknown
  int cursor_visible_ = -1;
  int last_text_row_ = -1;
};

}  // namespace

std::unique_ptr<ConsoleSink> make_screen_sink(int fd, ScreenStyle style) {
  return std::make_unique<ScreenSink>(fd, style);
}

}  // namespace dos
