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
      size_(text.size()) {
  show_at(column_, row_, std::string(text));
}

WaitLine::~WaitLine() { show_at(column_, row_, std::string(size_, ' ')); }

}  // namespace setupkit
