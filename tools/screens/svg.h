// Pictures of the installer's screens as SVG, cell by cell in the colours
// of the DOS text-mode palette, for the documentation.
#pragma once

#include <string>
#include <string_view>

#include "screens/picture.h"

namespace screens {

inline constexpr int kCellWidth = 9;    // pixels
inline constexpr int kCellHeight = 18;

// "#RRGGBB" of the colour a DOS screen showed for what the terminal shows:
// a palette index 0 to 15, or the terminal's default colour (light grey on
// black). Throws std::invalid_argument for anything else (direct colour, an
// index above 15), which the installer never writes.
std::string screen_colour(int palette_index, bool is_default, bool foreground);

// The picture as an SVG document: one rectangle per run of a background
// colour on a row, one text per run of characters of one colour (a run ends
// at two blanks in a row), each character placed on its cell, and the
// visible cursor as an underline in its cell's colour. The same picture
// always gives the same bytes.
std::string to_svg(const Picture& picture, std::string_view title);

}  // namespace screens
