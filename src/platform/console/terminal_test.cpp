/*
 * Checks the small decisions about screen, colour and NO_COLOR, then whole sinks, by letting a
 * console write into a pipe. The bytes taken from the pipe are fed to a terminal emulator, whose
 * cells and cursor are then checked, or are compared as text. A test must flush the frame or
 * restore the console before it takes the bytes, because the capture returns only what is already
 * in the pipe.
 */
#include "platform/console/sinks.h"
#include "platform/console/terminal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/vterm_screen.h"

namespace dos {
namespace {

TEST(TerminalTest, ScreenOrTranscript) {
  struct Case {
    bool tty;
    const char* term;
    bool screen;
  };
  // An unset TERM still counts as a screen when the output is a terminal.
  for (const Case c : {Case{true, "xterm", true}, {true, nullptr, true},
                       {true, "dumb", false}, {false, "xterm", false},
                       {false, nullptr, false}}) {
    EXPECT_EQ(is_screen(c.tty, c.term), c.screen)
        << c.tty << " " << (c.term ? c.term : "(unset)");
  }
}

TEST(TerminalTest, DosColoursAsSgr) {
  struct Case {
    int fg, bg;
    const char* sgr;
  };
  // DOS and SGR swap blue and red, so DOS 1 is 34 and DOS 4 is 31. Bright colours add 60: 14 is 8
  // + 6, and 6 with its outer bits swapped is 3, which gives 93.
  for (const Case c : {Case{14, 1, "93;44"}, {7, 0, "37;40"}, {1, 4, "34;41"},
                       {4, 1, "31;44"}, {3, 6, "36;43"}, {15, 7, "97;47"},
                       {9, 2, "94;42"}, {0, 0, "30;40"}}) {
    EXPECT_EQ(sgr_colours(c.fg, c.bg), c.sgr) << c.fg << "/" << c.bg;
  }
}

// Collects what a sink writes to a pipe.
class PipeCapture {
 public:
  PipeCapture() { EXPECT_EQ(pipe(fds_), 0); }
  ~PipeCapture() {
    close(fds_[0]);
    close(fds_[1]);
  }
  int fd() const { return fds_[1]; }
  // Takes what is waiting and returns. The write end stays open in this object, so a plain read of
  // an empty pipe would block instead of reporting the end. Output is read only after it was
  // written, so it has to fit in the pipe's buffer.
  std::string take() {
    std::string out;
    char buf[65536];
    for (;;) {
      // Set up anew on each pass, as select overwrites the set and may change the timeout. Zero
      // makes it ask without waiting.
      struct timeval tv = {0, 0};
      fd_set set;
      FD_ZERO(&set);
      FD_SET(fds_[0], &set);
      if (select(fds_[0] + 1, &set, nullptr, nullptr, &tv) <= 0) break;
      const ssize_t n = read(fds_[0], buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

 private:
  int fds_[2];
};

TEST(TerminalTest, ScreenSinkDrawsTheModelInTheTopLeftCorner) {
  // Declared before the console and so destroyed after it, which keeps the descriptor open for as
  // long as the sink may write.
  PipeCapture pipe;
  Console console(make_screen_sink(pipe.fd()));
  // Wider than the model's 80 columns, so that anything drawn to the right of them would be seen.
  VtermScreen terminal(100, 25);  // what a terminal shows of the output
  terminal.feed("\x1b[2J");
  console.textmode(C80);
  console.textcolor(14);
  console.textbackground(1);
  console.clrscr();
  console.gotoxy(78, 25);
  // The three characters take columns 78 to 80 of row 25, and the wrap after the third moves them
  // up to row 24.
  console.write("\xC9\xCD\xBB");  // wraps at column 80 and scrolls
  console.gotoxy(5, 6);
  console.setcursortype(_NOCURSOR);
  console.write("");
  console.flush_frame();
  terminal.feed(pipe.take());

  const ScreenModel& model = console.screen();
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const VTermScreenCell c = terminal.cell(column, row);
      const Cell& m = model.at(column, row);
      // The emulator gives 0 for a cell that holds no character, which counts as a blank here.
      ASSERT_EQ(static_cast<char32_t>(c.chars[0] ? c.chars[0] : U' '), m.ch)
          << column << "," << row;
      ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&c.fg));
      // Palette numbers follow the SGR order: DOS 14 is 8 + 3 = 11, and DOS background 1 is 4.
      ASSERT_EQ(c.fg.indexed.idx, 11) << column << "," << row;
      ASSERT_EQ(c.bg.indexed.idx, 4) << column << "," << row;
    }
  }
  EXPECT_EQ(model.at(80, 24).ch, U'\u2557') << "scrolled up from row 25";
  // The emulator counts from 0, so (5, 6) is column 4, row 5.
  EXPECT_EQ(terminal.cursor().col, 4);
  EXPECT_EQ(terminal.cursor().row, 5);
  EXPECT_EQ(terminal.cell(81, 1).chars[0], 0u) << "nothing right of column 80";
}

// Echoed input is drawn as the model holds it, a control byte as its
// glyph; at the end the cursor goes to the start of the line after the
// last text, shown, in the default attributes.
TEST(TerminalTest, ScreenSinkEchoesAndGivesTheTerminalBack) {
  PipeCapture pipe;
  Console console(make_screen_sink(pipe.fd()));
  VtermScreen terminal(100, 25);  // what a terminal shows of the output
  console.textmode(C80);
  console.textcolor(14);
  console.textbackground(1);
  console.clrscr();
  console.gotoxy(1, 3);
  console.write("Prompt ");
  // The prompt fills columns 1 to 7, so the echo starts in column 8; its line end puts the next
  // text in row 4.
  console.echo_line("C\x1b", true);
  console.write("next");
  console.setcursortype(_NOCURSOR);
  console.restore();
  const std::string out = pipe.take();
  terminal.feed(out);
  EXPECT_EQ(terminal.cell(8, 3).chars[0], U'C');
  EXPECT_EQ(terminal.cell(9, 3).chars[0], U'\u2190') << "ESC as its glyph";
  EXPECT_EQ(terminal.cell(1, 4).chars[0], U'n');
  EXPECT_EQ(terminal.cursor().col, 0);
  EXPECT_EQ(terminal.cursor().row, 4);
  // Row 4 holds the last text, so the cursor goes to its start and the line end takes it to row 5.
  EXPECT_TRUE(out.ends_with("\x1b[0m\x1b[?25h\x1b[4;1H\r\n")) << out;
}

// NO_COLOR: the same screen, no colour selected.
TEST(TerminalTest, ScreenSinkWithoutColour) {
  PipeCapture pipe;
  Console console(make_screen_sink(pipe.fd(), ScreenStyle{.colour = false}));
  console.textmode(C80);
  console.textcolor(14);
  console.textbackground(1);
  console.clrscr();
  console.write("text");
  console.flush_frame();
  const std::string out = pipe.take();
  EXPECT_EQ(out.find("93;44"), std::string::npos) << out;
  // Catches a background parameter that follows another one. A cursor move to a column beginning
  // with 4 would match too, so keep that in mind when changing the text.
  EXPECT_EQ(out.find(";4"), std::string::npos) << out;
  EXPECT_NE(out.find("text"), std::string::npos);
  EXPECT_TRUE(no_colour("1"));
  EXPECT_FALSE(no_colour(""));
  EXPECT_FALSE(no_colour(nullptr));
}

TEST(TerminalTest, TranscriptHasTextsAndRowBreaksOnly) {
  PipeCapture pipe;
  Console console(make_transcript_sink(pipe.fd()));
  console.textmode(C80);
  console.clrscr();
  console.gotoxy(1, 1);
  console.write(std::string(80, '\xCD'));
  console.write("ab\ncd");
  console.gotoxy(30, 10);
  console.write("\xDBx");
  console.gotoxy(40, 10);
  console.write("y");
  console.echo_line("yes", true);
  console.restore();
  const std::string out = pipe.take();
  std::string expected;
  for (int i = 0; i < 80; ++i) expected += "\u2550";
  // The full row of 80 brings one break by itself, and the move to row 10 brings the one after
  // "cd". The move from column 32 to 40 in the same row comes out as a single blank.
  expected += "\nab\ncd\n\u2588x yyes\n";
  EXPECT_EQ(out, expected);
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace dos
