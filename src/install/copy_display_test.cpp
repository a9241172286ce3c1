// The progress display of the file copy: what it shows after the copy and
// while it goes, whichever way the bytes go.
#include "install/copy.h"

#include <gtest/gtest.h>

#include "support/copy_fixture.h"

namespace setupkit {

namespace {

TEST_F(CopyTest, DisplayAfterTheCopy) {
  struct Case {
    std::int64_t size;
    std::string label;
  };
  const std::vector<Case> cases = {
      {0, kLabel},          {10, kLabel},        {71, kLabel},
      {72, kLabel},         {143, kLabel},       {144, kLabel},
      {100'000, kLabel},    {(1 << 20) + 5, kLabel},
      // Longer than 20 characters: it covers the start of "Copying File:".
      {5000, "A-VERY-LONG-LABEL-OF-25.X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size) + ", label " + c.label);
    dos::set_console(std::make_unique<dos::Console>(
        std::make_unique<DisplayRecorder>()));
    put_file(path("SRC.BIN"), pattern_bytes(static_cast<std::size_t>(c.size)));
    EXPECT_EQ(copy("C:\\DEST.BIN", "C:\\SRC.BIN", c.label.c_str()), -1);
    EXPECT_EQ(display_rows(screen()),
              expected_display(c.label, c.size, c.size >= 72 ? 72 : 0, true));
    EXPECT_EQ(file_bytes(path("DEST.BIN")), file_bytes(path("SRC.BIN")));
    for (int r = 1; r <= 21; ++r) EXPECT_EQ(row(r), "") << "row " << r;
  }
}

TEST_F(CopyTest, DisplayOfAWholeCopyAsTheUserSeesIt) {
  put_file(path("SRC.BIN"), pattern_bytes(144));
  ASSERT_EQ(copy("C:\\DEST.BIN", "C:\\SRC.BIN", kLabel), -1);
  const std::string block = "\u2588";
  std::string blocks_left, blocks_right;
  for (int i = 0; i < 22; ++i) blocks_left += block;
  for (int i = 0; i < 27; ++i) blocks_right += block;
  EXPECT_EQ(row(22),
            "    0%   KEYPILOT.EXE        Copying File:100 %"
            "                         100%");
  EXPECT_EQ(row(24), "  \u2551 " + blocks_left +
                         "\u2593\u2592\u2591\u25BA DECOMPRESSING "
                         "\u25C4\u2591\u2592\u2593" +
                         blocks_right + " \u2551");
  // Every step's percentage was shown, in order.
  std::vector<std::string> expected;
  for (const ProgressStep& step : progress_steps(144)) {
    const dos::PrintfArg arg = static_cast<long>(step.percent);
    expected.push_back(dos::format("%3d %", &arg, 1));
  }
  EXPECT_EQ(recorder_->percents(), expected);
}

// Each step is drawn as soon as its bytes are copied, not when a larger
// part of the file has gone, whichever way the bytes go: the bar moves on
// with the copy of a file of any size.
TEST_F(CopyTest, EachStepIsDrawnWhenItsBytesAreCopied) {
  // What the new file holds each time a step is shown.
  class CopiedAtEachStep : public dos::ConsoleSink {
   public:
    explicit CopiedAtEachStep(std::string new_file) : new_file_(std::move(new_file)) {}
    void present(const dos::ScreenModel& screen) override {
      int blocks = 0;
      for (int c = 5; c <= 76; ++c) blocks += screen.at(c, kProgressBarRow).ch == U'\u2588';
      if (blocks <= static_cast<int>(copied.size())) return;
      std::error_code error;
      const auto size = std::filesystem::file_size(new_file_, error);
      copied.push_back(error ? -1 : static_cast<std::int64_t>(size));
    }
    void wrote(char32_t, int, int) override {}
    void line_break() override {}
    void restore() override {}
    std::vector<std::int64_t> copied;

   private:
    std::string new_file_;
  };
  struct Case {
    const char* name;
    std::size_t size;
    int kernel_copies;
  };
  const std::vector<Case> cases = {
      {"the add-on's size, by the kernel", 49'154, -1},
      {"ten million bytes, by the kernel", 10'000'000, -1},
      {"ten million bytes, through the buffers", 10'000'000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = pattern_bytes(c.size);
    put_file(path("SRC.BIN"), bytes);
    std::remove(path("DEST.BIN").c_str());
    auto sink = std::make_unique<CopiedAtEachStep>(path(".~setupkit.DEST.BIN.0"));
    CopiedAtEachStep* shown = sink.get();
    dos::set_console(std::make_unique<dos::Console>(std::move(sink)));
    FaultyOs os("DEST.BIN");
    os.reflink = FaultyOs::Reflink::kRefused;
    os.kernel_copies = c.kernel_copies;
    dos::set_os(&os);
    EXPECT_EQ(copy("C:\\DEST.BIN", "C:\\SRC.BIN", kLabel), -1);
    dos::set_os(nullptr);
    EXPECT_TRUE(file_bytes(path("DEST.BIN")) == bytes);
    const std::vector<ProgressStep> steps = progress_steps(static_cast<std::int64_t>(c.size));
    ASSERT_EQ(shown->copied.size(), steps.size());
    for (std::size_t k = 0; k < steps.size(); ++k) {
      // No byte of a later step has reached the file yet.
      EXPECT_LE(shown->copied[k], steps[k].at) << "step " << k + 1;
    }
  }
}

// Every way the bytes can go gives the same file and the same display: a
// reflink, the kernel's copy, the streams' buffers, and a change from one
// to the next part way.
TEST_F(CopyTest, EachWayOfCopyingGivesTheSameFileAndDisplay) {
  using Reflink = FaultyOs::Reflink;
  struct Case {
    const char* name;
    Reflink reflink;
    int kernel_copies;
  };
  const std::vector<Case> cases = {
      {"through the buffers", Reflink::kRefused, 0},
      {"by the kernel", Reflink::kRefused, -1},
      {"by the kernel, then through the buffers", Reflink::kRefused, 1},
      {"a reflink", Reflink::kMade, -1},
      {"a reflink cut short, then by the kernel", Reflink::kCutShort, -1},
  };
  const std::string bytes = pattern_bytes((9 << 20) + 7);
  put_file(path("SRC.BIN"), bytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto recorder = std::make_unique<DisplayRecorder>();
    DisplayRecorder* shown = recorder.get();
    dos::set_console(std::make_unique<dos::Console>(std::move(recorder)));
    put_file(path("DEST.BIN"), "an earlier copy");
    FaultyOs os("DEST.BIN");
    os.reflink = c.reflink;
    os.kernel_copies = c.kernel_copies;
    dos::set_os(&os);
    EXPECT_EQ(copy("C:\\DEST.BIN", "C:\\SRC.BIN", kLabel), -1);
    dos::set_os(nullptr);
    EXPECT_TRUE(file_bytes(path("DEST.BIN")) == bytes);
    EXPECT_TRUE(file_bytes(path("SRC.BIN")) == bytes);
    EXPECT_EQ(display_rows(screen()),
              expected_display(kLabel, static_cast<std::int64_t>(bytes.size()),
                               72, true));
    std::vector<std::string> percents;
    for (const ProgressStep& step : progress_steps(static_cast<std::int64_t>(bytes.size()))) {
      const dos::PrintfArg arg = static_cast<long>(step.percent);
      percents.push_back(dos::format("%3d %", &arg, 1));
    }
    EXPECT_EQ(shown->percents(), percents) << "every step drawn, in order";
  }
}

}  // namespace

}  // namespace setupkit
