// The screen: the model drawn in the terminal's top-left corner, a frame
// at a time.
#include "platform/console/frame_encoder.h"
#include "platform/console/job_control.h"
#include "platform/console/sinks.h"
#include "platform/console/terminal.h"

namespace dos {
namespace {

class ScreenSink : public ConsoleSink {
 public:
  ScreenSink(int fd, ScreenStyle style) : fd_(fd), style_(style) {
    measure();
    set_give_back(fd_, "\x1b[0m\x1b[?25h");
  }

  void present(const ScreenModel& screen) override {
    if (take_redraw() != 0) {
      measure();
      shown_ = TerminalPicture{};
    }
    if (too_small_) return;  // drawing waits until the window grows back
    TerminalPicture after;
    const std::string out = encode(shown_, screen, terminal_, &after);
    shown_ = after;
    if (!out.empty()) write_all(fd_, out.data(), out.size());
    update_give_back(screen);
  }

  void wrote(char32_t, int, int) override {}
  void line_break() override {}

  // What the terminal shows is no longer known: everything is drawn at the
  // next present.
  void restore() override {
    write_give_back();
    shown_ = TerminalPicture{};
  }

 private:
  void measure() {
    int columns = kColumns, rows = kRows;
    if (!terminal_size(fd_, &columns, &rows)) columns = kColumns, rows = kRows;
    terminal_ = FrameTerminal{.colour = style_.colour,
                              .erase_in_background = style_.erase_in_background,
                              .columns = columns,
                              .rows = rows};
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

  int fd_;
  ScreenStyle style_;
  FrameTerminal terminal_;
  bool too_small_ = false;
  TerminalPicture shown_;
  int last_text_row_ = -1;
};

}  // namespace

std::unique_ptr<ConsoleSink> make_screen_sink(int fd, ScreenStyle style) {
  return std::make_unique<ScreenSink>(fd, style);
}

}  // namespace dos
