/*
 * Copies the emulated terminal's screen and cursor into a Picture, which stays usable after the
 * run is gone.
 */
#include "screens/picture.h"

namespace screens {

Picture snapshot(const harness::PtyRun& run) {
  Picture picture;
  picture.columns = run.screen_columns();
  picture.rows = run.screen_rows();
  picture.cells.reserve(static_cast<std::size_t>(picture.columns * picture.rows));
  // Picture::at finds a cell by (row - 1) * columns + column - 1, so rows must be the outer loop.
  for (int row = 1; row <= picture.rows; ++row) {
    for (int column = 1; column <= picture.columns; ++column) {
      picture.cells.push_back(run.cell(column, row));
    }
  }
  picture.cursor_column = run.cursor_column();
  picture.cursor_row = run.cursor_row();
  picture.cursor_visible = run.cursor_visible();
  return picture;
}

}  // namespace screens
