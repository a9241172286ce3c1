/*
 * Checks when a directory listing is reused and when it is read again, by counting the list calls
 * that reach a FaultyOs. Listings go through findfirst and findnext, so the cache is tested as its
 * callers use it. The fixture fixes the directory times, and a test moves them itself to make a
 * change visible.
 */
#include "platform/files/dir_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "platform/files/find.h"
#include "support/faulty_os.h"
#include "support/scratch_tree.h"

namespace dos {
namespace {

class DirCache : public ScratchTree {
 protected:
  void SetUp() override {
    ScratchTree::SetUp();
    put_tree({"ONE/", "TWO/", "ONE/A.LSP"});
    os_.fixed_dir_times = true;
    set_os(&os_);
  }

  std::vector<std::string> names(const std::string& dos_path) {
    std::vector<std::string> out;
    ffblk blk;
    for (int rc = findfirst(dos_path.c_str(), &blk, FA_DIREC); rc == 0;
         rc = findnext(&blk)) {
      out.push_back(blk.ff_name);
    }
    return out;
  }

  FaultyOs os_;
};

using Names = std::vector<std::string>;

TEST_F(DirCache, SettledDirectoryIsReadOnceForListingsInARow) {
  EXPECT_EQ(names("C:\\ONE\\A.LSP"), Names{"A.LSP"});
  EXPECT_EQ(names("C:\\ONE\\*.*"), Names{"A.LSP"});
  EXPECT_EQ(os_.lists, 1);
  EXPECT_EQ(names("C:\\TWO\\*.*"), Names{});
  EXPECT_EQ(names("C:\\ONE\\*.*"), Names{"A.LSP"});
  // One read for the first two listings, one for TWO, and one more for ONE, whose listing TWO had
  // replaced.
  EXPECT_EQ(os_.lists, 3);  // another directory came between
}

TEST_F(DirCache, RecentlyChangedDirectoryIsReadEachTime) {
  // Its times might not yet show a change made within the same clock tick.
  os_.dir_modified = os_.dir_changed = {time(nullptr), 0};
  names("C:\\ONE\\*.*");
  // The change is less than three seconds old, so the stamp is not settled and the second listing
  // cannot reuse the first.
  names("C:\\ONE\\*.*");
  EXPECT_EQ(os_.lists, 2);
}

TEST_F(DirCache, ChangeInEitherTimeIsSeen) {
  names("C:\\ONE\\*.*");
  put_file(path("ONE/B.LSP"), "");
  // One nanosecond is enough, as the times are compared for equality.
  ++os_.dir_modified.tv_nsec;
  EXPECT_EQ(names("C:\\ONE\\*.*"), (Names{"A.LSP", "B.LSP"}));
  put_file(path("ONE/C.LSP"), "");
  ++os_.dir_changed.tv_nsec;
  EXPECT_EQ(names("C:\\ONE\\*.*"), (Names{"A.LSP", "B.LSP", "C.LSP"}));
}

TEST_F(DirCache, AnotherDirectoryAtThePathIsReadAgain) {
  names("C:\\ONE\\*.*");
  // The times stay fixed through the renames, so the inode is what tells the two directories
  // apart.
  ASSERT_EQ(std::rename(path("ONE").c_str(), path("OLD").c_str()), 0);
  ASSERT_EQ(std::rename(path("TWO").c_str(), path("ONE").c_str()), 0);
  EXPECT_EQ(names("C:\\ONE\\*.*"), Names{});
}

TEST_F(DirCache, AnotherOsReadsAgain) {
  names("C:\\ONE\\*.*");
  FaultyOs other;
  other.fixed_dir_times = true;
  set_os(&other);
  names("C:\\ONE\\*.*");
  EXPECT_EQ(other.lists, 1);
}

}  // namespace
}  // namespace dos
