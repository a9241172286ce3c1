/*
 * Draws the title banner and framed boxes through the console's cursor and printf. Banner rows
 * fill the screen's width and run on from each other, while a box places each of its three rows
 * itself.
 */
#include <cstring>
#include <string>

#include "platform/console/console.h"
#include "screen/screen.h"
#include "screen/texts.h"

namespace setupkit {

namespace {

// With a side character at each end a row takes 80 columns, so the cursor wraps to the next row
// and the banner needs no line breaks.
constexpr std::size_t kInnerWidth = 78;

static_assert(sizeof kCompanyName + sizeof kCompanyPhone <= kInnerWidth + 1);
static_assert(sizeof kProductName + sizeof kProductVersion +
                  sizeof ": INSTALLATION UTILITY" <= kInnerWidth + 4);
static_assert(sizeof kCompanyAddress <= kInnerWidth + 1);

// A border row: a corner, 78 horizontal lines, a corner.
std::string border_row(char left, char right) {
  return left + std::string(kInnerWidth, kHorizontal) + right;
}

// A framed row with `text` centred; an odd blank goes to the right.
std::string centred_row(const std::string& text) {
  // The subtraction is unsigned, so `text` must not exceed 78 characters. A text of 41 leaves 37
  // blanks, 18 before and 19 after.
  const std::size_t free = kInnerWidth - text.size();
  const std::size_t pad = free / 2;
  return kSide + std::string(pad, ' ') + text + std::string(free - pad, ' ') +
         kSide;
}

}  // namespace

void draw_title_banner() {
  dos::gotoxy(1, 1);
  dos::printf("%s", border_row(kTopLeft, kTopRight));
  dos::printf("%s", centred_row(std::string(kCompanyName) + ": " + kCompanyPhone));
  const dos::PrintfArg title[] = {kProductName, kProductVersion};
  dos::printf("%s", centred_row(dos::format("%s %s: INSTALLATION UTILITY", title, 2)));
  dos::printf("%s", centred_row(kCompanyAddress));
  dos::printf("%s", border_row(kBottomLeft, kBottomRight));
}

void draw_box(int x, int y, const char* text) {
  // One blank on each side of the text; the corners or sides make the box four columns wider than
  // the text.
  const std::size_t width = std::strlen(text) + 2;
  dos::gotoxy(x, y);
  dos::printf("%c%s%c", kTopLeft, std::string(width, kHorizontal), kTopRight);
  dos::gotoxy(x, y + 1);
  dos::printf("%c %s %c", kSide, text, kSide);
  dos::gotoxy(x, y + 2);
  dos::printf("%c%s%c", kBottomLeft, std::string(width, kHorizontal), kBottomRight);
}

}  // namespace setupkit
