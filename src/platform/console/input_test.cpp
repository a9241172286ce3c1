/*
 * Feeds canned input to gets, getchar and flushall and checks the text returned, the failure
 * record and the echo on the screen. The calls share one line buffer, so a read starts where the
 * last one stopped and the order of calls within a test matters.
 */
#include "platform/console/input.h"

#include <gtest/gtest.h>

#include "platform/console/console.h"
#include "platform/system/failure.h"
#include "support/scratch_tree.h"

namespace {

class InputTest : public ScratchTree {};

// A console read starts the failure record afresh: what failed before the
// user answered was got past; input that ends is recorded.
TEST_F(InputTest, ReadStartsTheFailureRecordAfresh) {
  dos::record_failure_text("C:\\ACAD\\ACAD.OVL", "", "no such file");
  give_input("C\n");
  dos::gets(2);
  EXPECT_EQ(dos::last_failure(), nullptr);
  // No line is left, so this call clears the record and then writes its own entry.
  dos::gets(2);
  ASSERT_NE(dos::last_failure(), nullptr);
  EXPECT_EQ(dos::failure_line(*dos::last_failure()), "setupkit: end of input");
}

TEST_F(InputTest, LinesAsTypedAndWhatStaysPending) {
  give_input("C:\n  \\ACAD  \nyes\n\nlast");
  EXPECT_EQ(dos::gets(2), "C:");
  EXPECT_EQ(dos::gets(65), "  \\ACAD  ");
  EXPECT_EQ(dos::getchar(), 'y');
  EXPECT_EQ(dos::gets(65), "es") << "the rest of the line stays pending";
  EXPECT_EQ(dos::getchar(), '\n') << "an empty line gives its line end";
  EXPECT_EQ(dos::gets(65), "last") << "a last line without its end";
  EXPECT_EQ(dos::gets(65), std::nullopt);
  EXPECT_EQ(dos::getchar(), -1);
}

// gets adds a character while its text holds no more than 65, which makes 66, then skips to the
// line end.
TEST_F(InputTest, OverlongLineIsKeptToRoomPlusOneAndConsumed) {
  give_input(std::string(5000, 'x') + "\nnext\n");
  const auto line = dos::gets(65);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->size(), 66u);
  EXPECT_EQ(dos::gets(65), "next");
}

TEST_F(InputTest, EndOfInputBeforeAnyCharacter) {
  give_input("");
  EXPECT_EQ(dos::gets(2), std::nullopt);
  EXPECT_EQ(dos::getchar(), -1);
}

TEST_F(InputTest, FlushallDropsTheRestOfTheLine) {
  give_input("yes\nnext\n");
  EXPECT_EQ(dos::getchar(), 'y');
  // Drops the pending "es" and its line end; the second line stays, since input here is no
  // terminal.
  dos::flushall();
  EXPECT_EQ(dos::getchar(), 'n');
}

TEST_F(InputTest, ReadLineIsEchoedAtTheCursor) {
  dos::gotoxy(15, 3);
  give_input("C:\nyes\n");
  dos::gets(2);
  EXPECT_EQ(screen().at(15, 3).ch, U'C');
  EXPECT_EQ(screen().at(16, 3).ch, U':');
  EXPECT_EQ(screen().cursor_column(), 1);
  EXPECT_EQ(screen().cursor_row(), 4);
  dos::getchar();
  EXPECT_EQ(row(4), "yes") << "the whole line shows, though one character is read";
  EXPECT_EQ(screen().cursor_row(), 5);
}

}  // namespace
