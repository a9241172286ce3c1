// Typed keys made into an answer line, as DOS line input took them.
//
// Each key is echoed by the installer itself at the console's cursor, so
// that nothing typed reaches the terminal except as the screen model draws
// it: a control character as its code page 437 glyph, a tab as blanks to
// the next stop. Backspace (or the terminal's erase key) takes back the
// last character and its echo. The sequences of cursor and function keys
// (CSI and SS3) are dropped, as DOS line input ignored those keys; an
// escape that begins neither is a character of its own. The end-of-file key
// on an empty line is the end of input; after text it is a character. A line holds at most `room`
// characters; keys past that are ignored.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace dos {

class Console;

class LineEditor {
 public:
  enum class Result { kMore, kLine, kEnd };

  LineEditor(Console* console, int erase_key, int eof_key, std::size_t room);

  // Takes one typed byte: kLine when Enter completed the line (line() then
  // ends in '\n'), kEnd for the end of input on an empty line.
  Result take(unsigned char byte);
  const std::string& line() const { return line_; }

 private:
  enum class State { kText, kEscape, kCsi, kSs3 };

  Result take_text(unsigned char byte);
  void erase();
  void mark();
  void echo_pending_utf8();

  struct Mark {
    int column, row;
    unsigned long scrolls;
    std::size_t length;  // of the line before the character
  };

  Console* console_;
  int erase_key_;
  int eof_key_;
  std::size_t room_;
  State state_ = State::kText;
  std::string line_;
  std::vector<Mark> marks_;
  std::size_t utf8_left_ = 0;  // continuation bytes a character still needs
  std::size_t utf8_start_ = 0;
};

}  // namespace dos
