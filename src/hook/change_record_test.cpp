/*
 * Checks the record's text form and its life on storage. The text tests run record_text and
 * parse_record on strings alone; the fixture test drives a ChangeRecord over a scratch directory,
 * then reads the file back through a second one.
 */
#include "hook/change_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scratch_tree.h"

namespace setupkit {

namespace {

class ChangeRecordFile : public ScratchTree {};

// Covers the three line forms, with a length of 0 and a path holding a blank, which the reading
// must not split.
const std::vector<StartupChange> kChanges = {
    {.created = true, .path = "ACAD.LSP"},
    {.created = false, .length_before = 1234, .ended_in_eof_mark = true, .path = "SUPPORT\\ACAD.LSP"},
    {.created = false, .length_before = 0, .ended_in_eof_mark = false, .path = "MY DIR\\acad.lsp"},
};

TEST(ChangeRecordText, ReadsBackWhatItWrites) {
  const std::string text = record_text(kChanges);
  EXPECT_EQ(text,
            "; KEYPILOT's startup file changes, for setupkit --uninstall\r\n"
            "CREATED ACAD.LSP\r\n"
            "TAGGED 1234 1A SUPPORT\\ACAD.LSP\r\n"
            "TAGGED 0 - MY DIR\\acad.lsp\r\n");
  EXPECT_EQ(parse_record(text), kChanges);
}

TEST(ChangeRecordText, SkipsWhatIsNoChange) {
  const char* const refused[] = {
      "TAGGED 12 1A",          // no path
      "TAGGED -1 - ACAD.LSP",  // no length
      "TAGGED 12 1B ACAD.LSP",
      "TAGGED x - ACAD.LSP",
      "CREATED ",
      "REMOVED ACAD.LSP",
  };
  for (const char* line : refused) {
    // The line end is added so that the refusal comes from the line's content and not from a
    // missing CR LF.
    EXPECT_TRUE(parse_record(std::string(line) + "\r\n").empty()) << line;
  }
  // A last line cut short (a run killed while writing) is not taken.
  EXPECT_TRUE(parse_record("CREATED ACAD.LSP").empty());
}

TEST_F(ChangeRecordFile, IsOnStorageWithEachNote) {
  put_dir(path("KEYPILOT"));
  std::optional<dos::Directory> product = dos::open_directory("C:\\KEYPILOT");
  ASSERT_TRUE(product);
  {
    // The inner scope ends this record before the next one is made, so the later checks rest on
    // the file and not on this list.
    ChangeRecord record(*product);
    EXPECT_TRUE(record.changes().empty());
    ASSERT_TRUE(record.note(kChanges[0]));
    // The bytes are compared right after the first note, which shows that note itself writes the
    // file.
    EXPECT_EQ(file_bytes(path("KEYPILOT/STARTUP.LST")), record_text({kChanges[0]}));
    ASSERT_TRUE(record.note(kChanges[1]));
    ASSERT_TRUE(record.note(kChanges[2]));
    ASSERT_TRUE(record.note(kChanges[0]));  // noted once
    EXPECT_TRUE(record.created("ACAD.LSP"));
    EXPECT_FALSE(record.created("SUPPORT\\ACAD.LSP"));
    // Taking out the middle change shows that its neighbours stay, in their order.
    ASSERT_TRUE(record.forget(kChanges[1]));
  }
  ChangeRecord again(*product);
  EXPECT_EQ(again.changes(), (std::vector<StartupChange>{kChanges[0], kChanges[2]}));
  // Nothing but the record is left in the directory.
  std::vector<dos::DirEntry> entries;
  // The listing would also show a temporary file that a rewrite had left behind.
  ASSERT_TRUE(dos::list_entries(*product, &entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "STARTUP.LST");
}

}  // namespace

}  // namespace setupkit
