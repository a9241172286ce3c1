/*
 * Checks which blocks are found in a startup file's bytes and what is left once they are taken
 * out. One table pairs the bytes and the record's notes with the bytes left, the count of blocks
 * and the two flags; a second test checks the offsets and sizes of the blocks found. The blocks
 * themselves are composed by the test support from an add-on path.
 */
#include "hook/block_removal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/expected_block.h"
#include "support/scratch_tree.h"

namespace setupkit {

namespace {

// Raw strings keep the doubled backslashes, which is how a path has to stand in a block; the row
// with single ones expects no block to be found.
const std::string kOtherDrive = ::startup_block_bytes(R"(D:\\ACAD\\KEYPILOT\\KEYPILOT.EXE)");
const std::string kRoot = ::startup_block_bytes(R"(c:\\KEYPILOT\\KEYPILOT.EXE)");

// The length is the file's size before its block went in, a final 0x1A included: "(a)" and the
// mark make 4, and the block that replaced the mark stands at offset 3.
StartupChange tagged(long long length, bool eof_mark) {
  return {.created = false, .length_before = length, .ended_in_eof_mark = eof_mark,
          .path = "ACAD.LSP"};
}
const StartupChange kCreated{.created = true, .path = "ACAD.LSP"};

TEST(BlockRemoval, TakesOutExactlyTheInstallersBlocks) {
  // Needed before the first search: the code builds its pattern of a block once and keeps it, and
  // it checks the paths against the name table.
  make_names_plain();
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<StartupChange> changes;
    std::string left;
    int blocks;
    bool remove_file;
    bool changed_left;
  };
  // In the row with two noted blocks both reach to the file's end, so the first still counts as
  // trailing: its offset 3 plus 1 equals the noted 4, and the 0x1A comes back. A noted 9 fits no
  // block, and "(b)" after the block keeps the mark out. A file noted as created goes whole only
  // when nothing but blocks is in it. An exact block can go while a damaged one, or the user's own
  // mention of the add-on, stays and sets changed_left.
  const Case cases[] = {
      {"after a closing parenthesis", "(princ)" + kAcadBlock, {tagged(7, false)}, "(princ)", 1, false, false},
      {"after CR LF", "(a)\r\n" + kAcadBlock, {}, "(a)\r\n", 1, false, false},
      {"lines added after it", "(a)" + kAcadBlock + "\r\n(b)\r\n", {tagged(3, false)}, "(a)\r\n(b)\r\n", 1, false, false},
      {"any add-on path", "(a)" + kOtherDrive + "(b)" + kRoot, {}, "(a)(b)", 2, false, false},
      {"in place of a final 0x1A", "(a)" + kAcadBlock, {tagged(4, true)}, "(a)\x1a", 1, false, false},
      {"0x1A noted elsewhere", "(a)" + kAcadBlock, {tagged(9, true)}, "(a)", 1, false, false},
      {"0x1A noted, lines after", "(a)" + kAcadBlock + "(b)", {tagged(4, true)}, "(a)(b)", 1, false, false},
      {"in front of a middle 0x1A", "(a)" + kAcadBlock + "\x1a(b)", {tagged(7, false)}, "(a)\x1a(b)", 1, false, false},
      {"two blocks, the first in place of 0x1A", "(a)" + kAcadBlock + kAcadBlock,
       {tagged(4, true), tagged(3 + static_cast<long long>(kAcadBlock.size()), false)},
       "(a)\x1a", 2, false, false},
      {"created", kAcadBlock, {kCreated}, "", 1, true, false},
      {"block alone, not noted as created", kAcadBlock, {tagged(0, false)}, "", 1, false, false},
      {"no record", kAcadBlock, {}, "", 1, false, false},
      {"none", "(princ)\r\n", {}, "(princ)\r\n", 0, false, false},
      {"changed by hand", "(a)" + kAcadBlock.substr(0, 60) + "X" + kAcadBlock.substr(60), {},
       "(a)" + kAcadBlock.substr(0, 60) + "X" + kAcadBlock.substr(60), 0, false, true},
      {"a single backslash", ::startup_block_bytes(R"(C:\ACAD\KEYPILOT\KEYPILOT.EXE)"), {},
       ::startup_block_bytes(R"(C:\ACAD\KEYPILOT\KEYPILOT.EXE)"), 0, false, true},
      {"two paths that differ", ::startup_block_bytes("X") + "", {}, ::startup_block_bytes("X"), 0, false, true},
      {"an exact one and a changed one", kAcadBlock + "(x)" + kAcadBlock.substr(0, 70), {},
       "(x)" + kAcadBlock.substr(0, 70), 1, false, true},
      {"the user's own mention", "(xload \"KEYPILOT.EXE\")" + kAcadBlock, {},
       "(xload \"KEYPILOT.EXE\")", 1, false, true},
      {"created, then lines added", kAcadBlock + "(b)", {kCreated}, "(b)", 1, false, false},
  };
  for (const Case& c : cases) {
    const BlockRemoval removal = remove_blocks(c.bytes, c.changes);
    EXPECT_EQ(removal.bytes, c.left) << c.name;
    EXPECT_EQ(removal.blocks, c.blocks) << c.name;
    EXPECT_EQ(removal.remove_file, c.remove_file) << c.name;
    EXPECT_EQ(removal.changed_left, c.changed_left) << c.name;
  }
}

TEST(BlockRemoval, FindsEachBlockWhereItStands) {
  // Repeated here so that this test does not depend on the other one having run.
  make_names_plain();
  const std::string bytes = "(a)" + kAcadBlock + "\r\n" + kRoot;
  const std::vector<BlockSpan> spans = find_startup_blocks(bytes);
  // Stops the test on a wrong count, as the lines below index both spans.
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].offset, 3u);
  EXPECT_EQ(spans[0].size, kAcadBlock.size());
  // Before the second block come the 3 bytes of "(a)", the first block and the 2 of CR LF.
  EXPECT_EQ(spans[1].offset, 5 + kAcadBlock.size());
  EXPECT_EQ(spans[1].size, kRoot.size());
}

}  // namespace

}  // namespace setupkit
