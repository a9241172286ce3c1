/*
 * Feeds the two parsers fixed text in the form mdir and mattrib print, so the tests need neither
 * mtools nor a disk image. The main test parses the listing first and then applies the attributes
 * to the same tree; the others cover refused text, skipped lines and the joining of paths.
 */
#include "platform/images/fat_listing.h"

#include <gtest/gtest.h>

#include "platform/files/find.h"

namespace {

// What mdir -/ -a and mattrib -/ print with the run's settings, long names,
// lower-case short names (their case bits) and a hidden directory among them.
constexpr std::string_view kListing =
    " Volume in drive S is TEST       \n"
    " Volume Serial Number is 4FE9-04DC\n"
    "Directory for S:/\n"
    "\n"
    "ZED      TXT         4 2026-12-25  18:13 \n"
    "ACAD-R~1     <DIR>     2026-12-25   8:10  acad-release12\n"
    "HIDDEN       <DIR>     2026-12-25   8:13 \n"
    "        3 files                   4 bytes\n"
    "\n"
    "Directory for S:/acad-release12\n"
    "\n"
    ".            <DIR>     2026-12-25   8:10 \n"
    "..           <DIR>     2026-12-25   8:10 \n"
    "LONGNA~1 TXT   8388608 2026-12-25   8:11  Long Name.txt\n"
    "acad     lsp         2 2026-12-25   8:10 \n"
    "NOEXT                4 2026-12-25   8:13 \n"
    "        5 files           8 388 614 bytes\n"
    "\n"
    "Directory for S:/HIDDEN\n"
    "\n"
    ".            <DIR>     2026-12-25   8:13 \n"
    "..           <DIR>     2026-12-25   8:13 \n"
    "        2 files                   0 bytes\n"
    "\n"
    "Total files listed:\n"
    "       10 files           8 388 618 bytes\n"
    "                         20 899 840 bytes free\n";

// The first line is the root's own and belongs to no entry. HIDDEN comes last here but before the
// contents of acad-release12 in the listing, so entries must be matched by path and not by
// position. In "  A   HR" the letters stand in columns 2, 6 and 7.
constexpr std::string_view kAttributes =
    "             S:/\n"
    "  A          S:/ZED.TXT\n"
    "             S:/acad-release12\n"
    "  A   HR     S:/acad-release12/Long Name.txt\n"
    "  A  S       S:/acad-release12/acad.lsp\n"
    "             S:/acad-release12/NOEXT\n"
    "      H      S:/HIDDEN\n";

TEST(FatListing, ReadsShortNamesOrderSizesAndAttributes) {
  dos::FatTree tree;
  std::string why;
  ASSERT_TRUE(dos::parse_fat_listing(kListing, &tree, &why)) << why;
  dos::apply_fat_attributes(kAttributes, &tree);
  EXPECT_EQ(tree.free_bytes, 20899840u);
  // HIDDEN counts as a directory although it lists only "." and "..".
  ASSERT_EQ(tree.directories.size(), 3u);

  const auto& root = tree.directories.at("S:/");
  // Three entries also means that the summary line "3 files" was not taken for a fourth.
  ASSERT_EQ(root.size(), 3u);
  EXPECT_EQ(root[0].name, "ZED.TXT");  // the order on disk, not byte order
  EXPECT_EQ(root[0].attributes, dos::kFatArchive);
  EXPECT_EQ(root[1].name, "ACAD-R~1");
  EXPECT_EQ(root[1].mtools_name, "acad-release12");
  EXPECT_TRUE(root[1].directory);
  EXPECT_EQ(root[2].attributes, dos::FA_HIDDEN);

  // The key holds the long name, as the header line does; the short name ACAD-R~1 would not be
  // found.
  const auto& inner = tree.directories.at("S:/acad-release12");
  ASSERT_EQ(inner.size(), 3u);
  EXPECT_EQ(inner[0].name, "LONGNA~1.TXT");
  EXPECT_EQ(inner[0].mtools_name, "Long Name.txt");
  EXPECT_EQ(inner[0].size, 8388608u);
  EXPECT_EQ(inner[0].attributes, dos::kFatArchive | dos::FA_HIDDEN | dos::FA_RDONLY);
  // Lower case shown from the case bits: DOS shows the name in upper case.
  EXPECT_EQ(inner[1].name, "ACAD.LSP");
  EXPECT_EQ(inner[1].mtools_name, "acad.lsp");
  EXPECT_EQ(inner[1].attributes, dos::kFatArchive | dos::FA_SYSTEM);
  EXPECT_EQ(inner[2].name, "NOEXT");
  EXPECT_EQ(inner[2].attributes, 0);
  // at() throws for an unknown key, so this checks both that the directory is in the tree and that
  // it has no entries.
  EXPECT_TRUE(tree.directories.at("S:/HIDDEN").empty());
}

TEST(FatListing, RefusesWhatIsNoListing) {
  dos::FatTree tree;
  std::string why;
  // With no header line there is no current directory, so the message is passed over and the
  // missing root is what makes the call fail.
  EXPECT_FALSE(dos::parse_fat_listing("mdir: Cannot initialize 'S:'\n", &tree, &why));
  EXPECT_EQ(why, "mdir listed no root directory");
}

TEST(FatListing, LeavesOutWhatIsNoDirectoryOfTheVolumeOrNoName) {
  dos::FatTree tree;
  std::string why;
  // AC/D is dropped because a slash in a name would read as a path separator. X stands under a
  // header that is not on S:/ and must not end up in the root, which was the directory before it.
  ASSERT_TRUE(dos::parse_fat_listing("Directory for S:/\n\nAC/D    TXT         1 2026-12-25   8:10 \n"
                                     "OK       TXT         1 2026-12-25   8:10 \n"
                                     "Directory for elsewhere\n\nX        TXT         1 "
                                     "2026-12-25   8:10 \n",
                                     &tree, &why))
      << why;
  ASSERT_EQ(tree.directories.size(), 1u);
  ASSERT_EQ(tree.directories.at("S:/").size(), 1u);
  EXPECT_EQ(tree.directories.at("S:/")[0].name, "OK.TXT");
}

// The root already ends in a slash and gets no second one; a directory below it needs one added.
TEST(FatListing, JoinsPathsOfTheRootAndBelow) {
  EXPECT_EQ(dos::mtools_path_of("S:/", "ACAD"), "S:/ACAD");
  EXPECT_EQ(dos::mtools_path_of("S:/ACAD", "Long Name.txt"), "S:/ACAD/Long Name.txt");
}

}  // namespace
