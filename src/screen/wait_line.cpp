#include "screen/wait_line.h"

#include "platform/console/console.h"

namespace setupkit {
namespace {

// The lowest row that holds no text now, so the line covers nothing.
int free_row() {
  const dos::ScreenModel& screen = dos::console().screen();
  for (int row = dos::kRows; row >= 1; --row) {
    const std::string text = screen.row_text(row);
    if (text.find_first_not_of(' ') == std::string::npos) return row;
  }
  return dos::kRows;
}

void show_at(int column, int row, const std::string& text) {
  dos::gotoxy(column, row);
  dos::printf("%s", text);
}

}  // namespace

WaitLine::WaitLine(std::string_view text)
    : column_(static_cast<int>(dos::kColumns - text.size()) / 2 + 1),
      row_(free_row()),
      size_(text.size()),
      cursor_column_(dos::console().screen().cursor_column()),
      cursor_row_(dos::console().screen().cursor_row()) {
  show_at(column_, row_, std::string(text));
}

// The cursor goes back where it stood, so that what is written next comes
// where it would have come without the line.
WaitLine::~WaitLine() {
  show_at(column_, row_, std::string(size_, ' '));
  dos::gotoxy(cursor_column_, cursor_row_);
}

}  // namespace setupkit
