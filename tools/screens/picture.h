// A still of the terminal during a run of the installer: every cell's
// character and colours and the cursor, as the pseudo-terminal harness reads
// them back. The DOS program drew on a screen that a picture could be taken
// of directly; here the picture is taken of an emulated terminal.
#pragma once

#include <vector>

#include "harness/pty_run.h"

namespace screens {

struct Picture {
  int columns = 0;
  int rows = 0;
  std::vector<harness::ScreenCell> cells;  // row by row from the top left
  int cursor_column = 1;                   // 1-based
  int cursor_row = 1;
  bool cursor_visible = false;

  const harness::ScreenCell& at(int column, int row) const {
    return cells[static_cast<std::size_t>((row - 1) * columns + column - 1)];
  }
};

// What the terminal of `run` shows at this moment.
Picture snapshot(const harness::PtyRun& run);

}  // namespace screens
