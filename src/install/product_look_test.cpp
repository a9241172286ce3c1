/*
 * Checks what the two looks report while the product directory goes through its states on disk.
 * The fixture lays out a distribution in DIST and a host directory ACAD without the product; each
 * test then changes the tree by hand and looks again, so later steps build on the tree that
 * earlier ones left. The host directory is opened afresh for every look, while the distribution is
 * opened once per test.
 */
#include "install/product_look.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/files/directory.h"
#include "support/scratch_tree.h"

namespace setupkit {

namespace {

using Found = ProductEntry::Found;
using Action = ProductStep::Action;

class ProductLookTest : public ScratchTree {
 protected:
  void SetUp() override {
    ScratchTree::SetUp();
    // The tests rely on these bytes: a product file put down with "help\r\n" matches its source,
    // one with "MZ other" does not match "MZ add-on".
    put_files({{"DIST/KEYPILOT.HLP", "help\r\n"}, {"DIST/KEYPILOT.EXE", "MZ add-on"},
               {"DIST/SETUPKIT.EXE", "MZ"}});
    put_tree({"ACAD/"});
  }
  Distribution distribution() {
    std::optional<dos::Directory> folder = dos::open_directory("C:\\DIST");
    EXPECT_TRUE(folder);
    // The opened folder is moved into the result, so each call opens a folder of its own.
    return Distribution{std::move(*folder), "KEYPILOT.HLP", "KEYPILOT.EXE"};
  }
  dos::Directory host() {
    std::optional<dos::Directory> dir = dos::open_directory("C:\\ACAD");
    EXPECT_TRUE(dir);
    return std::move(*dir);
  }
};

TEST_F(ProductLookTest, EachProductFileAsTheVerificationFindsIt) {
  const Distribution dist = distribution();
  // Without a product directory the look still returns an entry for it, marked missing.
  EXPECT_EQ(look_at_product(host(), &dist).directory.found, Found::kMissing);

  put_files({{"ACAD/KEYPILOT/KEYPILOT.HLP", "help\r\n"}, {"ACAD/KEYPILOT/KEYPILOT.EXE", "MZ other"}});
  ProductLook look = look_at_product(host(), &dist);
  EXPECT_EQ(look.directory.found, Found::kPresent);
  ASSERT_EQ(look.files.size(), 2u);
  EXPECT_EQ(look.files[0].dos_path, "C:\\ACAD\\KEYPILOT\\KEYPILOT.HLP");
  EXPECT_EQ(look.files[0].host_path, path("ACAD/KEYPILOT/KEYPILOT.HLP"));
  EXPECT_EQ(look.files[0].found, Found::kSame);
  EXPECT_EQ(look.files[1].found, Found::kDiffers);
  // Nothing to compare with: whole files are present.
  look = look_at_product(host(), nullptr);
  EXPECT_EQ(look.files[1].found, Found::kPresent);

  // The second name raises the file's link count to 2, which makes it unusable whatever bytes it
  // holds.
  ASSERT_EQ(::link(path("ACAD/KEYPILOT/KEYPILOT.EXE").c_str(), path("ACAD/OTHER.EXE").c_str()), 0);
  ASSERT_EQ(::unlink(path("ACAD/KEYPILOT/KEYPILOT.HLP").c_str()), 0);
  look = look_at_product(host(), &dist);
  EXPECT_EQ(look.files[0].found, Found::kMissing);
  EXPECT_EQ(look.files[1].found, Found::kUnusable);
  EXPECT_NE(look.files[1].reason.find("more than one link"), std::string::npos);
}

TEST_F(ProductLookTest, APlanSaysWhatTheInstallationWouldDoToEachProductFile) {
  const Distribution dist = distribution();
  ProductPlan plan = plan_product_files(host(), dist);
  EXPECT_EQ(plan.directory.action, Action::kCreate);
  ASSERT_EQ(plan.files.size(), 2u);
  EXPECT_EQ(plan.files[0].action, Action::kCopy);
  EXPECT_EQ(plan.files[1].dos_path, "C:\\ACAD\\KEYPILOT\\KEYPILOT.EXE");
  EXPECT_EQ(plan.files[1].host_path, path("ACAD/KEYPILOT/KEYPILOT.EXE"));
  // Space is counted in whole blocks, so the exact figure depends on the file system; the test
  // asks only for more than zero.
  EXPECT_GT(plan.bytes, 0u);

  put_files({{"ACAD/KEYPILOT/KEYPILOT.HLP", "help\r\n"}});
  // The link points at a regular file that exists beside it, so the plan has to judge the link
  // itself and not its target.
  ASSERT_EQ(::symlink("KEYPILOT.HLP", path("ACAD/KEYPILOT/KEYPILOT.EXE").c_str()), 0);
  plan = plan_product_files(host(), dist);
  EXPECT_EQ(plan.directory.action, Action::kUse);
  EXPECT_EQ(plan.files[0].action, Action::kUnchanged);
  EXPECT_EQ(plan.files[1].action, Action::kBlocked);
  EXPECT_NE(plan.files[1].reason.find("is a link"), std::string::npos) << plan.files[1].reason;

  ASSERT_EQ(::unlink(path("ACAD/KEYPILOT/KEYPILOT.EXE").c_str()), 0);
  ASSERT_EQ(::unlink(path("ACAD/KEYPILOT/KEYPILOT.HLP").c_str()), 0);
  // rmdir takes only an empty directory, so both entries go first; the name is then free for a
  // plain file.
  ASSERT_EQ(::rmdir(path("ACAD/KEYPILOT").c_str()), 0);
  put_files({{"ACAD/KEYPILOT", "a plain file"}});
  plan = plan_product_files(host(), dist);
  EXPECT_EQ(plan.directory.action, Action::kBlocked);
  EXPECT_EQ(plan.directory.reason, "is not a directory");
}

}  // namespace

}  // namespace setupkit
