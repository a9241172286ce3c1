/*
 * Turns counts of reads into the progress steps due, jumping from one step to the next instead of
 * counting single reads.
 */
#include "install/progress.h"

#include <algorithm>

namespace setupkit {

std::int16_t step_percent(std::int16_t number) {
  return static_cast<std::int16_t>(number * 100.0f / 72.0f);
}

ProgressCounter::ProgressCounter(std::int64_t size)
    : step_size_(size > 0 ? size / kBarCells : 0) {}

std::vector<ProgressStep> ProgressCounter::count(std::int64_t reads) {
  std::vector<ProgressStep> drawn;
  // With no step size the counter, at 1 or more, never equals it.
  while (reads > 0 && step_size_ > 0 && !passed_) {
    // With size 144 the step size is 2: from a counter of 1, one more read completes the step.
    const std::int64_t to_equality = step_size_ - counter_;
    if (reads < to_equality) break;
    reads -= to_equality;
    reads_ += to_equality;
    counter_ = step_size_;
    const std::int16_t percent = step_percent(step_number_);
    if (percent > 100) {
      // Size 72 gets here at read 73, where step 73 would show 101 percent.
      passed_ = true;
      break;
    }
    drawn.push_back({reads_, step_number_, percent, step_number_ + 4});
    ++step_number_;
    counter_ = 0;
  }
  reads_ += reads;
  counter_ += reads;
  return drawn;
}

std::int64_t ProgressCounter::reads_before_next_step(std::int64_t most) const {
  if (step_size_ <= 0 || passed_) return most;
  return std::min(most, step_size_ - counter_);
}

int ProgressCounter::banner_column() const {
  // After all 72 steps this gives 73 / 2 - 9 = 27, equal to kBannerColumn.
  const int column = step_number_ / 2 - 9;
  return column >= 1 ? column : kBannerColumn;
}

}  // namespace setupkit
