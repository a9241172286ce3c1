// The step arithmetic of the copy's progress display.
//
// The DOS copy moved one byte at a time and counted every read, the final
// one that met the end of the source included; every time the count since
// the last step reached the step size (the source's size / 72) it drew the
// next of 72 steps. ProgressCounter keeps that count but takes reads in
// blocks, so a copy that moves large blocks draws each step at exactly the
// read count where the byte-at-a-time copy drew it.
#pragma once

#include <cstdint>
#include <vector>

namespace setupkit {

// Cells of the bar; the display's fixed positions.
constexpr int kBarCells = 72;
constexpr int kPercentColumn = 43;
constexpr int kProgressTextRow = 22;
constexpr int kProgressBarRow = 24;
// Where the closing banner stands after every copy of 72 bytes or more.
constexpr int kBannerColumn = 27;

// One drawn step.
struct ProgressStep {
  std::int64_t at;        // the read count (since the copy began) it falls on
  std::int16_t number;    // 1 to 72
  std::int16_t percent;   // shown with "%3d %"
  int column;             // of its full block on row 24: number + 4
  bool operator==(const ProgressStep&) const = default;
};

// The percentage of step `number`: number * 100 / 72 in single precision,
// truncated toward zero.
std::int16_t step_percent(std::int16_t number);

class ProgressCounter {
 public:
  // `size` is the source's length in bytes; a negative one (not known)
  // counts as 0, which gives no steps.
  explicit ProgressCounter(std::int64_t size);

  // Counts `reads` more reads and returns the steps that fall among them,
  // in order.
  std::vector<ProgressStep> count(std::int64_t reads);

  // At most `most`, and no more reads than the next step still waits for,
  // so that a copy moving that many at a time draws each step as soon as
  // its bytes are copied.
  std::int64_t reads_before_next_step(std::int64_t most) const;

  std::int64_t step_size() const { return step_size_; }
  // The number of the next step to draw: one more than the steps drawn.
  std::int16_t step_number() const { return step_number_; }
  // Column of the closing banner on row 24: step number / 2 - 9, or
  // kBannerColumn where that falls off the screen (fewer than 20 steps).
  int banner_column() const;

 private:
  std::int64_t step_size_;
  std::int64_t reads_ = 0;
  std::int64_t counter_ = 0;
  std::int16_t step_number_ = 1;
  bool passed_ = false;  // a step over 100 % was met; no equality follows
};

}  // namespace setupkit
