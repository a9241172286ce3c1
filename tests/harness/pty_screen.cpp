// What the emulated terminal of a run shows: rows, cells, the cursor.
#include "harness/pty_impl.h"
#include "harness/pty_run.h"

namespace harness {

using namespace detail;

// A row out of range gives an empty string, which row_trimmed and rows_text pass on.
std::string PtyRun::row(int r) const { return impl_->valid_row(r) ? impl_->row_text(r) : std::string(); }

std::string PtyRun::row_trimmed(int r) const { return trim_right(row(r)); }

std::string PtyRun::rows_text(int first, int last) const {
  std::string out;
  for (int r = first; r <= last; ++r) {
    // The separator goes before each row but the first, so the text has no trailing newline. Blank
    // rows keep their place as empty lines, and last < first gives an empty string.
    if (r > first) out += '\n';
    out += row_trimmed(r);
  }
  return out;
}

ScreenCell PtyRun::cell(int col, int row) const {
  // The answer for a position out of range: a blank in the default colours.
  ScreenCell out{U' ', -1, -1, true, true};
  if (!impl_->valid_row(row)) return out;
  if (col < 1 || col > impl_->columns) {
    report_trouble("column " + std::to_string(col) + " outside the screen of " +
                   std::to_string(impl_->columns) + " columns");
    return out;
  }
  VTermScreenCell c = impl_->screen_cell(col, row);
  // Cells without a character and the right half of a wide one stay blanks. Only the first code
  // point is taken, so combining marks are left out.
  if (c.chars[0] != 0 && c.chars[0] != kWideRightHalf) out.ch = c.chars[0];
  out.fg_default = VTERM_COLOR_IS_DEFAULT_FG(&c.fg);
  out.bg_default = VTERM_COLOR_IS_DEFAULT_BG(&c.bg);
  // A direct RGB colour keeps -1 with fg_default false, which tells it from the default colour.
  if (!out.fg_default && VTERM_COLOR_IS_INDEXED(&c.fg)) out.fg = c.fg.indexed.idx;
  if (!out.bg_default && VTERM_COLOR_IS_INDEXED(&c.bg)) out.bg = c.bg.indexed.idx;
  return out;
}

int PtyRun::cursor_column() const {
  VTermPos pos;
  vterm_state_get_cursorpos(impl_->state, &pos);
  // libvterm counts from 0, so its column 19 is column 20 here.
  return pos.col + 1;
}

int PtyRun::cursor_row() const {
  VTermPos pos;
  vterm_state_get_cursorpos(impl_->state, &pos);
  return pos.row + 1;
}

bool PtyRun::cursor_visible() const { return impl_->cursor_visible; }

int PtyRun::screen_columns() const { return impl_->columns; }

int PtyRun::screen_rows() const { return impl_->rows; }

const std::string& PtyRun::raw_output() const { return impl_->raw; }

int PtyRun::bell_count() const { return impl_->bells; }

std::string PtyRun::screen_dump() const {
  std::ostringstream out;
  out << "screen " << impl_->columns << "x" << impl_->rows << ", cursor at column " << cursor_column() << " row "
      << cursor_row() << (impl_->cursor_visible ? " (visible)" : " (hidden)") << "\n";
  for (int r = 1; r <= impl_->rows; ++r) out << std::setw(2) << r << "|" << row_trimmed(r) << "\n";
  return out.str();
}

}  // namespace harness
