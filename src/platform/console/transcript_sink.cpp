// The plain transcript: the texts in the order written, no control
// sequences, each answer once, the progress display one line.
#include "platform/console/job_control.h"
#include "platform/console/sinks.h"
#include "platform/console/terminal.h"

namespace dos {
namespace {

class TranscriptSink : public ConsoleSink {
 public:
  TranscriptSink(int fd, bool terminal) : fd_(fd), terminal_(terminal) {}

  void present(const ScreenModel&) override {
    // After a stop the shell has had the terminal: what stands on the
    // unfinished line (a prompt and what was typed at it) is shown again.
    if ((take_redraw() & kContinued) != 0 && terminal_ && !line_.empty()) {
      pending_ = "\r\n" + line_ + pending_;
    }
    flush();
  }

  void wrote(char32_t ch, int column, int row) override {
    if (row != row_ && in_line_) {
      add("\n");
    } else if (in_line_ && column > column_) {
      add(" ");  // texts placed apart on one row stay apart
    }
    std::string utf8;
    append_utf8(&utf8, ch);
    add(utf8);
    in_line_ = true;
    row_ = row;
    column_ = column + 1;
  }

  void line_break() override {
    add("\n");
    in_line_ = false;
  }

  // What was typed shows at once, also through a pipe to a terminal (tee);
  // an erased character is taken back there as on the terminal.
  void erased(int cells) override {
    for (int i = 0; i < cells; ++i) {
      pending_ += "\b \b";
      pop_character(&line_);
      --column_;
    }
  }

  void live_line(std::string_view utf8) override {
    if (in_line_) line_break();
    live_ = std::string(utf8);
    if (terminal_) {
      // Over the line before it, blanks where it was longer.
      std::string out = "\r" + live_;
      if (shown_live_ > live_.size()) out.append(shown_live_ - live_.size(), ' ');
      shown_live_ = live_.size();
      pending_ += out;
    }
  }

  void live_line_end() override {
    if (!terminal_) pending_ += live_;
    if (terminal_ || !live_.empty()) pending_ += "\n";
    live_.clear();
    shown_live_ = 0;
    line_.clear();
    in_line_ = false;
  }

  bool is_transcript() const override { return true; }

  void restore() override {
    if (in_line_) line_break();
    flush();
  }

 private:
  // Appends to what is to be written and to the unfinished line.
  void add(std::string_view text) {
    pending_ += text;
    if (text == "\n") {
      line_.clear();
    } else {
      line_ += text;
    }
  }

  static void pop_character(std::string* s) {
    while (!s->empty() && (static_cast<unsigned char>(s->back()) & 0xC0) == 0x80) s->pop_back();
    if (!s->empty()) s->pop_back();
  }

  void flush() {
    write_all(fd_, pending_.data(), pending_.size());
    pending_.clear();
    if (terminal_) set_give_back(fd_, in_line_ ? "\r\n" : "");
  }

  int fd_;
  bool terminal_;
  std::string pending_;
  std::string line_;  // the unfinished line as written
  std::string live_;
  std::size_t shown_live_ = 0;
  bool in_line_ = false;
  int row_ = 0;
  int column_ = 0;  // where the next character would land
};

}  // namespace

std::unique_ptr<ConsoleSink> make_transcript_sink(int fd, bool terminal) {
  return std::make_unique<TranscriptSink>(fd, terminal);
}

}  // namespace dos
