// Screen set-up, the title banner and framed boxes.
#pragma once

#include <string_view>

// Code page 437 double-line box characters.
constexpr char kTopLeft = '\xC9';
constexpr char kHorizontal = '\xCD';
constexpr char kTopRight = '\xBB';
constexpr char kSide = '\xBA';
constexpr char kBottomLeft = '\xC8';
constexpr char kBottomRight = '\xBC';

// The installer's scheme, yellow on blue; the screen cleared, cursor (1, 1).
void ct();
// The normal scheme, light grey on black; the screen cleared, cursor (1, 1).
void dct();
// The title banner on rows 1 to 5; the cursor left at (1, 6).
void dt();
// A three-row box around `text` with its top-left corner at (x, y); the
// cursor left just right of the bottom-right corner.
void db(int x, int y, const char* text);
