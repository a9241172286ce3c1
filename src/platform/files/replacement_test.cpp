#include "platform/files/replacement.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "support/scratch_tree.h"

namespace {

class Replacement : public ScratchTree {};

TEST(ReplacementName, IsThePrefixTheNameAndSixteenHexDigits) {
  struct Case {
    const char* entry;
    bool of_acad_lsp;
  };
  const Case cases[] = {
      {".~setupkit.ACAD.LSP.0123456789abcdef", true},
      {".~setupkit.ACAD.LSP.OLD.0123456789abcdef", false},  // a neighbour's
      {".~setupkit.ACAD.LSP.0123456789abcde", false},
      {".~setupkit.ACAD.LSP.0123456789abcdef0", false},
      {".~setupkit.ACAD.LSP.0123456789ABCDEF", false},
      {".~setupkit.acad.lsp.0123456789abcdef", false},
      {"ACAD.LSP", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos::is_replacement_of(c.entry, "ACAD.LSP"), c.of_acad_lsp) << c.entry;
  }
}

// A cut run's new file for ACAD.LSP goes; the live new file of another
// file whose name begins the same way stays.
TEST_F(Replacement, ALeftoverGoesAndANeighboursNewFileStays) {
  put_files({{"ACAD/.~setupkit.ACAD.LSP.00112233445566ff", "cut"},
             {"ACAD/.~setupkit.ACAD.LSP.OLD.00112233445566ff", "live"},
             {"ACAD/ACAD.LSP", "(x)"}});
  std::optional<dos::Directory> acad = dos::open_directory("C:\\ACAD");
  ASSERT_TRUE(acad);
  dos::remove_replacements_of(*acad, "ACAD.LSP");
  EXPECT_FALSE(std::ifstream(path("ACAD/.~setupkit.ACAD.LSP.00112233445566ff")));
  EXPECT_TRUE(std::ifstream(path("ACAD/.~setupkit.ACAD.LSP.OLD.00112233445566ff")));
  EXPECT_TRUE(std::ifstream(path("ACAD/ACAD.LSP")));
}

// A new file is named so that the next run knows it for a leftover.
TEST_F(Replacement, ANewFilesNameIsKnownForOne) {
  put_tree({"ACAD/"});
  std::optional<dos::Directory> acad = dos::open_directory("C:\\ACAD");
  ASSERT_TRUE(acad);
  std::string new_name;
  dos::FilePtr out = dos::create_replacement(*acad, "ACAD.LSP", &new_name);
  ASSERT_TRUE(out);
  EXPECT_TRUE(dos::is_replacement_of(new_name, "ACAD.LSP")) << new_name;
}

}  // namespace
