// The bytes that a run sent to its terminal, per phase, next to the fewest
// bytes that would have shown the same screens.
//
// Reads the log of bench/write_log.c (every write to standard output, one
// record each), replays each write through libvterm (80 by 25, as the
// tests' terminal), and splits the run into phases by what the screen
// shows: the dialog from the start, the terms page from the first screen
// without the dialog's prompt, the copy from the first that shows
// "Copying File:", the completion from the first after it without that.
// The bound is the sum, over the screens one after another, of the
// cheapest drawing of each from the one before in reading order with
// ECMA-48's moves (absolute, relative, a carriage return, or the
// unchanged cells written again where that is shorter), colour changes
// only where needed, and blanks erased in the background colour where
// that is shorter; the first screen is drawn on a cleared terminal.
//
//   screen_bytes LOG
//
// prints one line per phase: name, bytes, writes, bound; then the writes
// until the first screen showed its prompt.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "support/vterm_screen.h"

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;

struct Cell {
  std::uint32_t ch = ' ';
  int fg = -1, bg = -1;  // palette index, -1 the default
  int width = 1;         // bytes of its UTF-8
};

struct Screen {
  Cell cells[kRows][kColumns];
  int column = 1, row = 1;
  bool visible = true;
  int fg = -1, bg = -1;
  std::string text(int r) const {
    std::string s;
    for (int c = 0; c < kColumns; ++c) {
      const std::uint32_t ch = cells[r][c].ch;
      s.push_back(ch < 0x80 ? static_cast<char>(ch) : '?');
    }
    return s;
  }
  bool shows(const std::string& what) const {
    for (int r = 0; r < kRows; ++r) {
      if (text(r).find(what) != std::string::npos) return true;
    }
    return false;
  }
};

int utf8_length(std::uint32_t ch) { return ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4; }
int digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

int colour_index(const VTermColor& c) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  return -2;
}

// Each write fed to the terminal, and the screen it leaves.
class Replay {
 public:
  Screen feed(const std::string& bytes) {
    term_.feed(bytes);
    Screen s;
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kColumns; ++c) {
        const VTermScreenCell cell = term_.cell(c + 1, r + 1);
        Cell& out = s.cells[r][c];
        out.ch = cell.chars[0] == 0 ? ' ' : cell.chars[0];
        out.fg = colour_index(cell.fg);
        out.bg = colour_index(cell.bg);
        out.width = utf8_length(out.ch);
      }
    }
    const VTermPos pos = term_.cursor();
    s.column = pos.col + 1;
    s.row = pos.row + 1;
    s.visible = term_.cursor_visible();
    VTermValue fg, bg;
    vterm_state_get_penattr(term_.state(), VTERM_ATTR_FOREGROUND, &fg);
    vterm_state_get_penattr(term_.state(), VTERM_ATTR_BACKGROUND, &bg);
    s.fg = colour_index(fg.color);
    s.bg = colour_index(bg.color);
    return s;
  }

 private:
  VtermScreen term_{kColumns, kRows};
};

bool same(const Cell& a, const Cell& b) {
  return a.ch == b.ch && a.bg == b.bg && (b.ch == ' ' || a.fg == b.fg);
}

// The cheapest drawing of `to` from `from`, in reading order.
class Bound {
 public:
  Bound(const Screen& from, const Screen& to, bool cleared)
      : from_(from), to_(to), cleared_(cleared), clear_(most_blanks()) {}

  long cost() {
    long total = 0;
    int x = cleared_ ? 0 : from_.column, y = cleared_ ? 0 : from_.row;
    int fg = from_.fg, bg = from_.bg;
    if (cleared_) {
      // The clear in the colours of most blanks.
      total += pen(&fg, &bg, clear_.fg, clear_.bg, false) + 4;
    }
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kColumns; ++c) {
        const Cell& w = to_.cells[r - 1][c - 1];
        if (same(shown(c, r), w)) continue;
        total += move(x, y, c, r);
        x = c;
        y = r;
        if (w.ch == ' ') {
          // Blanks of this background from here, the unchanged ones too:
          // written, or erased up to the last that changes, to the row's
          // end, or to the screen's end.
          int end = c, last = c;
          while (end < kColumns && to_.cells[r - 1][end].ch == ' ' &&
                 to_.cells[r - 1][end].bg == w.bg) {
            ++end;
            if (!same(shown(end, r), to_.cells[r - 1][end - 1])) last = end;
          }
          const int n = last - c + 1;
          int erase = std::min(n, 3 + digits(n));
          if (end == kColumns) erase = std::min(erase, 3);
          total += pen(&fg, &bg, w.fg, w.bg, false);
          if (end == kColumns && rest_blank(r, w.bg)) {
            total += 3;  // the rest of the screen erased: nothing is left
            return total + finish(c, r);
          }
          total += erase;
          x = last + 1;
          c = last;
          continue;
        }
        total += pen(&fg, &bg, w.fg, w.bg, true) + w.width;
        x = c + 1;
      }
    }
    return total + finish(x, y);
  }

 private:
  // The cursor where `to` has it, from (x, y), and its shape.
  int finish(int x, int y) const {
    int bytes = to_.visible ? move(x, y, to_.column, to_.row) : 0;
    if (to_.visible != from_.visible) bytes += 6;
    return bytes;
  }


  const Cell& shown(int c, int r) const {
    return cleared_ ? clear_ : from_.cells[r - 1][c - 1];
  }

  // The blank of the colours that most blanks of `to` have.
  Cell most_blanks() const {
    std::map<std::pair<int, int>, int> count;
    int best = 0;
    Cell pick;
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kColumns; ++c) {
        const Cell& a = to_.cells[r][c];
        if (a.ch != ' ') continue;
        const int n = ++count[{a.fg, a.bg}];
        if (n > best) {
          best = n;
          pick = a;
        }
      }
    }
    return pick;
  }

  // Every cell of `to` below row r is blank in `bg`.
  bool rest_blank(int r, int bg) const {
    for (int row = r; row < kRows; ++row) {
      for (int c = 0; c < kColumns; ++c) {
        if (to_.cells[row][c].ch != ' ' || to_.cells[row][c].bg != bg) return false;
      }
    }
    return true;
  }

  static int pen(int* fg, int* bg, int want_fg, int want_bg, bool glyph) {
    const bool fg_ok = *fg == want_fg || !glyph;
    const bool bg_ok = *bg == want_bg;
    if (fg_ok && bg_ok) return 0;
    const int bytes = !fg_ok && !bg_ok ? 8 : 5;
    if (glyph) *fg = want_fg;
    *bg = want_bg;
    return bytes;
  }

  // The fewest bytes from (x, y) to (c, r); x or y 0 where not known.
  int move(int x, int y, int c, int r) const {
    if (x == c && y == r) return 0;
    int best = 3 + (r > 1 ? digits(r) : 0) + (c > 1 ? 1 + digits(c) : 0);  // CUP
    if (y > 0) {
      const int vertical = r == y ? 0 : 3 + (std::abs(r - y) > 1 ? digits(std::abs(r - y)) : 0);
      int horizontal = 3 + (c > 1 ? digits(c) : 0);  // CHA
      horizontal = std::min(horizontal, 1 + forward(1, c, r));  // CR
      if (x > 0 && x <= kColumns) {
        if (c >= x) horizontal = std::min(horizontal, forward(x, c, r));
        if (c < x) horizontal = std::min(horizontal, std::min(x - c, 3 + (x - c > 1 ? digits(x - c) : 0)));
      }
      best = std::min(best, vertical + horizontal);
    }
    return best;
  }

  // From column `from` to `to` on row r: a move forward, or the cells
  // between written again.
  int forward(int from, int to, int r) const {
    if (from >= to) return 0;
    int again = 0;
    for (int k = from; k < to; ++k) again += to_.cells[r - 1][k - 1].width;
    return std::min(again, 3 + (to - from > 1 ? digits(to - from) : 0));
  }

  const Screen& from_;
  const Screen& to_;
  bool cleared_;
  Cell clear_;
};

long cheapest(const Screen& from, const Screen& to, bool first) {
  const long cleared = Bound(from, to, true).cost();
  if (first) return cleared;
  const long drawn = Bound(from, to, false).cost();
  return drawn < cleared ? drawn : cleared;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: screen_bytes LOG\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const char* names[] = {"dialog", "terms", "copy", "completion"};
  long bytes[4] = {}, writes[4] = {}, bound[4] = {};
  int phase = 0;
  int first_screen_writes = 0;
  bool prompt_seen = false, copy_seen = false;
  Replay replay;
  Screen before;
  bool first = true;
  for (std::size_t at = 0; at + 4 <= log.size();) {
    const auto* head = reinterpret_cast<const unsigned char*>(log.data() + at);
    const std::size_t n = head[0] | head[1] << 8 | head[2] << 16 | static_cast<std::size_t>(head[3]) << 24;
    const std::string chunk = log.substr(at + 4, n);
    at += 4 + n;
    const Screen now = replay.feed(chunk);
    if (!prompt_seen) {
      ++first_screen_writes;
      prompt_seen = now.shows("Example==>");
    }
    if (phase == 0 && prompt_seen && !now.shows("Example==>")) phase = 1;
    if (phase < 2 && now.shows("Copying File:")) phase = 2;
    if (phase == 2) copy_seen = true;
    if (phase == 2 && copy_seen && !now.shows("Copying File:")) phase = 3;
    bytes[phase] += static_cast<long>(n);
    ++writes[phase];
    bound[phase] += cheapest(before, now, first);
    first = false;
    before = now;
  }
  for (int p = 0; p < 4; ++p) {
    std::printf("%s %ld %ld %ld\n", names[p], bytes[p], writes[p], bound[p]);
  }
  std::printf("first_screen_writes %d\n", first_screen_writes);
  return 0;
}
