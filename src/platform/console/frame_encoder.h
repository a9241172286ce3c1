// The bytes of one frame: what brings a terminal from the picture it shows
// to the screen model's.
//
// A pure function of the two: only the cells that differ are drawn, the
// colours are selected only where they change, the cursor takes the
// shortest way (an absolute or a relative move, a carriage return, or the
// unchanged cells rewritten where that is shorter), runs of blanks are
// erased where the terminal fills erased cells with the pen's background,
// and a hidden cursor is not moved. A picture that is not known (the first
// frame, after a stop or a resize) is cleared first.
#pragma once

#include <string>

#include "platform/console/screen_model.h"

namespace dos {

// What the terminal shows, as far as the frames sent to it tell.
struct TerminalPicture {
  // Every cell; a colour of kDefaultColour is the terminal's own.
  Cell cells[kRows][kColumns];
  bool known = false;       // false: nothing of the cells is known
  int column = 0, row = 0;  // the cursor; 0 where it is not known
  int fg = -1, bg = -1;     // the pen; -1 not known
  int cursor_visible = -1;  // 1, 0, or -1 not known
};

// The colour of cells erased under the terminal's default attributes.
constexpr std::uint8_t kDefaultColour = 0xFF;

// What the bytes may rely on.
struct FrameTerminal {
  bool colour = true;  // colours are selected (false for NO_COLOR)
  // Erased cells take the pen's background (terminfo's bce); else only
  // blanks written as blanks show a colour.
  bool erase_in_background = false;
  // The terminal's size: erasing to the end of a row or of the screen
  // also erases what a larger terminal shows beyond the 80 by 25 screen.
  int columns = kColumns;
  int rows = kRows;
};

// The SGR parameter of DOS colour n as a foreground (30+a, 90+a from 8 on)
// and as a background (40+a), a being n's low three bits with blue and
// red swapped.
int sgr_foreground(int colour);
int sgr_background(int colour);

// The bytes that make a terminal that shows `shown` show `wanted`: its
// cells, its cursor and the cursor's shape; what it shows then in *after.
std::string encode(const TerminalPicture& shown, const ScreenModel& wanted,
                   const FrameTerminal& terminal, TerminalPicture* after);

// The cells of the two that look the same: the same character, and in
// colour the same background and, unless a blank, foreground.
bool looks_the_same(const Cell& shown, const Cell& wanted, bool colour);

}  // namespace dos
