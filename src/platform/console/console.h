// The DOS text console: conio's screen calls and formatted output.
//
// Output is drawn into the screen model and, when the run has a screen (a
// terminal of at least 80 by 25 whose TERM is not "dumb", no --plain), onto
// the terminal a frame at a time, by explicit cursor addressing in the
// terminal's top-left corner; otherwise the texts appear in the order
// written, as a transcript without control sequences. A frame is sent at
// flush_frame: before every wait, at each step of a display that changes
// in place, and at the end. Texts are code page 437 bytes, as the DOS program
// wrote them; the terminal gets UTF-8.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "platform/console/screen_model.h"

namespace dos {

constexpr int C80 = 3;  // textmode: 80 by 25 colour text
constexpr int _NOCURSOR = 0;
constexpr int _NORMALCURSOR = 2;

// Where the console's output goes besides the model.
class ConsoleSink {
 public:
  virtual ~ConsoleSink() = default;
  // A frame: bring the terminal up to date with the model.
  virtual void present(const ScreenModel& screen) = 0;
  // For a transcript: character `ch` was written at (`column`, `row`).
  virtual void wrote(char32_t ch, int column, int row) = 0;
  // For a transcript: a line end was written.
  virtual void line_break() = 0;
  // For a transcript: the last `cells` cells written are taken back (a
  // typed character erased).
  virtual void erased(int cells) { (void)cells; }
  // For a transcript: the line that stands for the live drawing, and its
  // end (see Console::begin_live_line).
  virtual void live_line(std::string_view utf8) { (void)utf8; }
  virtual void live_line_end() {}
  // The program is ending: give the terminal back its cursor and default
  // attributes, the cursor at the start of the line after the last text.
  virtual void restore() = 0;
  // True for a transcript, which shows every line written, where a screen
  // shows the last 25 rows.
  virtual bool is_transcript() const { return false; }
};

class Console {
 public:
  // A console with no output but its model (tests).
  Console();
  explicit Console(std::unique_ptr<ConsoleSink> sink);

  void textmode(int mode);
  void window(int left, int top, int right, int bottom);
  void textcolor(int colour);
  void textbackground(int colour);
  void clrscr();
  void gotoxy(int x, int y);
  void setcursortype(int shape);
  // Writes code page 437 text at the cursor.
  void write(std::string_view cp437);
  // A line read from a file or pipe (UTF-8, without its line end), and the
  // line end when there was one, shown at the cursor as DOS showed input:
  // a control character as its glyph.
  void echo_line(std::string_view utf8, bool line_end);
  // A typed character echoed at the cursor: a control character as its
  // glyph, a tab as blanks to the next stop, '\n' the line end.
  void echo_char(char32_t ch);
  // Takes back the echo of what was typed since the cursor stood at
  // (`column`, `row`), `scrolls` being screen().scrolls() then: the cells
  // are blanked and the cursor goes back there.
  void erase_echo(int column, int row, unsigned long scrolls);
  // A drawing that changes in place, the progress display: a screen shows
  // it as drawn; a transcript shows, instead of what is drawn until
  // end_live_line, the last text given to live_line (code page 437).
  void begin_live_line();
  void live_line(std::string_view cp437);
  void end_live_line();
  // Sends what changed since the last frame, and everything after a stop
  // or a resize, in one write.
  void flush_frame();
  // A frame now, whatever changed (after a stop or a resize).
  void refresh();
  // The last frame, then the terminal given back its cursor and
  // attributes; idempotent.
  void restore();

  const ScreenModel& screen() const { return screen_; }
  // The output is a transcript (see ConsoleSink::is_transcript).
  bool is_transcript() const { return sink_ && sink_->is_transcript(); }

 private:
  void show();

  void put_echo(char32_t ch);

  ScreenModel screen_;
  std::unique_ptr<ConsoleSink> sink_;
  bool changed_ = false;  // since the last frame
  int mode_ = 0;
  bool live_ = false;  // the transcript is not told what is drawn
};

// The console in force.
Console& console();
void set_console(std::unique_ptr<Console> replacement);

// Brings the terminal up to date with the console in force, in one write.
// Every wait calls it first (a read of keys, a lock, a sleep), and so does
// each step of a display that changes while the program works (the copy's
// progress); the end of the program does.
void flush_frame();

// Waits `ms` milliseconds, the frame flushed first, or less after a stop
// or a resize of the terminal, which draws the console again at once, as a
// read waiting for keys does.
void wait_drawing(int ms);
// Draws the console again when a stop or a resize asks for it, for work
// that writes nothing to the screen for a while (the walk of a tree).
void redraw_if_asked();

// conio's calls on the console in force. Each first runs a break that the
// dialog phase recorded (see brk.h).
void textmode(int mode);
void window(int left, int top, int right, int bottom);
void textcolor(int colour);
void textbackground(int colour);
void clrscr();
void gotoxy(int x, int y);
void _setcursortype(int shape);

// The live line of the console in force (see Console::begin_live_line).
void begin_live_line();
void live_line(std::string_view cp437);
void end_live_line();

// printf's conversions that the installer uses: %s, %c, %d with an optional
// width, %%, and a lone "%" that begins no conversion, written as itself.
using PrintfArg = std::variant<long, const char*, std::string_view>;
std::string format(std::string_view fmt, const PrintfArg* args,
                   std::size_t count);

inline PrintfArg to_printf_arg(int v) { return static_cast<long>(v); }
inline PrintfArg to_printf_arg(long v) { return v; }
inline PrintfArg to_printf_arg(char v) {
  return static_cast<long>(static_cast<unsigned char>(v));
}
inline PrintfArg to_printf_arg(const char* v) { return v; }
inline PrintfArg to_printf_arg(const std::string& v) {
  return std::string_view(v);
}

// Writes code page 437 text at the cursor of the console in force.
void write_console(std::string_view cp437);

template <typename... Args>
void printf(std::string_view fmt, const Args&... args) {
  const PrintfArg list[] = {to_printf_arg(args)..., PrintfArg(0L)};
  write_console(format(fmt, list, sizeof...(Args)));
}

}  // namespace dos
