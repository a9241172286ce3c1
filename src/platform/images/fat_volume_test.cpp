/*
 * Checks find_fat_volume against images built on disk: first that it finds the offset and table
 * slot the image maker reports, then that it gives the right reason when there is no volume. The
 * refusal cases start from a good hard-disk image and overwrite a few bytes at its start.
 */
#include "platform/images/fat_volume.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/fat_image.h"
#include "support/scratch_tree.h"

namespace {

class FatVolumeTest : public ScratchTree {
 protected:
  // The volume of the image at `path`, or the reason in *why.
  static std::optional<dos::FatVolume> volume_of(const std::string& path, std::string* why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Not an ASSERT, which needs a function returning void; a failed open is recorded and the call
    // goes on with -1.
    EXPECT_GE(fd, 0);
    std::optional<dos::FatVolume> volume = dos::find_fat_volume(fd, why);
    ::close(fd);
    return volume;
  }

  // Overwrites in place without O_TRUNC, so the rest of the image stays. A failed ASSERT leaves
  // only this helper, not the calling test.
  static void write_at(const std::string& path, off_t at, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }
};

TEST_F(FatVolumeTest, FindsTheVolumeOfEachKindAsDosboxDoes) {
  REQUIRE_FAT_TOOLS();
  for (const fat_image::Kind kind :
       {fat_image::Kind::kFloppy, fat_image::Kind::kHardDisk, fat_image::Kind::kFat32}) {
    SCOPED_TRACE(fat_image::kind_name(kind));
    const fat_image::Image image =
        fat_image::make_image(path(std::string(fat_image::kind_name(kind)) + ".img"), kind);
    std::string why;
    const std::optional<dos::FatVolume> volume = volume_of(image.path, &why);
    ASSERT_TRUE(volume) << why;
    EXPECT_EQ(volume->offset, image.offset);
    EXPECT_EQ(volume->partition, kind == fat_image::Kind::kHardDisk ? 0 : -1);
    EXPECT_GE(volume->cluster_bytes, 512u);
  }
}

TEST_F(FatVolumeTest, TellsWhyAnImageHoldsNoFatVolume) {
  REQUIRE_FAT_TOOLS();
  struct Case {
    const char* name;
    std::string bytes;  // written over the start of a partitioned hard disk
    off_t at;
    const char* why;
  };
  // One 16-byte table entry: byte 4 is the type, bytes 12 to 15 the little-endian sector count,
  // here 16.
  std::string linux_slot(16, '\0');
  linux_slot[4] = '\x83';
  linux_slot[12] = '\x10';  // a size: the slot is used
  // The table starts at byte 446 and its four entries take 64 bytes, so clearing them ends at 510
  // and spares the signature there; clearing all 512 bytes removes that too.
  const Case cases[] = {
      {"a Linux partition first", linux_slot, 446, "its first partition is of type 0x83, not FAT"},
      {"no partition", std::string(64, '\0'), 446, "its partition table has no partition"},
      {"a qcow2 image", "QFI\xfb", 0, "a qcow2 image, not a raw disk image: convert it"},
      {"no table", std::string(512, '\0'), 0, "neither a FAT boot sector nor a partition table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new image for each case, so no earlier overwrite carries over.
    const fat_image::Image image = fat_image::make_image(path(std::string(c.name) + ".img"),
                                                         fat_image::Kind::kHardDisk);
    write_at(image.path, c.at, c.bytes);
    std::string why;
    EXPECT_FALSE(volume_of(image.path, &why));
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
  put_files({{"small.img", "tiny"}});
  std::string why;
  EXPECT_FALSE(volume_of(path("small.img"), &why));
  EXPECT_EQ(why, "it is too small to hold a FAT volume");
}

}  // namespace
