/*
 * Draws the framed terms page from a table and holds the run there until a line or the end of
 * input comes. Blank framed rows follow the text down to row 20, and the border and prompt then go
 * wherever the cursor stands.
 */
#include "screen/terms.h"

#include <cstring>
#include <string>

#include "platform/console/console.h"
#include "platform/console/input.h"
#include "screen/screen.h"

namespace setupkit {

namespace {

constexpr int kFirstRow = 4;
constexpr int kLastBlankRow = 20;
constexpr std::size_t kTextRoom = 74;

}  // namespace

void draw_frame_bottom() {
  dos::printf("%c%s%c", kBottomLeft, std::string(78, kHorizontal), kBottomRight);
}

void draw_terms_page(const char (*table)[kTermsRecordSize]) {
  dos::clrscr();
  draw_title_banner();
  int shown = 0;
  for (; shown < kTermsRecords && table[shown][0] != '\0'; ++shown) {
    const char* line = table[shown];
    dos::gotoxy(1, kFirstRow + shown);
    dos::printf("%c    %s", kSide, line);
    // A 60-character line gets 14 spaces; a record holds 74 characters at most, so the count never
    // drops below zero.
    dos::printf("%s", std::string(kTextRoom - std::strlen(line), ' '));
    dos::printf("%c", kSide);
  }
  for (int row = kFirstRow + shown; row <= kLastBlankRow; ++row) {
    dos::gotoxy(1, row);
    dos::printf("%c%s%c", kSide, std::string(78, ' '), kSide);
  }
  draw_frame_bottom();
  dos::printf(
      "     PRESS [ENTER] IF YOU AGREE TO THE ABOVE TERMS OR [^C] TO QUIT: ");
}

void ask_terms_agreement() {
  draw_terms_page(kTermsText);
  // Drops what is left of an earlier answer, which would otherwise agree to the terms unseen.
  dos::flushall();
  dos::getchar();  // any line agrees, and so does the end of input
  dos::clrscr();
  draw_title_banner();
}

}  // namespace setupkit
