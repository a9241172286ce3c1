#include "install/progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "support/progress_steps.h"

namespace setupkit {

namespace {

// The display's counting as the DOS copy did it, one read at a time: every
// read counts, the final one that meets the end included; at each equality
// with the step size a step is drawn unless its percentage is over 100.
struct ByteModel {
  std::vector<ProgressStep> drawn;
  std::vector<std::int64_t> undrawn_equalities;  // read counts
  std::int16_t step_number = 1;
  std::int32_t counter = 0;
};

ByteModel run_byte_model(std::int64_t size) {
  ByteModel model;
  const std::int32_t step_size = static_cast<std::int32_t>(size / 72);
  for (std::int64_t read = 1; read <= size + 1; ++read) {
    ++model.counter;
    if (model.counter != step_size) continue;
    const auto percent =
        static_cast<std::int16_t>(model.step_number * 100.0f / 72.0f);
    if (percent > 100) {
      model.undrawn_equalities.push_back(read);
      continue;
    }
    ++model.step_number;
    model.drawn.push_back({read, static_cast<std::int16_t>(model.step_number - 1),
                           percent, model.step_number + 3});
    model.counter = 0;
  }
  return model;
}

std::string shown(std::int16_t percent) {
  const dos::PrintfArg arg = static_cast<long>(percent);
  return dos::format("%3d %", &arg, 1);
}

struct SizeCase {
  std::int64_t size;
  std::int64_t step_size;
  std::size_t steps;              // drawn, step k at read k * step size
  std::int64_t first_at, last_at;  // read counts of steps 1 and 72
  std::int64_t undrawn_equality;  // read count of the 73rd equality, 0: none
  std::int16_t final_step;
  int banner_column;
};

// Sizes that the display's rules single out.
const std::vector<SizeCase> kSizes = {
    // size       step size  steps first    last        73rd  final banner
    {0,           0,         0,    0,       0,          0,    1,    27},
    {1,           0,         0,    0,       0,          0,    1,    27},
    {71,          0,         0,    0,       0,          0,    1,    27},
    {72,          1,         72,   1,       72,         73,   73,   27},
    {143,         1,         72,   1,       72,         73,   73,   27},
    {144,         2,         72,   2,       144,        0,    73,   27},
    {10'000'000,  138'888,   72,   138'888, 9'999'936,  0,    73,   27},
};

TEST(ProgressCounterTest, StepsOfTheSizesThatMatter) {
  for (const SizeCase& c : kSizes) {
    SCOPED_TRACE("size " + std::to_string(c.size));
    ProgressCounter counter(c.size);
    EXPECT_EQ(counter.step_size(), c.step_size);
    const std::vector<ProgressStep> steps = counter.count(c.size + 1);
    ASSERT_EQ(steps.size(), c.steps);
    if (c.steps > 0) {
      EXPECT_EQ(steps.front().at, c.first_at);
      EXPECT_EQ(steps.back().at, c.last_at);
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const auto k = static_cast<std::int16_t>(i + 1);
      EXPECT_EQ(steps[i].number, k);
      EXPECT_EQ(steps[i].at, k * c.step_size) << "step " << k;
      EXPECT_EQ(steps[i].column, k + 4) << "step " << k;
      EXPECT_LE(steps[i].at, c.size) << "a step on the read that meets the end";
    }
    if (c.steps == 72) {
      EXPECT_EQ(shown(steps[0].percent), "  1 %");
      EXPECT_EQ(shown(steps[17].percent), " 25 %");
      EXPECT_EQ(shown(steps[35].percent), " 50 %");
      EXPECT_EQ(shown(steps[53].percent), " 75 %");
      EXPECT_EQ(shown(steps[71].percent), "100 %");
    }
    EXPECT_EQ(counter.step_number(), c.final_step);
    EXPECT_EQ(counter.banner_column(), c.banner_column);

    const ByteModel model = run_byte_model(c.size);
    EXPECT_EQ(model.drawn, steps);
    EXPECT_EQ(model.step_number, c.final_step);
    EXPECT_EQ(model.undrawn_equalities,
              c.undrawn_equality ? std::vector<std::int64_t>{c.undrawn_equality}
                                 : std::vector<std::int64_t>{});
  }
}

TEST(ProgressCounterTest, FinalReadLeavesTheCounterShortOfTheNextStep) {
  // 144 bytes: the 145th read (the end) leaves the counter at 1, so a
  // copy that went on would draw nothing until a 146th read.
  EXPECT_EQ(run_byte_model(144).counter, 1);
  ProgressCounter counter(144);
  counter.count(145);
  EXPECT_TRUE(counter.count(1000).empty());
  EXPECT_EQ(counter.step_number(), 73);
}

TEST(ProgressCounterTest, PercentagesAreTheIntegerQuotient) {
  for (std::int16_t k = 1; k <= 73; ++k) {
    EXPECT_EQ(step_percent(k), k * 100 / 72) << "step " << k;
  }
  EXPECT_EQ(step_percent(73), 101);
}

TEST(ProgressCounterTest, FirstPercentagesClimbUnevenly) {
  // Percentages 1, 2, 4, 5, 6, 8 at the first steps, as a user sees them.
  const std::vector<ProgressStep> steps = progress_steps(720);
  ASSERT_EQ(steps.size(), 72u);
  const std::vector<int> first = {1, 2, 4, 5, 6, 8};
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(steps[i].percent, first[i]) << "step " << i + 1;
  }
}

// Sizes around the multiples of 72, small and large, and around the
// stream's and the copy's block sizes.
std::vector<std::int64_t> sweep_sizes() {
  std::vector<std::int64_t> sizes;
  for (std::int64_t s = 0; s <= 300; ++s) sizes.push_back(s);
  for (const std::int64_t base :
       {72LL * 5, 72LL * 100, 72LL * 911, 72LL * 65536, 72LL * 138'888,
        65536LL, 1LL << 20}) {
    for (std::int64_t d = -2; d <= 2; ++d) sizes.push_back(base + d);
  }
  return sizes;
}

// The steps that counting a `size`-byte copy in blocks of `block` reads
// (the last one short), then the read that meets the end, draws; a block of
// 0 takes uneven blocks from a fixed pseudo-random sequence.
std::vector<ProgressStep> count_in_blocks(ProgressCounter* counter,
                                          std::int64_t size,
                                          std::int64_t block) {
  std::vector<ProgressStep> steps;
  std::uint32_t seed = 12345;
  for (std::int64_t done = 0; done < size;) {
    std::int64_t take = block;
    if (take == 0) {
      seed = seed * 1664525u + 1013904223u;
      take = 1 + (seed >> 8) % 5000;
    }
    take = std::min(take, size - done);
    for (const ProgressStep& s : counter->count(take)) steps.push_back(s);
    done += take;
  }
  for (const ProgressStep& s : counter->count(1)) steps.push_back(s);
  return steps;
}

TEST(ProgressCounterTest, BlocksOfAnySizeDrawWhatOneByteAtATimeDraws) {
  for (const std::int64_t size : sweep_sizes()) {
    const ByteModel model = run_byte_model(size);
    std::vector<std::int64_t> blocks = {0, 71, 72, 73, 65536, 1 << 20};
    if (size < 100'000) blocks.insert(blocks.end(), {1, 2});
    for (const std::int64_t block : blocks) {
      SCOPED_TRACE("size " + std::to_string(size) + ", block " +
                   std::to_string(block));
      ProgressCounter counter(size);
      EXPECT_EQ(count_in_blocks(&counter, size, block), model.drawn);
      EXPECT_EQ(counter.step_number(), model.step_number);
    }
  }
}

TEST(ProgressCounterTest, UnknownSizeDrawsNothing) {
  ProgressCounter counter(-1);
  EXPECT_EQ(counter.step_size(), 0);
  EXPECT_TRUE(counter.count(1'000'000).empty());
  EXPECT_EQ(counter.banner_column(), 27);
}

}  // namespace

}  // namespace setupkit
