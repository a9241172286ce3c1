// The tests' FAT images themselves: each kind holds the sample host tree
// put in by mcopy, lists every entry with its short name, attributes and
// bytes, passes fsck.fat, fails it once a FAT is damaged, and is read by
// DOSBox where DOSBox mounts that kind.
#include "support/fat_image.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "harness/scratch.h"
#include "support/dosbox.h"

namespace {

using fat_image::Kind;

class FatImage : public ::testing::TestWithParam<Kind> {};

const std::string kSample = std::string(SETUPKIT_SOURCE_DIR) + "/sample/ACAD";

TEST_P(FatImage, HoldsTheSampleTreeAsDosAndFsckSeeIt) {
  REQUIRE_FAT_TOOLS();
  harness::ScratchDir scratch;
  const fat_image::Image image = fat_image::make_image(scratch / "disk.img", GetParam());
  fat_image::copy_in(image, kSample, "::/");
  fat_image::make_dir(image, "::/ACAD/support files");
  fat_image::put_file(image, "::/ACAD/support files/acad.lsp", "(princ)\r\n");
  fat_image::set_attributes(image, "::/ACAD/ACAD.OVL", "+h +s +r");

  const fat_image::Listing listing = fat_image::list(image);
  // mcopy writes a folder's entries in the order the host lists them.
  std::set<std::string> shown;
  for (const fat_image::Entry& entry : listing) {
    shown.insert(entry.short_path + " " + entry.attributes + (entry.directory ? " dir" : ""));
  }
  EXPECT_EQ(shown, (std::set<std::string>{
                       "::/ACAD  dir", "::/ACAD/SUPPORT  dir", "::/ACAD/SUPPOR~1  dir",
                       "::/ACAD/ACAD.EXE A", "::/ACAD/ACAD.OVL ASHR", "::/ACAD/ACADL.OVL A",
                       "::/ACAD/ACAD.PGP A", "::/ACAD/SUPPORT/ACAD.LSP A",
                       "::/ACAD/SUPPOR~1/ACAD.LSP A"}));
  EXPECT_EQ(listing.front().short_path, "::/ACAD");
  for (const fat_image::Entry& entry : listing) {
    if (entry.short_path == "::/ACAD/SUPPORT/ACAD.LSP") {
      EXPECT_EQ(entry.bytes, harness::read_file(kSample + "/SUPPORT/ACAD.LSP"));
    }
    if (entry.short_path == "::/ACAD/SUPPOR~1") {
      EXPECT_EQ(entry.name, "support files");
    }
  }
  EXPECT_EQ(fat_image::file_bytes(image, "::/ACAD/SUPPOR~1/ACAD.LSP"), "(princ)\r\n");
  const fat_image::Check clean = fat_image::check(image);
  EXPECT_TRUE(clean.clean) << clean.report;

  // The listing sees a changed byte and a changed attribute.
  fat_image::put_file(image, "::/ACAD/ACAD.PGP", "other");
  fat_image::set_attributes(image, "::/ACAD/ACAD.EXE", "-a");
  const std::string changed = fat_image::differences(listing, fat_image::list(image));
  EXPECT_NE(changed.find("changed: ::/ACAD/ACAD.PGP"), std::string::npos) << changed;
  EXPECT_NE(changed.find("changed: ::/ACAD/ACAD.EXE"), std::string::npos) << changed;

  // Clusters marked taken in the first FAT alone: no longer clean. The
  // first FAT starts after the reserved sectors the boot sector counts.
  const std::string boot = harness::read_file(image.path).substr(image.offset, 512);
  const std::uint64_t reserved = static_cast<unsigned char>(boot[14]) |
                                 static_cast<unsigned char>(boot[15]) << 8;
  {
    std::fstream file(image.path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(image.offset + reserved * 512 + 200));
    file.write("\xff\xff\xff\xff", 4);
  }
  const fat_image::Check damaged = fat_image::check(image);
  EXPECT_FALSE(damaged.clean) << damaged.report;
}

// DOSBox reads the tree from each kind it mounts (not FAT32).
class FatImageInDosbox : public ::testing::TestWithParam<Kind> {};

TEST_P(FatImageInDosbox, DosboxReadsTheTree) {
  REQUIRE_FAT_TOOLS();
  REQUIRE_DOSBOX();
  harness::ScratchDir scratch;
  const fat_image::Image image = fat_image::make_image(scratch / "disk.img", GetParam());
  const std::optional<dosbox::ImageMount> mount = fat_image::dosbox_mount(image, 'C');
  ASSERT_TRUE(mount.has_value());
  fat_image::copy_in(image, kSample, "::/");
  dosbox::Session session;
  session.conf = dosbox::headless_conf({{'E', scratch / "out"}}, {*mount});
  session.commands = {"type C:\\ACAD\\SUPPORT\\ACAD.LSP > E:\\LSP.TXT"};
  session.out_drive = 'E';
  session.out_dir = scratch / "out";
  session.home = scratch.path();
  const dosbox::Result result = dosbox::run(session);
  ASSERT_TRUE(result.finished) << result.log;
  EXPECT_EQ(dosbox::output(session, "LSP.TXT"), harness::read_file(kSample + "/SUPPORT/ACAD.LSP"))
      << result.log;
}

std::string kind_test_name(const ::testing::TestParamInfo<Kind>& info) {
  switch (info.param) {
    case Kind::kFloppy: return "Fat12Floppy";
    case Kind::kHardDisk: return "Fat16PartitionedHardDisk";
    case Kind::kFat32: return "Fat32Volume";
  }
  return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Kinds, FatImage,
                         ::testing::Values(Kind::kFloppy, Kind::kHardDisk, Kind::kFat32),
                         kind_test_name);
INSTANTIATE_TEST_SUITE_P(Kinds, FatImageInDosbox, ::testing::Values(Kind::kFloppy, Kind::kHardDisk),
                         kind_test_name);

}  // namespace
