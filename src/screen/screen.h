// Screen set-up, the title banner and framed boxes.
#pragma once

#include <string_view>

namespace setupkit {

// Code page 437 double-line box characters.
constexpr char kTopLeft = '\xC9';
constexpr char kHorizontal = '\xCD';
constexpr char kTopRight = '\xBB';
constexpr char kSide = '\xBA';
constexpr char kBottomLeft = '\xC8';
constexpr char kBottomRight = '\xBC';

// The installer's scheme, yellow on blue; the screen cleared, cursor (1, 1).
void clear_installer_screen();  // DOS: ct
// The normal scheme, light grey on black; the screen cleared, cursor (1, 1).
void clear_normal_screen();  // DOS: dct
// The title banner on rows 1 to 5; the cursor left at (1, 6).
void draw_title_banner();  // DOS: dt
// A three-row box around `text` with its top-left corner at (x, y); the
// cursor left just right of the bottom-right corner.
void draw_box(int x, int y, const char* text);  // DOS: db

}  // namespace setupkit
