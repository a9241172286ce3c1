/*
 * Feeds byte strings through a real scratch file to the startup state reader and compares the
 * state it returns, covering marker, quote and 0x1A positions within one read and across two.
 */
#include "hook/startup_state.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files/stream.h"
#include "support/scratch_tree.h"

namespace setupkit {

namespace {

class StartupStateTest : public ScratchTree {
 protected:
  // A failed open or read yields nullopt, which equals no expected state, so the case fails
  // instead of crashing on a null file.
  std::optional<StartupState> state_of(const std::string& bytes) {
    put_file(path("ACAD/ACAD.LSP"), bytes);
    dos::FilePtr file = dos::fopen("C:\\ACAD\\ACAD.LSP", "rb");
    EXPECT_TRUE(file);
    return file ? read_startup_state(file.get()) : std::nullopt;
  }
};

// A file is scanned in reads of 128 KiB.
const std::string kLong(128 * 1024 - 5, 'x');

TEST_F(StartupStateTest, TellsWhereTheTagMarkerStandsForDos) {
  struct Case {
    const char* name;
    std::string bytes;
    StartupState expected;
  };
  // kLong is 131067 bytes, so a 12-byte name after it puts 5 bytes in the first read and 7 in the
  // second. Dropping 7 from kLong ends the name exactly at 131072, leaving the quote as the second
  // read's first byte.
  const Case cases[] = {
      {"empty", "", StartupState::kUntagged},
      {"no marker", "(princ)\r\n", StartupState::kUntagged},
      {"marker", "(xload \"C:\\\\ACAD\\\\KEYPILOT\\\\KEYPILOT.EXE\")", StartupState::kTagged},
      {"marker in the other case", "keypilot.exe\"", StartupState::kUntagged},
      {"first mention without a quote", "; KEYPILOT.EXE\r\nKEYPILOT.EXE\"", StartupState::kUntagged},
      {"hidden by a partial match", "KKEYPILOT.EXE\"", StartupState::kUntagged},
      {"marker before 0x1A", "KEYPILOT.EXE\"\x1A", StartupState::kTagged},
      {"marker after 0x1A", "(princ)\x1A" "KEYPILOT.EXE\")", StartupState::kTaggedPastEnd},
      {"quote after 0x1A", "KEYPILOT.EXE\x1A\"", StartupState::kUntagged},
      {"mention after 0x1A", "\x1A; KEYPILOT.EXE", StartupState::kUntagged},
      {"name ends the file", "(princ) KEYPILOT.EXE", StartupState::kEndsAfterMarker},
      {"across two reads", kLong + "KEYPILOT.EXE\"", StartupState::kTagged},
      {"0x1A in the second read", kLong + "(princ)\x1A" "KEYPILOT.EXE\"", StartupState::kTaggedPastEnd},
      {"quote in the second read", kLong.substr(7) + "KEYPILOT.EXE\"", StartupState::kTagged},
  };
  for (const Case& c : cases) {
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
    EXPECT_EQ(state_of(c.bytes), c.expected) << c.name;
  }
}

}  // namespace

}  // namespace setupkit
