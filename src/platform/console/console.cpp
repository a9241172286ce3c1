/*
 * Draws text into a ScreenModel and tells the sink of it in two ways: piece by piece as text is
 * written, and as whole frames. Calls that alter the picture set changed_, and flush_frame or
 * refresh later hands the model to present and clears the flag. While live_ is set, write still
 * draws into the model but keeps its characters from the sink. The free functions act on one
 * replaceable Console; the conio calls and write_console run check_break first, so a recorded
 * break is handled before anything is drawn.
 */
#include "platform/console/console.h"

#include <poll.h>

#include <charconv>

#include "platform/console/brk.h"
#include "platform/console/job_control.h"
#include "platform/system/utf8.h"

namespace dos {

Console::Console() = default;

Console::Console(std::unique_ptr<ConsoleSink> sink) : sink_(std::move(sink)) {}

// The terminal is brought up to date at the next frame only.
void Console::show() { changed_ = true; }

void Console::flush_frame() {
  // A redraw request sends a frame even when nothing was drawn since the last one.
  if (!sink_ || (!changed_ && !redraw_asked())) return;
  changed_ = false;
  sink_->present(screen_);
}

void Console::textmode(int mode) {
  // The display is switched only when it is not in that mode already.
  if (mode == mode_) return;
  mode_ = mode;
  // mode_ starts at 0, so the first textmode(C80) gets here; a repeat returns above and leaves a
  // smaller window as it is.
  screen_.set_window(1, 1, kColumns, kRows);
  show();
}

void Console::window(int left, int top, int right, int bottom) {
  screen_.set_window(left, top, right, bottom);
  show();
}

void Console::textcolor(int colour) {
  screen_.set_colours(colour, screen_.bg());
}

void Console::textbackground(int colour) {
  screen_.set_colours(screen_.fg(), colour);
}

void Console::clrscr() {
  // Ending the live line first lets the writes after the clear reach the transcript again.
  end_live_line();
  screen_.clear_window();
  show();
}

void Console::gotoxy(int x, int y) {
  screen_.move_to(x, y);
  show();
}

void Console::setcursortype(int shape) {
  screen_.set_cursor_visible(shape != _NOCURSOR);
  show();
}

void Console::write(std::string_view cp437) {
  for (const char byte : cp437) {
    const auto b = static_cast<unsigned char>(byte);
    if (b == '\t' && sink_ && !live_) {
      // The blanks up to the next stop, so a transcript keeps the indent.
      const int row = screen_.cursor_row();
      const int from = screen_.cursor_column();
      screen_.put(b);
      // If the cursor went from column 3 to 9, columns 3 to 8 are reported; when the tab left the
      // row, no blanks are.
      if (screen_.cursor_row() == row) {
        for (int column = from; column < screen_.cursor_column(); ++column) {
          sink_->wrote(U' ', column, row);
        }
      }
      continue;
    }
    // These bytes go to the model undecoded, as controls; every other byte becomes its code page
    // 437 character. Of these, the sink hears only of '\n', and of a tab in the branch above.
    if (b == '\n' || b == '\r' || b == '\t' || b == '\b' || b == '\a') {
      if (b == '\n' && sink_ && !live_) sink_->line_break();
      screen_.put(b);
      continue;
    }
    const char32_t ch = cp437_to_unicode(b);
    // Read before put moves the cursor: the sink is told the cell the character went into.
    const int column = screen_.cursor_column();
    const int row = screen_.cursor_row();
    screen_.put(ch);
    if (sink_ && !live_) sink_->wrote(ch, column, row);
  }
  show();
}

namespace {

// Decodes one UTF-8 sequence at `s`; invalid bytes give U+FFFD one by one.
char32_t next_utf8(std::string_view s, std::size_t* i) {
  const Utf8Char next = decode_utf8(s, *i);
  *i += next.length;
  return next.valid ? next.ch : U'\uFFFD';
}

}  // namespace

void Console::put_echo(char32_t ch) {
  // The cast loses nothing, as only codes below 0x20 and 0x7F reach it. The model then gets a
  // glyph to show, not a control to obey.
  if (ch < 0x20 || ch == 0x7F) ch = cp437_to_unicode(static_cast<unsigned char>(ch));
  const int column = screen_.cursor_column();
  const int row = screen_.cursor_row();
  screen_.put(ch);
  if (sink_) sink_->wrote(ch, column, row);
}

void Console::echo_line(std::string_view utf8, bool line_end) {
  for (std::size_t i = 0; i < utf8.size();) put_echo(next_utf8(utf8, &i));
  if (line_end) {
    if (sink_) sink_->line_break();
    screen_.line_end();
  }
  show();
}

void Console::echo_char(char32_t ch) {
  if (ch == U'\n') {
    if (sink_) sink_->line_break();
    screen_.line_end();
  } else if (ch == U'\t') {
    // The blank comes before the test, so a tab typed on a stop still moves: from column 9 it
    // writes eight blanks, to column 17.
    do {
      put_echo(U' ');
    } while ((screen_.cursor_column() - 1) % 8 != 0 && screen_.cursor_column() != 1);
  } else {
    put_echo(ch);
  }
  show();
}

void Console::erase_echo(int column, int row, unsigned long scrolls) {
  const unsigned long scrolled = screen_.scrolls() - scrolls;
  // The start has moved up with the text: an echo begun on row 24 is on row 22 after two scrolls.
  // The cap keeps a large count within int and still takes the row below 1.
  row -= scrolled > static_cast<unsigned long>(kRows) ? kRows : static_cast<int>(scrolled);
  // The start has scrolled off the top, so only what is left from the top-left corner is taken
  // back.
  if (row < 1) {
    row = 1;
    column = 1;
  }
  // Counts in reading order across rows: from column 70 of row 5 to column 3 of row 6 is 80 + 3 -
  // 70 = 13 cells.
  const int cells = (screen_.cursor_row() - row) * kColumns + screen_.cursor_column() - column;
  if (cells <= 0) return;
  screen_.erase_back_to(column, row);
  if (sink_) sink_->erased(cells);
  show();
}

void Console::begin_live_line() { live_ = true; }

// The text goes to the sink alone; the model keeps what write drew.
void Console::live_line(std::string_view cp437) {
  changed_ = true;
  std::string utf8;
  for (const char byte : cp437) append_utf8(&utf8, cp437_to_unicode(static_cast<unsigned char>(byte)));
  if (sink_) sink_->live_line(utf8);
}

void Console::end_live_line() {
  // The sink hears of an end only when a live line was begun, so clrscr and restore can call this
  // at any time.
  if (live_ && sink_) {
    sink_->live_line_end();
    changed_ = true;
  }
  live_ = false;
}

void Console::refresh() {
  changed_ = false;
  if (sink_) sink_->present(screen_);
}

void Console::restore() {
  // Must come before flush_frame: it sets changed_, so the last frame is sent before the sink
  // gives the terminal back.
  end_live_line();
  flush_frame();
  if (sink_) sink_->restore();
}

namespace {
std::unique_ptr<Console>& current() {
  static std::unique_ptr<Console> console = std::make_unique<Console>();
  return console;
}
}  // namespace

Console& console() { return *current(); }

void set_console(std::unique_ptr<Console> replacement) {
  // A null replacement gives a console without a sink, so console() has an object to return. The
  // old console is destroyed, and references to it end here.
  current() = replacement ? std::move(replacement) : std::make_unique<Console>();
}

void flush_frame() { console().flush_frame(); }

void redraw_if_asked() {
  if (redraw_asked()) console().refresh();
}

void wait_drawing(int ms) {
  flush_frame();
  struct pollfd wake = {wake_fd(), POLLIN, 0};
  // Without a wake descriptor the count is 0 and poll just sleeps. A signal that interrupts poll
  // also ends the wait early, with no redraw.
  if (::poll(&wake, wake.fd >= 0 ? 1 : 0, ms) > 0) {
    // Emptied before drawing, or the next poll would return at once for the same wake.
    drain_wake();
    console().refresh();
  }
}

void textmode(int mode) {
  check_break();
  console().textmode(mode);
}
void window(int left, int top, int right, int bottom) {
  check_break();
  console().window(left, top, right, bottom);
}
void textcolor(int colour) {
  check_break();
  console().textcolor(colour);
}
void textbackground(int colour) {
  check_break();
  console().textbackground(colour);
}
void clrscr() {
  check_break();
  console().clrscr();
}
void gotoxy(int x, int y) {
  check_break();
  console().gotoxy(x, y);
}
void _setcursortype(int shape) {
  check_break();
  console().setcursortype(shape);
}
void begin_live_line() { console().begin_live_line(); }
void live_line(std::string_view cp437) { console().live_line(cp437); }
void end_live_line() { console().end_live_line(); }

void write_console(std::string_view cp437) {
  check_break();
  console().write(cp437);
}

// Arguments are taken in order. One of the wrong type is still used up: %d gives 0, %c gives '?'
// and %s gives nothing. A conversion with no argument left is copied as written.
std::string format(std::string_view fmt, const PrintfArg* args,
                   std::size_t count) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] != '%') {
      out.push_back(fmt[i]);
      continue;
    }
    std::size_t j = i + 1;
    int width = 0;
    while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9') {
      width = width * 10 + (fmt[j] - '0');
      ++j;
    }
    const char conv = j < fmt.size() ? fmt[j] : '\0';
    std::string piece;
    if (conv == '%') {
      piece = "%";
    } else if ((conv == 's' || conv == 'd' || conv == 'c') && next < count) {
      const PrintfArg& arg = args[next++];
      if (conv == 'd') {
        // A 64-bit long needs at most 20 characters with its sign. to_chars writes no terminating
        // NUL, so the pointer it returns marks the end.
        char buf[24];
        const long v = std::holds_alternative<long>(arg) ? std::get<long>(arg) : 0;
        piece.assign(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
      } else if (conv == 'c') {
        piece.push_back(static_cast<char>(
            std::holds_alternative<long>(arg) ? std::get<long>(arg) : '?'));
      } else if (std::holds_alternative<const char*>(arg)) {
        const char* s = std::get<const char*>(arg);
        piece = s ? s : "";
      } else if (std::holds_alternative<std::string_view>(arg)) {
        piece = std::string(std::get<std::string_view>(arg));
      }
    } else {
      // Not a conversion: the percent sign stands for itself.
      out.push_back('%');
      // i still stands on the percent sign, so the digits and letter after it follow as plain
      // text: "%5q" comes out whole.
      continue;
    }
    // Width only pads on the left and never cuts: "%3d" puts two blanks before 1 and none before
    // 100.
    if (static_cast<int>(piece.size()) < width) {
      out.append(width - piece.size(), ' ');
    }
    out += piece;
    i = j;
  }
  return out;
}

}  // namespace dos
