// A line that says the run waits for something another program holds.
#pragma once

#include <string>
#include <string_view>

namespace setupkit {

// Shows `text` centred on the lowest row that holds no text, in the
// current colours, so that it covers nothing; blanks exactly those cells
// when it goes, and puts the cursor back where it stood.
class WaitLine {
 public:
  explicit WaitLine(std::string_view text);
  ~WaitLine();
  WaitLine(const WaitLine&) = delete;
  WaitLine& operator=(const WaitLine&) = delete;

 private:
  int column_;
  int row_;
  std::string::size_type size_;
  int cursor_column_;
  int cursor_row_;
};

}  // namespace setupkit
