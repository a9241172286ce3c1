/*
 * Builds one input line from single bytes, echoing to the console as it goes. Each byte first
 * passes a small state machine that swallows escape sequences; what is left edits the line. For
 * each character kept, a mark stores the cursor and line length from before it, which is what
 * erasing goes back to.
 */
#include "platform/console/line_editor.h"

#include "platform/console/console.h"
#include "platform/system/utf8.h"

namespace dos {

namespace {
constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kBackspace = 0x08;
constexpr unsigned char kDelete = 0x7F;
}  // namespace

LineEditor::LineEditor(Console* console, int erase_key, int eof_key, std::size_t room)
    : console_(console), erase_key_(erase_key), eof_key_(eof_key), room_(room) {}

LineEditor::Result LineEditor::take(unsigned char byte) {
  switch (state_) {
    case State::kText:
      break;
    case State::kEscape:
      if (byte == '[') {
        state_ = State::kCsi;
        return Result::kMore;
      }
      if (byte == 'O') {
        state_ = State::kSs3;
        return Result::kMore;
      }
      // A lone escape: a character like any other, then this byte.
      state_ = State::kText;
      // Escape followed by 'a' thus gives two characters; after a second escape, the first is text
      // and the second may open a sequence.
      take_text(kEscape);
      break;
    case State::kCsi:
      // Parameters and intermediates, up to the final byte.
      if (byte >= 0x20 && byte <= 0x3F) return Result::kMore;
      state_ = State::kText;
      if (byte >= 0x40 && byte <= 0x7E) return Result::kMore;
      break;  // not a sequence after all: the byte counts
    case State::kSs3:
      state_ = State::kText;
      if (byte >= 0x40 && byte <= 0x7E) return Result::kMore;
      break;
  }
  if (byte == kEscape) {
    state_ = State::kEscape;
    return Result::kMore;
  }
  return take_text(byte);
}

LineEditor::Result LineEditor::take_text(unsigned char byte) {
  if (byte == '\n' || byte == '\r') {
    if (utf8_left_ > 0) echo_pending_utf8();
    line_.push_back('\n');
    console_->echo_char(U'\n');
    return Result::kLine;
  }
  if (byte == kBackspace || byte == kDelete || static_cast<int>(byte) == erase_key_) {
    erase();
    return Result::kMore;
  }
  // On a line with text the end key is no end and is taken as an ordinary character.
  if (static_cast<int>(byte) == eof_key_ && line_.empty()) return Result::kEnd;
  if (byte >= 0x80) {
    // A multibyte character is echoed only once complete: for C3 A9 the first byte sets the mark
    // and leaves one to come, the second brings the echo of both.
    const bool continuation = (byte & 0xC0) == 0x80;
    if (continuation && utf8_left_ > 0) {
      line_.push_back(static_cast<char>(byte));
      if (--utf8_left_ == 0) {
        console_->echo_line(std::string_view(line_).substr(utf8_start_), false);
      }
      return Result::kMore;
    }
    if (utf8_left_ > 0) echo_pending_utf8();
    // Room counts characters, not bytes. The continuation bytes of a refused character end up here
    // too and are dropped with it.
    if (marks_.size() >= room_) return Result::kMore;
    mark();
    utf8_start_ = line_.size();
    line_.push_back(static_cast<char>(byte));
    const std::size_t length = utf8_sequence_length(byte);
    utf8_left_ = length > 1 ? length - 1 : 0;
    if (utf8_left_ == 0) console_->echo_line(std::string_view(line_).substr(utf8_start_), false);
    return Result::kMore;
  }
  if (utf8_left_ > 0) echo_pending_utf8();
  if (marks_.size() >= room_) return Result::kMore;
  mark();
  line_.push_back(static_cast<char>(byte));
  console_->echo_char(byte);
  return Result::kMore;
}

// A character cut short by the next key: echoed as what it is.
void LineEditor::echo_pending_utf8() {
  utf8_left_ = 0;
  console_->echo_line(std::string_view(line_).substr(utf8_start_), false);
}

// Must run before the character is stored and echoed.
void LineEditor::mark() {
  const ScreenModel& screen = console_->screen();
  marks_.push_back(Mark{screen.cursor_column(), screen.cursor_row(), screen.scrolls(), line_.size()});
}

void LineEditor::erase() {
  // A half-typed character goes as a whole, so no continuation bytes are awaited any more.
  utf8_left_ = 0;
  if (marks_.empty()) return;
  const Mark last = marks_.back();
  marks_.pop_back();
  line_.resize(last.length);
  console_->erase_echo(last.column, last.row, last.scrolls);
}

}  // namespace dos
