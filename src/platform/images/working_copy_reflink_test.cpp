// The working copy on a file system that makes reflinks: it shares the
// image's storage, made at once whatever its size.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/images/held_image.h"
#include "support/numbered_bytes.h"
#include "support/reflink_file_system.h"
#include "support/scratch_tree.h"

namespace dos {
namespace {

// Whether every extent of the open file `fd` shares its storage with
// another file's.
bool shares_its_storage(int fd) {
  constexpr unsigned kMost = 64;
  // The extent records follow the header in one block, and the vector zeroes it, so the map starts
  // at offset 0.
  const std::size_t bytes = sizeof(struct fiemap) + kMost * sizeof(struct fiemap_extent);
  std::vector<unsigned char> buffer(bytes);
  auto* map = reinterpret_cast<struct fiemap*>(buffer.data());
  map->fm_length = FIEMAP_MAX_OFFSET;
  // Flushes the file first, so that data still waiting for its place on storage is mapped too.
  map->fm_flags = FIEMAP_FLAG_SYNC;
  map->fm_extent_count = kMost;
  // With no extents the loop would check nothing and answer true, so an empty map counts as not
  // shared.
  if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0 || map->fm_mapped_extents == 0) return false;
  for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
    if ((map->fm_extents[i].fe_flags & FIEMAP_EXTENT_SHARED) == 0) return false;
  }
  return true;
}

class WorkingCopyReflink : public ScratchTree {};

TEST_F(WorkingCopyReflink, CopySharesTheImagesStorage) {
  put_dir(path("xfs"));
  harness::ReflinkFileSystem xfs;
  if (const std::string reason = xfs.mount(root(), path("xfs")); !reason.empty()) {
    GTEST_SKIP() << "no file system with reflinks: " << reason;
  }
  const std::string image = path("xfs/hdd.img");
  const std::string bytes = numbered_bytes(8 << 20);
  put_file(image, bytes);
  ImageHoldResult result;
  {
    // Held in a block of its own, so that the hold and the copy are gone before the image is read
    // back.
    std::optional<HeldImage> held = HeldImage::hold(image, true, &result);
    ASSERT_TRUE(held) << result.why;
    std::vector<std::uint64_t> progress;
    std::string why;
    std::optional<WorkingCopy> copy =
        held->make_working_copy([&](std::uint64_t done, std::uint64_t) { progress.push_back(done); }, &why);
    ASSERT_TRUE(copy) << why;
    // A full copy in 4 MiB steps would report 4, 8 and again 8 MiB; a clone reports the size once.
    EXPECT_EQ(progress, std::vector<std::uint64_t>{bytes.size()});
    // Looked at before the write below, which gives the blocks it changes storage of their own.
    EXPECT_TRUE(shares_its_storage(copy->fd()));
    const std::string change = "NEW";
    ASSERT_EQ(::pwrite(copy->fd(), change.data(), change.size(), 0), 3);
    ASSERT_TRUE(copy->put_in_place(*held, &why)) << why;
  }
  EXPECT_EQ(file_bytes(image), "NEW" + bytes.substr(3));
}

}  // namespace
}  // namespace dos
