#include "install/copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "install/progress.h"
#include "platform/console/console.h"
#include "platform/files/directory.h"
#include "support/faulty_os.h"
#include "support/messages.h"
#include "support/progress_steps.h"
#include "support/scratch_tree.h"

namespace setupkit {

namespace {

constexpr std::size_t kStreamBuffer = 64 * 1024;
constexpr char kLabel[] = "KEYPILOT.EXE";

// The bytes of the watched file go through read and write unless a test
// asks for the kernel's copy or a reflink.
void copy_through_buffers(FaultyOs* os) {
  os->kernel_copies = 0;
  os->reflink = FaultyOs::Reflink::kRefused;
}

// Keeps what the screen showed while the display's frame stood, the last
// time before anything else replaced it, and each percentage as it was
// shown.
class DisplayRecorder : public dos::ConsoleSink {
 public:
  void present(const dos::ScreenModel& screen) override {
    if (screen.at(3, 23).ch != U'\u2554') return;
    last_ = screen;
    std::string percent;
    for (int c = kPercentColumn; c < kPercentColumn + 5; ++c) {
      percent.push_back(static_cast<char>(screen.at(c, kProgressTextRow).ch));
    }
    if (percent != "     " && (percents_.empty() || percents_.back() != percent)) {
      percents_.push_back(percent);
    }
  }
  void wrote(char32_t, int, int) override {}
  void line_break() override {}
  void restore() override {}

  const dos::ScreenModel& last() const { return last_; }
  const std::vector<std::string>& percents() const { return percents_; }

 private:
  dos::ScreenModel last_;
  std::vector<std::string> percents_;
};

// Rows 22 to 25 as the display leaves them after the first `steps` steps
// of a copy of `size` bytes labelled `label`, with the closing banner when
// `banner`.
std::array<std::string, 4> expected_display(const std::string& label,
                                            std::int64_t size, std::size_t steps,
                                            bool banner) {
  std::array<std::u32string, 4> rows;
  rows.fill(std::u32string(80, U' '));
  const auto put = [&](int column, int row, std::u32string_view text) {
    rows[row - 22].replace(column - 1, text.size(), text);
  };
  put(30, 22, U"Copying File:");
  put(5, 22, U"0%");
  put(10, 22, std::u32string(label.begin(), label.end()));
  put(73, 22, U"100%");
  put(3, 23, U"\u2554" + std::u32string(74, U'\u2550') + U"\u2557");
  put(3, 24, U"\u2551" + std::u32string(74, U' ') + U"\u2551");
  put(3, 25, U"\u255A" + std::u32string(74, U'\u2550') + U"\u255D");
  const std::vector<ProgressStep> all = progress_steps(size);
  for (std::size_t i = 0; i < steps; ++i) {
    const dos::PrintfArg arg = static_cast<long>(all[i].percent);
    const std::string shown = dos::format("%3d %", &arg, 1);
    put(kPercentColumn, 22, std::u32string(shown.begin(), shown.end()));
    put(all[i].column, 24, U"\u2588");
  }
  if (banner) {
    put(27, 24, U"\u2593\u2592\u2591\u25BA DECOMPRESSING \u25C4\u2591\u2592\u2593");
  }
  std::array<std::string, 4> utf8;
  for (std::size_t r = 0; r < 4; ++r) {
    for (const char32_t ch : rows[r]) dos::append_utf8(&utf8[r], ch);
  }
  return utf8;
}

// Some bytes of every value, in an order that repeats only after long runs.
std::string pattern_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t seed = 2463534242u;
  for (char& b : bytes) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    b = static_cast<char>(seed);
  }
  return bytes;
}

// The names in `dir`.
std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

class CopyTest : public ScratchTree {
 protected:
  void SetUp() override {
    ScratchTree::SetUp();
    auto recorder = std::make_unique<DisplayRecorder>();
    recorder_ = recorder.get();
    dos::set_console(std::make_unique<dos::Console>(std::move(recorder)));
  }

  int copy(const char* destination, const char* source, const char* label) {
    std::string to_name, from_name;
    const std::optional<dos::Directory> to = dos::open_parent(destination, &to_name);
    const std::optional<dos::Directory> from = dos::open_parent(source, &from_name);
    const dos::Directory none;
    return exit_status_of([&] {
      copy_file(to ? *to : none, to_name.c_str(), from ? *from : none,
                from_name.c_str(), label)
          .take_name();
    });
  }

  bool shows_file_error() const {
    return row(3).starts_with(messages::kFileError);
  }

  std::array<std::string, 4> display_rows(const dos::ScreenModel& screen) const {
    return {screen.row_text(22), screen.row_text(23), screen.row_text(24),
            screen.row_text(25)};
  }

  DisplayRecorder* recorder_ = nullptr;
};

TEST_F(CopyTest, CopiesEveryByteUnchanged) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string old_destination;  // what the destination held before
  };
  std::string every_value;
  for (int i = 0; i < 3 * 256; ++i) every_value.push_back(static_cast<char>(i));
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"line ends, end of file mark, zero, 255",
       std::string("\0\n\r\x1A\xFF\r\n\x1A\0", 9), ""},
      {"every value", every_value, ""},
      {"one short of the stream's buffer", pattern_bytes(kStreamBuffer - 1), ""},
      {"the stream's buffer", pattern_bytes(kStreamBuffer), ""},
      {"one past a block", pattern_bytes((1 << 20) + 1), ""},
      {"several blocks", pattern_bytes((3 << 20) + 7), ""},
      {"over a longer file", "short", pattern_bytes(200'000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put_file(path("SRC.BIN"), c.bytes);
    std::remove(path("DEST.BIN").c_str());
    if (!c.old_destination.empty()) put_file(path("DEST.BIN"), c.old_destination);
    EXPECT_EQ(copy("C:\\DEST.BIN", "C:\\SRC.BIN", nullptr), -1);
    EXPECT_EQ(file_bytes(path("DEST.BIN")), c.bytes);
    EXPECT_EQ(file_bytes(path("SRC.BIN")), c.bytes);
    EXPECT_EQ(screen(), dos::ScreenModel()) << "without a label nothing is drawn";
  }
}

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

TEST_F(CopyTest, MissingSourceLeavesNoDestination) {
  EXPECT_EQ(copy("C:\\DEST.BIN", "C:\\NONE.BIN", kLabel), 1);
  EXPECT_TRUE(shows_file_error());
  EXPECT_NE(access(path("DEST.BIN").c_str(), F_OK), 0);
}

TEST_F(CopyTest, DestinationThatCannotBeOpened) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    bool inject;  // opening fails as for a file the user may not write
  };
  const std::vector<Case> cases = {
      {"not writable", [] {}, true},
      {"a directory", [&] { put_dir(path("DEST.BIN")); }, false},
      {"a link to another file",
       [&] {
         put_file(path("OTHER.BIN"), "other");
         ASSERT_EQ(symlink(path("OTHER.BIN").c_str(), path("DEST.BIN").c_str()), 0);
       },
       false},
      {"a link to the source",
       [&] {
         ASSERT_EQ(symlink(path("SRC.BIN").c_str(), path("DEST.BIN").c_str()), 0);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put_file(path("SRC.BIN"), "source bytes");
    c.prepare();
    FaultyOs os("DEST.BIN");
    copy_through_buffers(&os);
    os.fail_open = c.inject;
    dos::set_os(&os);
    EXPECT_EQ(copy("C:\\DEST.BIN", "C:\\SRC.BIN", kLabel), 1);
    dos::set_os(nullptr);
    EXPECT_TRUE(shows_file_error());
    EXPECT_EQ(file_bytes(path("SRC.BIN")), "source bytes");
    if (access(path("OTHER.BIN").c_str(), F_OK) == 0) {
      EXPECT_EQ(file_bytes(path("OTHER.BIN")), "other");
    }
    std::filesystem::remove_all(path("DEST.BIN"));
    std::filesystem::remove(path("OTHER.BIN"));
  }
}

// A copy that fails part way: the destination's name holds what it held
// before (here nothing), no new file is left behind, and the display shows
// the steps that a byte-at-a-time copy through the same 64 KiB stream
// buffers had drawn when it met the failure; where the kernel copies, the
// steps of the bytes it moved.
TEST_F(CopyTest, FailureLeavesTheNameAsItWasAndTheStepsDrawn) {
  struct Case {
    const char* name;
    std::size_t size;
    std::string watched;  // the file whose calls fail
    std::function<void(FaultyOs*)> fault;
    std::int64_t counted;  // reads counted before the failure showed
    bool banner;
  };
  constexpr std::size_t kMiB = 1 << 20;
  const std::vector<Case> cases = {
      {"source unreadable at once", kMiB, "SRC.BIN",
       [](FaultyOs* os) { os->fail_reads_from = 1; }, 0, false},
      {"source unreadable in its third buffer", kMiB, "SRC.BIN",
       [](FaultyOs* os) { os->fail_reads_from = 3; }, 2 * kStreamBuffer, false},
      {"source unreadable in its second block", 3 * kMiB, "SRC.BIN",
       [](FaultyOs* os) { os->fail_reads_from = 20; }, 19 * kStreamBuffer,
       false},
      {"destination not writable", kMiB, "DEST.BIN",
       [](FaultyOs* os) { os->fail_write_call = 1; }, kStreamBuffer, false},
      {"destination fails at its third buffer", kMiB, "DEST.BIN",
       [](FaultyOs* os) { os->fail_write_call = 3; }, 3 * kStreamBuffer, false},
      {"disk full after 100000 bytes", kMiB, "DEST.BIN",
       [](FaultyOs* os) { os->room = 100'000; }, 2 * kStreamBuffer, false},
      {"disk full at the last bytes", 1000, "DEST.BIN",
       [](FaultyOs* os) { os->room = 0; }, 1001, false},
      {"storage fails at fsync", kMiB, "DEST.BIN",
       [](FaultyOs* os) { os->fail_fsync_call = 1; }, kMiB + 1, false},
      {"storage fails in a flush during the copy", 24 * kMiB, "DEST.BIN",
       [](FaultyOs* os) { os->fail_fdatasync = true; }, 24 * kMiB + 1, false},
      {"closing fails", kMiB, "DEST.BIN",
       [](FaultyOs* os) { os->fail_close_call = 1; }, kMiB + 1, true},
      {"kernel copy: source unreadable at once", kMiB, "SRC.BIN",
       [](FaultyOs* os) {
         os->kernel_copies = -1;
         os->fail_copy_at = 0;
       },
       0, false},
      {"kernel copy: source unreadable in its second step", 9 * kMiB + 7,
       "SRC.BIN",
       [](FaultyOs* os) {
         os->kernel_copies = -1;
         os->fail_copy_at = 5 * kMiB + 3;
       },
       5 * kMiB + 3, false},
      {"kernel copy: disk full after 100000 bytes", kMiB, "DEST.BIN",
       [](FaultyOs* os) {
         os->kernel_copies = -1;
         os->room = 100'000;
       },
       100'000, false},
      {"kernel copy: disk full in its third step", 9 * kMiB, "DEST.BIN",
       [](FaultyOs* os) {
         os->kernel_copies = -1;
         os->room = 8 * kMiB + 1;
       },
       8 * kMiB + 1, false},
      {"kernel copy refused after a step, then a read fails", 9 * kMiB,
       "SRC.BIN",
       [](FaultyOs* os) {
         os->kernel_copies = 1;
         os->fail_reads_from = 3;
       },
       // The kernel's one step ends where the display's first step falls.
       9 * kMiB / 72 + 2 * kStreamBuffer, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto recorder = std::make_unique<DisplayRecorder>();
    DisplayRecorder* shown = recorder.get();
    dos::set_console(std::make_unique<dos::Console>(std::move(recorder)));
    const std::string bytes = pattern_bytes(c.size);
    put_file(path("SRC.BIN"), bytes);
    std::remove(path("DEST.BIN").c_str());
    FaultyOs os(c.watched);
    copy_through_buffers(&os);
    c.fault(&os);
    dos::set_os(&os);
    EXPECT_EQ(copy("C:\\DEST.BIN", "C:\\SRC.BIN", kLabel), 1);
    dos::set_os(nullptr);
    EXPECT_TRUE(shows_file_error());
    EXPECT_EQ(entries(root()), (std::set<std::string>{"SRC.BIN"}));

    std::size_t steps = 0;
    for (const ProgressStep& step : progress_steps(static_cast<std::int64_t>(c.size))) {
      if (step.at <= c.counted) ++steps;
    }
    EXPECT_EQ(display_rows(shown->last()),
              expected_display(kLabel, static_cast<std::int64_t>(c.size), steps,
                               c.banner));
  }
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

// The copy has the storage start writing as it goes; where that cannot be
// started, the copy is the same.
TEST_F(CopyTest, WritebackAsTheCopyGoes) {
  const std::string bytes = pattern_bytes((9 << 20) + 7);
  put_file(path("SRC.BIN"), bytes);
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "writeback fails" : "writeback starts");
    dos::set_console(std::make_unique<dos::Console>(
        std::make_unique<DisplayRecorder>()));
    std::remove(path("DEST.BIN").c_str());
    FaultyOs os("DEST.BIN");
    copy_through_buffers(&os);
    os.fail_writeback = fails;
    dos::set_os(&os);
    EXPECT_EQ(copy("C:\\DEST.BIN", "C:\\SRC.BIN", kLabel), -1);
    dos::set_os(nullptr);
    EXPECT_GT(os.writebacks.size(), 0u);
    EXPECT_TRUE(file_bytes(path("DEST.BIN")) == bytes);
    EXPECT_EQ(display_rows(screen()),
              expected_display(kLabel, static_cast<std::int64_t>(bytes.size()),
                               72, true));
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

TEST_F(CopyTest, SameFileIsLeftWhole) {
  struct Case {
    const char* name;
    const char* destination;
    const char* label;
  };
  const std::vector<Case> cases = {
      {"the same name", "C:\\SRC.BIN", kLabel},
      {"the same name in another case", "C:\\src.bin", kLabel},
      {"a second name of the file", "C:\\HARD.BIN", kLabel},
      {"without a label", "C:\\SRC.BIN", nullptr},
  };
  const std::string bytes = pattern_bytes(100'000);
  put_file(path("SRC.BIN"), bytes);
  ASSERT_EQ(link(path("SRC.BIN").c_str(), path("HARD.BIN").c_str()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dos::set_console(std::make_unique<dos::Console>(
        std::make_unique<DisplayRecorder>()));
    EXPECT_EQ(copy(c.destination, "C:\\SRC.BIN", c.label), -1);
    EXPECT_TRUE(file_bytes(path("SRC.BIN")) == bytes);
    if (c.label) {
      EXPECT_EQ(display_rows(screen()),
                expected_display(c.label, 100'000, 72, true));
    } else {
      EXPECT_EQ(screen(), dos::ScreenModel());
    }
  }
}

}  // namespace

}  // namespace setupkit
