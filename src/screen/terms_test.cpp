/*
 * Draws the terms page from made-up tables and from the product's own text and checks its rows and
 * cells, then feeds answers to the prompt. A test that uses the fixture's table must fill it
 * before draw_terms_page, which reads it up to the first empty record.
 */
#include "screen/terms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/console/console.h"
#include "platform/console/input.h"
#include "screen/screen.h"
#include "support/messages.h"
#include "support/scratch_tree.h"

namespace setupkit {

namespace {

class TermsTest : public ScratchTree {
 protected:
  // A table of `lines` lines, line i being `width` times one letter.
  void fill(int lines, std::size_t width = 60) {
    // The zeros end each line and leave the record after the last one empty, which stops the page;
    // `width` may be 74 at most.
    std::memset(table_, 0, sizeof table_);
    for (int i = 0; i < lines; ++i) std::memset(table_[i], 'a' + i, width);
  }
  char32_t at(int column, int row) const { return screen().at(column, row).ch; }
  std::string framed(const std::string& inner) const {
    return "\u2551" + inner + "\u2551";
  }

  char table_[kTermsRecords][kTermsRecordSize];
};

TEST_F(TermsTest, LayoutForAnyNumberOfLines) {
  struct Case {
    int lines, border, prompt;
  };
  // Lines start on row 4, so 17 of them end on row 20 and the border stays on 21; 18 reach row 21
  // and push it to 22, and 19 push it to 23.
  for (const Case c : {Case{0, 21, 22}, {10, 21, 22}, {17, 21, 22}, {18, 22, 23},
                       {19, 23, 24}}) {
    SCOPED_TRACE("lines " + std::to_string(c.lines));
    clear_installer_screen();
    draw_title_banner();
    fill(c.lines);
    draw_terms_page(table_);
    EXPECT_EQ(at(1, 1), U'\u2554');
    EXPECT_EQ(row(2).find("VELLUMWORKS: (800) 555-0199"), 28u);
    EXPECT_NE(row(3).find("KEYPILOT R1.01: INSTALLATION UTILITY"), std::string::npos);
    for (int i = 0; i < c.lines; ++i) {
      EXPECT_EQ(row(4 + i), framed("    " + std::string(60, 'a' + i) +
                                   std::string(14, ' ')))
          << "row " << 4 + i;
    }
    for (int r = 4 + c.lines; r <= 20; ++r) {
      EXPECT_EQ(row(r), framed(std::string(78, ' '))) << "row " << r;
    }
    std::string bottom = "\u255A";
    for (int i = 0; i < 78; ++i) bottom += "\u2550";
    EXPECT_EQ(row(c.border), bottom + "\u255D");
    EXPECT_EQ(row(c.prompt), messages::kTermsPrompt);
    // The prompt is 68 characters long with its closing space, which leaves the cursor in column
    // 69.
    EXPECT_EQ(screen().cursor_column(), 69);
    EXPECT_EQ(screen().cursor_row(), c.prompt);
    for (int r = c.prompt + 1; r <= 25; ++r) EXPECT_EQ(row(r), "") << "row " << r;
  }
}

TEST_F(TermsTest, LongestLineMeetsTheSide) {
  clear_installer_screen();
  // 74 characters fill a 75-byte record up to its NUL and take columns 6 to 79.
  fill(1, 74);
  draw_terms_page(table_);
  EXPECT_EQ(at(5, 4), U' ');
  EXPECT_EQ(at(6, 4), U'a');
  EXPECT_EQ(at(79, 4), U'a');
  EXPECT_EQ(at(80, 4), U'\u2551');
}

TEST_F(TermsTest, ProductTermsFillRowsOneTo24) {
  int lines = 0;
  while (lines < kTermsRecords && kTermsText[lines][0] != '\0') {
    const std::size_t length = std::strlen(kTermsText[lines]);
    EXPECT_GE(length, 60u) << kTermsText[lines];
    EXPECT_LE(length, 69u) << kTermsText[lines];
    ++lines;
  }
  EXPECT_EQ(lines, 19);
  EXPECT_EQ(kTermsText[19][0], '\0');
  clear_installer_screen();
  draw_terms_page(kTermsText);
  // A border character is three bytes in UTF-8, so this compares the corner alone.
  EXPECT_EQ(row(23).substr(0, 3), "\u255A");
  EXPECT_EQ(row(24), messages::kTermsPrompt);
}

// What is left of the confirmation line does not answer; any line agrees.
TEST_F(TermsTest, AnswerAndWhatFollows) {
  for (const char* input : {"\n", "anything at all\n", ""}) {
    SCOPED_TRACE(input);
    clear_installer_screen();
    draw_title_banner();
    give_input(std::string("yes\n") + input);
    // "es\n" stays unread here and must not count as the answer to the terms.
    ASSERT_EQ(dos::getchar(), 'y');  // the confirmation took one character
    EXPECT_EQ(exit_status_of(ask_terms_agreement), -1);
    EXPECT_EQ(row(6), "");
    EXPECT_EQ(at(1, 5), U'\u255A');
    EXPECT_EQ(screen().cursor_column(), 1);
    EXPECT_EQ(screen().cursor_row(), 6);
    for (int r = 6; r <= 25; ++r) EXPECT_EQ(row(r), "") << "row " << r;
  }
}

}  // namespace

}  // namespace setupkit
