// The wait for the lock of a held image, on the screen as the other lock
// waits are.
#include "screen/lock_wait.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/files/lock_wait.h"
#include "support/faulty_os.h"
#include "support/scratch_tree.h"

namespace setupkit {
namespace {

constexpr const char* kText = "Waiting for the image that another program holds ...";

class ImageLockWaitTest : public ScratchTree {
 protected:
  void SetUp() override {
    ScratchTree::SetUp();
    image_ = path("hdd.img");
    put_file(image_, "image");
  }
  void TearDown() override {
    dos::set_os(nullptr);
    dos::set_lock_wait_limit(std::nullopt);
    ScratchTree::TearDown();
  }

  // Whether a row shows `text` (centred, as wait lines are).
  bool shows(const std::string& text) const {
    const std::vector<std::string> all = rows(1, 25);
    return std::any_of(all.begin(), all.end(), [&](const std::string& row) {
      const std::size_t at = row.find(text);
      return at != std::string::npos && at == row.find_first_not_of(' ');
    });
  }

  std::string image_;
};

std::string this_process() {
  return "process " + std::to_string(::getpid()) + " (" + dos::process_name(::getpid()) + ")";
}

// While the lock is held, the wait line and the line naming its holder
// show; when it is let go the image is held and the lines are gone.
TEST_F(ImageLockWaitTest, ShowsTheHolderUntilTheLockIsLetGo) {
  dos::ImageHoldResult result;
  std::optional<dos::HeldImage> first = dos::HeldImage::hold(image_, true, &result);
  ASSERT_TRUE(first);
  FaultyOs os;
  int flocks = 0;
  bool shown = false;
  os.on_call = [&](std::string_view call, std::string_view) {
    if (call != "flock" || ++flocks != 4) return;
    shown = shows(kText) && shows("Held by " + this_process() + "; Ctrl-C ends the run.");
    first.reset();
  };
  dos::set_os(&os);
  const std::optional<dos::HeldImage> second =
      dos::HeldImage::hold(image_, true, &result, image_lock_wait(kText));
  ASSERT_TRUE(second) << result.why;
  EXPECT_TRUE(shown);
  EXPECT_FALSE(shows(kText));
}

// The run's limit ends the wait: the reason names the holder and the limit.
TEST_F(ImageLockWaitTest, LimitEndsTheWait) {
  dos::ImageHoldResult result;
  const std::optional<dos::HeldImage> first = dos::HeldImage::hold(image_, false, &result);
  ASSERT_TRUE(first);
  dos::set_lock_wait_limit(1u);
  EXPECT_FALSE(dos::HeldImage::hold(image_, true, &result, image_lock_wait(kText)));
  EXPECT_EQ(result.status, dos::ImageHoldStatus::kBusy);
  EXPECT_EQ(result.why, "still locked by " + this_process() + " after 1 s of waiting (--lock-wait)");
  EXPECT_FALSE(shows(kText));
}

}  // namespace
}  // namespace setupkit
