/*
 * Writes the block through a text-mode stream, closes the file and compares its bytes with an
 * independently built expectation. One test varies the host location, the other starts in the
 * middle of an existing file.
 */
#include "hook/startup_block.h"

#include <gtest/gtest.h>

#include <string>

#include "support/expected_block.h"
#include "support/scratch_tree.h"

namespace setupkit {

namespace {

class StartupBlockTest : public ScratchTree {};

TEST_F(StartupBlockTest, NamesTheAddOnBelowTheHostDirectoryByteForByte) {
  struct Case {
    const char* drive;
    const char* dir;
    const char* literal;  // the add-on path as the block writes it
  };
  // The drive may come with or without its colon and keeps its case. A backslash that ends the
  // directory is not followed by a second separator, but a forward slash is kept and gets one:
  // \ACAD/ becomes \\ACAD/\\KEYPILOT.
  const Case cases[] = {
      {"C", R"(\ACAD)", R"(C:\\ACAD\\KEYPILOT\\KEYPILOT.EXE)"},
      {"C", R"(\ACAD\)", R"(C:\\ACAD\\KEYPILOT\\KEYPILOT.EXE)"},
      {"C", R"(\)", R"(C:\\KEYPILOT\\KEYPILOT.EXE)"},
      {"C", R"(\ACAD/)", R"(C:\\ACAD/\\KEYPILOT\\KEYPILOT.EXE)"},
      {"c", R"(\ACAD)", R"(c:\\ACAD\\KEYPILOT\\KEYPILOT.EXE)"},
      {"c:", R"(\R12\ACAD)", R"(c:\\R12\\ACAD\\KEYPILOT\\KEYPILOT.EXE)"},
      {"C", R"(\MY ACAD\R 12)", R"(C:\\MY ACAD\\R 12\\KEYPILOT\\KEYPILOT.EXE)"},
  };
  for (const Case& c : cases) {
    const HostLocation location{c.drive, c.dir, ""};
    {
      dos::FilePtr file = dos::fopen("C:\\NEW.LSP", "wt");
      ASSERT_NE(file, nullptr);
      write_startup_block(file.get(), make_startup_block(location));
      // Closing flushes the stream, so a late write error shows here, and the bytes are in the
      // file before it is read back.
      ASSERT_EQ(dos::fclose(std::move(file)), 0);
    }
    EXPECT_EQ(file_bytes(path("NEW.LSP")), startup_block_bytes(c.literal))
        << c.drive << " " << c.dir;
  }
}

TEST_F(StartupBlockTest, IsWrittenAtTheStreamsPosition) {
  put_file(path("ACAD.LSP"), "(princ)\r\n");
  dos::FilePtr file = dos::fopen("C:\\ACAD.LSP", "r+t");
  ASSERT_NE(file, nullptr);
  // Offset 7 is just past "(princ)", so the block overwrites the old CR LF instead of following
  // it.
  ASSERT_EQ(dos::fseek(file.get(), 7, SEEK_SET), 0);
  write_startup_block(file.get(), make_startup_block(HostLocation{"C", "\\ACAD", ""}));
  ASSERT_EQ(dos::fclose(std::move(file)), 0);
  EXPECT_EQ(file_bytes(path("ACAD.LSP")),
            "(princ)" + startup_block_bytes(R"(C:\\ACAD\\KEYPILOT\\KEYPILOT.EXE)"));
}

}  // namespace

}  // namespace setupkit
