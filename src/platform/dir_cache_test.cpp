/*
 * Checks when read_directory reuses its kept listing, by way of findfirst and findnext as callers
 * use it. The fixture's TimesOs counts the listings made and carries the directory times, which
 * the tests move by hand to make a directory look settled, fresh or changed.
 */
#include "platform/dir_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "platform/find.h"
#include "platform/test_tree.h"

namespace dos {
namespace {

class DirCache : public testing::TempTree {
 protected:
  void SetUp() override {
    TempTree::SetUp();
    make_dir("ONE");
    make_dir("TWO");
    make_file("ONE/A.LSP");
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

  testing::TimesOs os_;
};

using Names = std::vector<std::string>;

TEST_F(DirCache, SettledDirectoryIsReadOnceForListingsInARow) {
  // A search for one file lists its directory too, so the wildcard search after it finds the
  // listing kept.
  EXPECT_EQ(names("C:\\ONE\\A.LSP"), Names{"A.LSP"});
  EXPECT_EQ(names("C:\\ONE\\*.*"), Names{"A.LSP"});
  EXPECT_EQ(os_.lists, 1);
  EXPECT_EQ(names("C:\\TWO\\*.*"), Names{});
  EXPECT_EQ(names("C:\\ONE\\*.*"), Names{"A.LSP"});
  EXPECT_EQ(os_.lists, 3);  // another directory came between
}

TEST_F(DirCache, RecentlyChangedDirectoryIsReadEachTime) {
  // Its times might not yet show a change made within the same clock tick.
  os_.modified = os_.changed = {time(nullptr), 0};
  names("C:\\ONE\\*.*");
  names("C:\\ONE\\*.*");
  EXPECT_EQ(os_.lists, 2);
}

TEST_F(DirCache, ChangeInEitherTimeIsSeen) {
  names("C:\\ONE\\*.*");
  make_file("ONE/B.LSP");
  // One nanosecond is enough, as the times are compared for equality and not for order.
  ++os_.modified.tv_nsec;
  EXPECT_EQ(names("C:\\ONE\\*.*"), (Names{"A.LSP", "B.LSP"}));
  make_file("ONE/C.LSP");
  ++os_.changed.tv_nsec;
  EXPECT_EQ(names("C:\\ONE\\*.*"), (Names{"A.LSP", "B.LSP", "C.LSP"}));
}

TEST_F(DirCache, AnotherDirectoryAtThePathIsReadAgain) {
  names("C:\\ONE\\*.*");
  ASSERT_EQ(std::rename(host("ONE").c_str(), host("OLD").c_str()), 0);
  // The path stays the same, but the inode under it is now that of the empty TWO.
  ASSERT_EQ(std::rename(host("TWO").c_str(), host("ONE").c_str()), 0);
  EXPECT_EQ(names("C:\\ONE\\*.*"), Names{});
}

TEST_F(DirCache, AnotherOsReadsAgain) {
  names("C:\\ONE\\*.*");
  testing::TimesOs other;
  set_os(&other);
  names("C:\\ONE\\*.*");
  // The second Os has its own counter, so 1 means that the listing kept from os_ was not used.
  EXPECT_EQ(other.lists, 1);
}

}  // namespace
}  // namespace dos
