// Where the console's output goes: a screen drawn with ECMA-48 control
// sequences, or a plain transcript (see terminal.h for the terminal).
#pragma once

#include <memory>

#include "platform/console/console.h"

namespace dos {

// How a screen is drawn.
struct ScreenStyle {
  bool colour = true;  // false for NO_COLOR: the same screens without colour
  // Erased cells take the selected background (the terminal's bce):
  // blank runs and clears are erased rather than written as blanks.
  bool erase_in_background = false;
};

// Draws the model in the terminal's top-left corner on `fd`, a frame at
// each present, in one write: what the frame encoder makes of the picture
// last drawn and the model (frame_encoder.h). DOS colour n is SGR 30+a
// (90+a from 8 on) and 40+a, a being n's low three bits with blue and red
// swapped. A full drawing (the first, and the next after a stop or a
// resize) first clears the whole terminal, so also what a larger one shows
// outside the 80 by 25 screen; while the terminal is smaller than that,
// drawing waits.
std::unique_ptr<ConsoleSink> make_screen_sink(int fd, ScreenStyle style = {});
// Writes the texts to `fd` in the order written, code page 437 as UTF-8,
// with a line break wherever the screen would start a new row. A live line
// is updated in place when `fd` is a terminal (`terminal`), and written
// once, in its last form, otherwise.
std::unique_ptr<ConsoleSink> make_transcript_sink(int fd, bool terminal = false);

}  // namespace dos
