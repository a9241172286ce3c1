/*
 * Turns console output into bytes for a descriptor and looks after the terminal's input settings.
 * One sink compares the model with its own copy of the cells and sends what changed; the other
 * ignores the model and strings characters together as they are written. Both gather bytes in a
 * string and send them through write_all. On the input side terminal_init must succeed first:
 * until then restoring, echo and discarding do nothing.
 */
#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dos {

bool is_screen(bool output_is_terminal, const char* term) {
  return output_is_terminal && !(term && std::strcmp(term, "dumb") == 0);
}

std::string sgr_colours(int fg, int bg) {
  // DOS colour bits are blue 1, green 2, red 4; ANSI's red 1, green 2, blue 4.
  auto ansi = [](int n) { return ((n & 1) << 2) | (n & 2) | ((n & 4) >> 2); };
  // Yellow on blue, 14 and 1: 14 maps to ansi 3 and gives 93, 1 maps to ansi 4 and gives 44. The
  // background keeps three bits, so 9 selects the same as 1.
  const int f = fg & 0x0F;
  const int b = bg & 0x07;
  return std::to_string(f < 8 ? 30 + ansi(f) : 90 + ansi(f)) + ";" +
         std::to_string(40 + ansi(b));
}

namespace {

// Writes all of `s`, retrying after interruptions.
void write_all(int fd, const char* s, std::size_t n) {
  while (n > 0) {
    const ssize_t done = ::write(fd, s, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      // Any other error drops the rest, and the caller is not told.
      return;
    }
    s += done;
    n -= static_cast<std::size_t>(done);
  }
}

// Default colours and a visible cursor. The writer sends sizeof less one, to leave out the closing
// NUL.
constexpr char kRestore[] = "\x1b[0m\x1b[?25h";

class ScreenSink : public ConsoleSink {
 public:
  explicit ScreenSink(int fd) : fd_(fd) {
    int rows = 0;
    // With the size unknown, 80 columns are assumed, so present clears nothing to the right of the
    // picture.
    if (!terminal_size(fd, &columns_, &rows)) columns_ = kColumns;
  }

  void present(const ScreenModel& screen) override {
    std::string out;
    const bool full = !valid_;
    for (int row = 1; row <= kRows; ++row) {
      for (int column = 1; column <= kColumns; ++column) {
        const Cell& cell = screen.at(column, row);
        Cell& shown = shown_[row - 1][column - 1];
        if (!full && cell == shown) continue;
        // Writing a cell moves the cursor on by itself, so a run of changed cells needs one move:
        // after column 5 is drawn x_ is 6, and column 6 follows directly.
        if (column != x_ || row != y_) move(&out, column, row);
        if (cell.fg != fg_ || cell.bg != bg_) {
          out += "\x1b[" + sgr_colours(cell.fg, cell.bg) + "m";
          fg_ = cell.fg;
          bg_ = cell.bg;
        }
        append_utf8(&out, cell.ch);
        shown = cell;
        // After column 80 the terminal's own position is not ours to rely on.
        x_ = column < kColumns ? column + 1 : 0;
      }
      // A full redraw also clears what lies right of column 80. The colours are reset first so
      // that the erased part takes the default background, and are then marked unknown so that the
      // next cell selects its own.
      if (full && columns_ > kColumns) {
        move(&out, kColumns + 1, row);
        out += "\x1b[0m\x1b[K";
        fg_ = bg_ = -1;
      }
    }
    valid_ = true;
    if (screen.cursor_column() != x_ || screen.cursor_row() != y_) {
      move(&out, screen.cursor_column(), screen.cursor_row());
    }
    // Starts at -1, which equals neither state, so the first present sends the cursor's shape.
    const int visible = screen.cursor_visible() ? 1 : 0;
    if (visible != cursor_visible_) {
      out += visible ? "\x1b[?25h" : "\x1b[?25l";
      cursor_visible_ = visible;
    }
    if (!out.empty()) write_all(fd_, out.data(), out.size());
  }

  void wrote(char32_t, int, int) override {}
  void line_break() override {}

  void restore() override { write_all(fd_, kRestore, sizeof kRestore - 1); }

  // Forgets what the terminal shows: the next present draws every cell. Position 0 and colour -1
  // match no cell, which forces a fresh move and colour selection.
  void invalidate() override {
    valid_ = false;
    x_ = y_ = 0;
    fg_ = bg_ = -1;
  }

 private:
  void move(std::string* out, int column, int row) {
    *out += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
    x_ = column;
    y_ = row;
  }

  int fd_;
  int columns_ = kColumns;
  Cell shown_[kRows][kColumns];
  bool valid_ = false;
  int x_ = 0, y_ = 0;    // where the terminal's cursor stands, 0 unknown
  int fg_ = -1, bg_ = -1;  // colours last selected, -1 unknown
  int cursor_visible_ = -1;
};

// Text waits in pending_ until present or restore, so order is kept and output goes out in blocks.
class TranscriptSink : public ConsoleSink {
 public:
  explicit TranscriptSink(int fd) : fd_(fd) {}

  void present(const ScreenModel&) override { flush(); }

  void wrote(char32_t ch, int column, int row) override {
    // A row change ends an open line with one break, however many rows were skipped.
    if (row != row_ && in_line_) {
      pending_.push_back('\n');
    } else if (in_line_ && column > column_) {
      pending_.push_back(' ');  // texts placed apart on one row stay apart
    }
    append_utf8(&pending_, ch);
    in_line_ = true;
    row_ = row;
    column_ = column + 1;
  }

  void line_break() override {
    pending_.push_back('\n');
    // With the line closed, the next character on another row adds no second break.
    in_line_ = false;
  }

  void restore() override {
    if (in_line_) line_break();
    flush();
  }

  void invalidate() override {}

 private:
  void flush() {
    write_all(fd_, pending_.data(), pending_.size());
    pending_.clear();
  }

  int fd_;
  std::string pending_;
  bool in_line_ = false;
  int row_ = 0;
  int column_ = 0;  // where the next character would land
};

// The terminal's settings before the run, put back at every end.
struct termios g_saved;
// Stays -1 until g_saved holds real settings, so terminal_restore never puts back an unfilled
// structure.
int g_input_fd = -1;

}  // namespace

std::unique_ptr<ConsoleSink> make_screen_sink(int fd) {
  return std::make_unique<ScreenSink>(fd);
}

std::unique_ptr<ConsoleSink> make_transcript_sink(int fd) {
  return std::make_unique<TranscriptSink>(fd);
}

void terminal_init(int input_fd) {
  if (!isatty(input_fd) || tcgetattr(input_fd, &g_saved) != 0) return;
  g_input_fd = input_fd;
  struct termios run = g_saved;
  run.c_lflag &= ~(ECHO | ECHOCTL);
  // Input comes in whole lines, and Ctrl-C still raises its signal.
  run.c_lflag |= ICANON | ISIG;
  // Ctrl-\ is a key like any other, as on DOS; only Ctrl-C is a break.
  run.c_cc[VQUIT] = _POSIX_VDISABLE;
  tcsetattr(input_fd, TCSANOW, &run);
}

void terminal_restore() {
  if (g_input_fd >= 0) tcsetattr(g_input_fd, TCSANOW, &g_saved);
}

void terminal_echo(bool on) {
  if (g_input_fd < 0) return;
  struct termios now;
  // Starts from the settings now in force, not g_saved, so the other changes of terminal_init
  // stay.
  if (tcgetattr(g_input_fd, &now) != 0) return;
  if (on) {
    now.c_lflag |= ECHO;
  } else {
    now.c_lflag &= ~ECHO;
  }
  tcsetattr(g_input_fd, TCSANOW, &now);
}

void terminal_discard_input() {
  if (g_input_fd >= 0) tcflush(g_input_fd, TCIFLUSH);
}

bool input_is_terminal() { return g_input_fd >= 0; }

bool terminal_size(int fd, int* columns, int* rows) {
  struct winsize ws;
  // A size of zero counts as unknown, and the outputs are then left untouched.
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) {
    return false;
  }
  *columns = ws.ws_col;
  *rows = ws.ws_row;
  return true;
}

bool ensure_terminal_size(int fd) {
  int columns = 0, rows = 0;
  // An unknown size is no reason to refuse: it passes as large enough.
  if (!terminal_size(fd, &columns, &rows)) return true;
  if (columns >= kColumns && rows >= kRows) return true;
  // Only the side that is too small is raised: 100 columns by 20 rows asks for 25 rows and 100
  // columns.
  const std::string grow = "\x1b[8;" + std::to_string(rows < kRows ? kRows : rows) +
                           ";" + std::to_string(columns < kColumns ? kColumns : columns) + "t";
  write_all(fd, grow.data(), grow.size());
  // A terminal that honours the request resizes shortly after it.
  for (int tries = 0; tries < 20; ++tries) {
    // Twenty pauses of 25 ms give the terminal about half a second.
    const struct timespec pause = {0, 25 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    if (terminal_size(fd, &columns, &rows) && columns >= kColumns &&
        rows >= kRows) {
      return true;
    }
  }
  return false;
}

}  // namespace dos
