#include "platform/console/frame_encoder.h"

#include <optional>
#include <utility>

namespace dos {

int sgr_foreground(int colour) {
  // DOS colour bits are blue 1, green 2, red 4; ANSI's red 1, green 2, blue 4.
  const int n = colour & 0x0F;
  const int a = ((n & 1) << 2) | (n & 2) | ((n & 4) >> 2);
  return n < 8 ? 30 + a : 90 + a;
}

int sgr_background(int colour) { return 40 + sgr_foreground(colour & 0x07) - 30; }

bool looks_the_same(const Cell& shown, const Cell& wanted, bool colour) {
  if (shown.ch != wanted.ch) return false;
  if (!colour) return true;
  return shown.bg == wanted.bg && (wanted.ch == U' ' || shown.fg == wanted.fg);
}

namespace {

// What is written for a character: a control character, which the
// terminal would obey, shows as the replacement character.
char32_t written_as(char32_t ch) {
  if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0)) return U'\uFFFD';
  return ch;
}

// Characters that certainly take one cell: after any other the cursor's
// place is not known.
bool narrow(char32_t ch) {
  if (ch >= 0x20 && ch < 0x7F) return true;
  if (ch >= 0xA0 && ch < 0x300) return true;
  if (ch >= 0x370 && ch < 0x530) return true;   // Greek, Cyrillic
  if (ch >= 0x2010 && ch < 0x2028) return true;  // punctuation
  if (ch >= 0x2030 && ch < 0x205F) return true;
  if (ch >= 0x2070 && ch < 0x20C0) return true;  // super- and subscripts, currency
  if (ch >= 0x2190 && ch < 0x2300) return true;  // arrows, operators
  if (ch >= 0x2302 && ch < 0x231A) return true;
  if (ch >= 0x2320 && ch < 0x2322) return true;
  if (ch >= 0x2500 && ch < 0x25FD) return true;  // box drawing, blocks, shapes
  switch (ch) {
    case 0x263A: case 0x263B: case 0x263C: case 0x2640: case 0x2642:
    case 0x2660: case 0x2663: case 0x2665: case 0x2666: case 0x266A:
    case 0x266B: case 0xFFFD:
      return true;
    default:
      return false;
  }
}

std::string csi(int n, char final, int omitted = 1) {
  std::string s = "\x1b[";
  if (n != omitted) s += std::to_string(n);
  s.push_back(final);
  return s;
}

const std::string& shorter(const std::string& a, const std::string& b) {
  return b.size() < a.size() ? b : a;
}

// One way of drawing a frame, built step by step on a copy of the picture.
class Drawing {
 public:
  Drawing(const TerminalPicture& shown, const ScreenModel& wanted,
          const FrameTerminal& terminal)
      : pic_(shown), wanted_(wanted), t_(terminal) {}

  // The terminal's default attributes and an empty screen.
  void reset() {
    out_ += "\x1b[0m";
    pic_.fg = pic_.bg = kDefaultColour;
    clear_screen();
  }

  // The whole screen cleared in the pen of `blank`.
  void clear_in(const Cell& blank) {
    if (!pic_.known) {
      out_ += "\x1b[0m";
      pic_.fg = pic_.bg = -1;
    }
    pen_for(blank, false);
    clear_screen();
  }

  void hide_cursor() {
    if (wanted_.cursor_visible() || pic_.cursor_visible == 0) return;
    out_ += "\x1b[?25l";
    pic_.cursor_visible = 0;
    hidden_at_ = out_.size();
  }

  void cells() {
    for (int r = 1; r <= kRows; ++r) {
      int c = 1;
      while (c <= kColumns) {
        const Cell& w = wanted(c, r);
        if (looks_the_same(shown(c, r), w, t_.colour)) {
          ++c;
        } else if (w.ch == U' ' && may_erase()) {
          c = blank_run(c, r);
        } else {
          move(c, r);
          pen_for(w, w.ch != U' ');
          put(c, r, w.ch);
          ++c;
        }
      }
    }
  }

  // The cursor where the model has it. A hidden one is moved only when
  // the frame drew something, so that it stands where a drawing ends, as
  // the model's does.
  void cursor() {
    if (!wanted_.cursor_visible()) {
      if (out_.size() > hidden_at_) move(wanted_.cursor_column(), wanted_.cursor_row());
      return;
    }
    move(wanted_.cursor_column(), wanted_.cursor_row());
    if (pic_.cursor_visible != 1) out_ += "\x1b[?25h";
    pic_.cursor_visible = 1;
  }

  const std::string& bytes() const { return out_; }
  const TerminalPicture& picture() const { return pic_; }

 private:
  const Cell& wanted(int c, int r) const { return wanted_.at(c, r); }
  const Cell& shown(int c, int r) const { return pic_.cells[r - 1][c - 1]; }
  Cell& shown(int c, int r) { return pic_.cells[r - 1][c - 1]; }

  bool default_pen() const { return pic_.fg == kDefaultColour && pic_.bg == kDefaultColour; }

  bool may_erase() const { return !t_.colour || t_.erase_in_background; }
  // Erasing to the end of a row, or of the screen, must stay on the 80 by
  // 25 screen: what a larger terminal shows beyond it is not the frame's.
  bool may_erase_to_row_end() const { return t_.columns == kColumns; }
  bool may_erase_to_screen_end() const { return t_.columns == kColumns && t_.rows == kRows; }

  bool blank_in(const Cell& cell, std::uint8_t bg) const {
    return cell.ch == U' ' && (!t_.colour || cell.bg == bg);
  }

  void clear_screen() {
    out_ += "\x1b[2J";
    fill(1, 1, kColumns, kRows);
    pic_.known = true;
  }

  // Cells from (c, r) on in reading order, up to (last_c, last_r), as
  // erasing leaves them.
  void fill(int c, int r, int last_c, int last_r) {
    const Cell blank{U' ', static_cast<std::uint8_t>(pic_.fg),
                     static_cast<std::uint8_t>(pic_.bg)};
    for (; r <= last_r; ++r, c = 1) {
      for (int k = c; k <= (r == last_r ? last_c : kColumns); ++k) shown(k, r) = blank;
    }
  }

  // The SGR that selects what `cell` needs: its colours for a character,
  // its background for a blank (its foreground too when that is to change).
  std::string pen_bytes(const Cell& cell, bool glyph) const {
    if (!t_.colour) return "";
    const bool fg_ok = pic_.fg == cell.fg;
    const bool bg_ok = pic_.bg == cell.bg;
    if (bg_ok && (fg_ok || !glyph)) return "";
    if (fg_ok) return "\x1b[" + std::to_string(sgr_background(cell.bg)) + "m";
    if (bg_ok) return "\x1b[" + std::to_string(sgr_foreground(cell.fg)) + "m";
    return "\x1b[" + std::to_string(sgr_foreground(cell.fg)) + ";" +
           std::to_string(sgr_background(cell.bg)) + "m";
  }

  // Whatever it selects, the pen then has both of the cell's colours.
  void pen_for(const Cell& cell, bool glyph) {
    if (!t_.colour) {
      // Without colour the pen is the terminal's default, whatever set it.
      if (default_pen()) return;
      out_ += "\x1b[0m";
      pic_.fg = pic_.bg = kDefaultColour;
      return;
    }
    const std::string bytes = pen_bytes(cell, glyph);
    if (bytes.empty()) return;
    out_ += bytes;
    pic_.fg = cell.fg;
    pic_.bg = cell.bg;
  }

  // Writes `ch` at (c, r), where the cursor stands, in the pen.
  void put(int c, int r, char32_t ch) {
    const char32_t out = written_as(ch);
    append_utf8(&out_, out);
    shown(c, r) = Cell{ch, static_cast<std::uint8_t>(pic_.fg),
                       static_cast<std::uint8_t>(pic_.bg)};
    if (!narrow(out)) {
      pic_.column = pic_.row = 0;
    } else {
      // After column 80 the terminal's place is its own (a pending wrap).
      pic_.column = c < kColumns ? c + 1 : 0;
    }
  }

  // A run of wanted blanks from the changed cell (c, r): written as
  // blanks, or erased (to its end, the row's end or the screen's end),
  // whichever is shorter. Returns the column after it.
  int blank_run(int c, int r) {
    const std::uint8_t bg = wanted(c, r).bg;
    int end = c;
    while (end < kColumns && blank_in(wanted(end + 1, r), bg)) ++end;
    int last = c;
    for (int k = c; k <= end; ++k) {
      if (!looks_the_same(shown(k, r), wanted(k, r), t_.colour)) last = k;
    }
    const int n = last - c + 1;
    move(c, r);
    pen_for(wanted(c, r), false);
    if (end == kColumns && may_erase_to_screen_end() && rest_blank_and_changed(r, bg)) {
      out_ += "\x1b[J";
      fill(c, r, kColumns, kRows);
      return kColumns + 1;
    }
    if (end == kColumns && may_erase_to_row_end() && n > 3) {
      out_ += "\x1b[K";
      fill(c, r, kColumns, r);
      return kColumns + 1;
    }
    const std::string erase = csi(n, 'X');
    // An erase leaves the cursor where it was: the next change costs a
    // move of a few bytes more.
    if (n > static_cast<int>(erase.size()) + 3) {
      out_ += erase;
      fill(c, r, last, r);
      return last + 1;
    }
    for (int k = c; k <= last; ++k) put(k, r, U' ');
    return last + 1;
  }

  // Every wanted cell of the rows below `r` is blank in `bg`, and one of
  // them is still to change.
  bool rest_blank_and_changed(int r, std::uint8_t bg) const {
    bool changed = false;
    for (int row = r + 1; row <= kRows; ++row) {
      for (int k = 1; k <= kColumns; ++k) {
        if (!blank_in(wanted(k, row), bg)) return false;
        if (!looks_the_same(pic_.cells[row - 1][k - 1], wanted(k, row), t_.colour)) {
          changed = true;
        }
      }
    }
    return changed;
  }

  // The cells from `from` to `to` of row r written again as they stand, in
  // the pen: possible when each takes one cell and has the pen's colours.
  std::optional<std::string> rewrite(int from, int to, int r) const {
    std::string s;
    for (int k = from; k <= to; ++k) {
      const Cell& cell = pic_.cells[r - 1][k - 1];
      const char32_t out = written_as(cell.ch);
      if (!narrow(out)) return std::nullopt;
      if (t_.colour ? cell.fg != pic_.fg || cell.bg != pic_.bg : !default_pen()) {
        return std::nullopt;
      }
      append_utf8(&s, out);
    }
    return s;
  }

  std::string forward(int from, int to, int r) const {
    if (from == to) return "";
    std::string best = csi(to - from, 'C');
    if (static_cast<std::size_t>(to - from) < best.size() * 4) {
      const std::optional<std::string> again = rewrite(from, to - 1, r);
      if (again && again->size() < best.size()) best = *again;
    }
    return best;
  }

  // To column c of row r, the cursor already on that row.
  std::string horizontal(int column, int c, int r) const {
    std::string best = csi(c, 'G');
    best = shorter(best, "\r" + forward(1, c, r));
    if (column > 0) {
      if (c >= column) {
        best = shorter(best, forward(column, c, r));
      } else {
        best = shorter(best, csi(column - c, 'D'));
        if (column - c <= 3) best = shorter(best, std::string(column - c, '\b'));
      }
    }
    return best;
  }

  std::string move_bytes(int c, int r) const {
    if (pic_.column == c && pic_.row == r) return "";
    std::string best = "\x1b[";
    if (r != 1) best += std::to_string(r);
    if (c != 1) best += ";" + std::to_string(c);
    best += "H";
    if (pic_.row > 0) {
      std::string vertical;
      const int column = pic_.column;
      if (r != pic_.row) {
        vertical = r > pic_.row ? csi(r - pic_.row, 'B') : csi(pic_.row - r, 'A');
        vertical = shorter(vertical, csi(r, 'd'));
      }
      best = shorter(best, vertical + horizontal(column, c, r));
    }
    return best;
  }

  void move(int c, int r) {
    out_ += move_bytes(c, r);
    pic_.column = c;
    pic_.row = r;
  }

  std::string out_;
  std::size_t hidden_at_ = 0;  // the bytes up to the cursor's hiding
  TerminalPicture pic_;
  const ScreenModel& wanted_;
  const FrameTerminal& t_;
};

// The colours of most of the wanted blanks, to clear the screen in.
std::optional<Cell> most_blanks(const ScreenModel& wanted) {
  int count[16][8] = {};
  int best = 0;
  Cell pick;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      const Cell& cell = wanted.at(c, r);
      if (cell.ch != U' ') continue;
      const int n = ++count[cell.fg & 0x0F][cell.bg & 0x07];
      if (n > best) {
        best = n;
        pick = cell;
      }
    }
  }
  if (best == 0) return std::nullopt;
  return pick;
}

}  // namespace

std::string encode(const TerminalPicture& shown, const ScreenModel& wanted,
                   const FrameTerminal& terminal, TerminalPicture* after) {
  const auto finish = [](Drawing& d) {
    d.cells();
    d.cursor();
  };
  Drawing plain(shown, wanted, terminal);
  plain.hide_cursor();
  if (!shown.known) plain.reset();
  finish(plain);
  Drawing* best = &plain;

  // Cleared in the colours of most blanks first, where erased cells take
  // the pen's background and the screen is no larger than the model.
  const bool may_clear = terminal.colour && terminal.erase_in_background &&
                         terminal.columns == kColumns && terminal.rows == kRows;
  const std::optional<Cell> blank = most_blanks(wanted);
  Drawing cleared(shown, wanted, terminal);
  if (may_clear && blank) {
    cleared.hide_cursor();
    cleared.clear_in(*blank);
    finish(cleared);
    if (cleared.bytes().size() < best->bytes().size()) best = &cleared;
  }
  *after = best->picture();
  return best->bytes();
}

}  // namespace dos
