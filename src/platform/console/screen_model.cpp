/*
 * Keeps the grid of cells and turns characters into cell writes and cursor moves inside a text
 * window. A character that fills the window's last column goes on to the next row through the same
 * step as a newline, and that step scrolls when the cursor is already in the bottom row. The
 * cursor is held in absolute coordinates from 1, so one is subtracted to index a cell, while
 * move_to takes positions relative to the window.
 */
#include "platform/console/screen_model.h"

namespace dos {

ScreenModel::ScreenModel() = default;

void ScreenModel::set_window(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kColumns || bottom > kRows ||
      left > right || top > bottom) {
    return;
  }
  left_ = left;
  top_ = top;
  right_ = right;
  bottom_ = bottom;
  x_ = left_;
  y_ = top_;
}

// Values are masked, not rejected: a background of 9 becomes 1.
void ScreenModel::set_colours(int fg, int bg) {
  fg_ = fg & 0x0F;
  bg_ = bg & 0x07;
}

void ScreenModel::clear_window() {
  for (int row = top_; row <= bottom_; ++row) {
    for (int column = left_; column <= right_; ++column) {
      cells_[row - 1][column - 1] =
          Cell{U' ', static_cast<std::uint8_t>(fg_),
               static_cast<std::uint8_t>(bg_)};
    }
  }
  x_ = left_;
  y_ = top_;
}

void ScreenModel::move_to(int x, int y) {
  // In a window from column 11 to 20, x may be 1 to 10, and x = 3 lands on column 13.
  if (x < 1 || y < 1 || x > right_ - left_ + 1 || y > bottom_ - top_ + 1) return;
  x_ = left_ + x - 1;
  y_ = top_ + y - 1;
}

void ScreenModel::scroll_window() {
  ++scrolls_;
  // Since row counts from 1, cells_[row] is the row below. Going from the top down reads each row
  // before it is overwritten. A window of one row skips this loop and is only blanked.
  for (int row = top_; row < bottom_; ++row) {
    for (int column = left_; column <= right_; ++column) {
      cells_[row - 1][column - 1] = cells_[row][column - 1];
    }
  }
  for (int column = left_; column <= right_; ++column) {
    cells_[bottom_ - 1][column - 1] =
        Cell{U' ', static_cast<std::uint8_t>(fg_),
             static_cast<std::uint8_t>(bg_)};
  }
}

void ScreenModel::advance_row() {
  x_ = left_;
  if (y_ < bottom_) {
    ++y_;
  } else {
    scroll_window();
  }
}

void ScreenModel::line_end() { advance_row(); }

void ScreenModel::erase_back_to(int column, int row) {
  if (column < left_ || column > right_ || row < top_ || row > bottom_) return;
  if (row > y_ || (row == y_ && column > x_)) return;
  const Cell blank{U' ', static_cast<std::uint8_t>(fg_), static_cast<std::uint8_t>(bg_)};
  int c = column, r = row;
  // The cursor's own cell is left as it is. On the full screen, going back from (2, 4) to (79, 3)
  // blanks columns 79 and 80 of row 3 and column 1 of row 4.
  while (r < y_ || (r == y_ && c < x_)) {
    cells_[r - 1][c - 1] = blank;
    if (++c > right_) {
      c = left_;
      ++r;
    }
  }
  x_ = column;
  y_ = row;
}

int ScreenModel::last_text_row() const {
  for (int row = kRows; row >= 1; --row) {
    for (int column = 1; column <= kColumns; ++column) {
      if (cells_[row - 1][column - 1].ch != U' ') return row;
    }
  }
  return 0;
}

void ScreenModel::put(char32_t ch) {
  switch (ch) {
    case U'\n':
      advance_row();
      return;
    case U'\r':
      x_ = left_;
      return;
    case U'\b':
      // Stops at the window's left edge without going up a row, and erases nothing.
      if (x_ > left_) --x_;
      return;
    case U'\t':
      // Blanks up to the next stop of every 8 columns, or to the start of
      // the next row in a window that holds no stop.
      do {
        // At least one blank is written, so a tab on a stop moves to the next one, from column 9
        // to 17. Stops are counted from the screen's column 1, not the window's.
        put(U' ');
      } while ((x_ - 1) % 8 != 0 && x_ != left_);
      return;
    case U'\a':
      return;
    default:
      break;
  }
  cells_[y_ - 1][x_ - 1] = Cell{ch, static_cast<std::uint8_t>(fg_),
                                static_cast<std::uint8_t>(bg_)};
  if (x_ < right_) {
    ++x_;
  } else {
    advance_row();
  }
}

const Cell& ScreenModel::at(int column, int row) const {
  return cells_[row - 1][column - 1];
}

std::string ScreenModel::row_text(int row) const {
  std::string text;
  for (int column = 1; column <= kColumns; ++column) {
    append_utf8(&text, at(column, row).ch);
  }
  return text;
}

void append_utf8(std::string* out, char32_t ch) {
  // Surrogates and values past the last code point have no UTF-8 form, so they become the
  // replacement character.
  if (ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) ch = 0xFFFD;
  if (ch < 0x80) {
    out->push_back(static_cast<char>(ch));
  } else if (ch < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (ch >> 6)));
    out->push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else if (ch < 0x10000) {
    // U+2550 gives E2 95 90: the top 4 bits, then 6, then 6.
    out->push_back(static_cast<char>(0xE0 | (ch >> 12)));
    out->push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (ch >> 18)));
    out->push_back(static_cast<char>(0x80 | ((ch >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  }
}

}  // namespace dos
