// The 80 by 25 text screen: every cell's character and colours, the cursor
// and its shape, and the text window that output goes to.
//
// Writing follows the DOS console: a character written in the window's
// last column leaves the cursor in the first column of the next row, "\n"
// goes to the first column of the next row (a carriage return and a line
// feed), "\t" to the next stop of every 8 columns, and from the window's
// last row the window scrolls up one row instead. Positions are (column,
// row) from (1, 1) at the top left of the screen.
#pragma once

#include <cstdint>
#include <string>

namespace dos {

constexpr int kColumns = 80;
constexpr int kRows = 25;

struct Cell {
  char32_t ch = U' ';
  std::uint8_t fg = 7;  // DOS colour 0 to 15
  std::uint8_t bg = 0;  // DOS colour 0 to 7
  bool operator==(const Cell&) const = default;
};

class ScreenModel {
 public:
  ScreenModel();

  // Window in screen coordinates; an invalid one is ignored. The cursor
  // goes to its top-left corner.
  void set_window(int left, int top, int right, int bottom);
  void set_colours(int fg, int bg);
  // Blanks in the current colours over the window; cursor to its corner.
  void clear_window();
  // Window-relative position; outside the window the cursor stays.
  void move_to(int x, int y);

  // One character at the cursor; \n, \r, \t and \b act as on DOS. Other
  // characters take a cell each.
  void put(char32_t ch);
  // The line end of an echoed line: column 1 of the next row.
  void line_end();
  // Blanks the cells from (`column`, `row`) up to the cursor, in reading
  // order, and puts the cursor there; a position outside the window, or
  // after the cursor, is left alone.
  void erase_back_to(int column, int row);
  // How many times the window has scrolled so far.
  unsigned long scrolls() const { return scrolls_; }
  // The last row holding anything but blanks; 0 when there is none.
  int last_text_row() const;

  const Cell& at(int column, int row) const;
  int cursor_column() const { return x_; }
  int cursor_row() const { return y_; }
  bool cursor_visible() const { return cursor_visible_; }
  void set_cursor_visible(bool visible) { cursor_visible_ = visible; }
  int fg() const { return fg_; }
  int bg() const { return bg_; }

  // Row `row` as UTF-8 text, 80 characters, trailing blanks kept.
  std::string row_text(int row) const;

  bool operator==(const ScreenModel&) const = default;

 private:
  void advance_row();
  void scroll_window();

  Cell cells_[kRows][kColumns];
  int left_ = 1, top_ = 1, right_ = kColumns, bottom_ = kRows;
  int x_ = 1, y_ = 1;  // absolute
  int fg_ = 7, bg_ = 0;
  bool cursor_visible_ = true;
  unsigned long scrolls_ = 0;
};

// Code page 437 byte to Unicode, as a DOS screen shows it: the box drawing,
// shade, block and triangle characters at their Unicode code points, control
// bytes as their glyphs.
char32_t cp437_to_unicode(unsigned char byte);

// UTF-8 of one code point.
void append_utf8(std::string* out, char32_t ch);

}  // namespace dos
