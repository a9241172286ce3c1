// The fixture of the tests of the file copy (src/install/copy_test.cpp,
// copy_display_test.cpp): a console that records what the progress display
// showed, and the copy run as a step.
#pragma once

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

#include "install/copy.h"
#include "install/progress.h"
#include "platform/console/console.h"
#include "platform/files/directory.h"
#include "support/faulty_os.h"
#include "support/messages.h"
#include "support/progress_steps.h"
#include "support/scratch_tree.h"

namespace setupkit {

inline constexpr std::size_t kStreamBuffer = 64 * 1024;
inline constexpr char kLabel[] = "KEYPILOT.EXE";

// The bytes of the watched file go through read and write unless a test
// asks for the kernel's copy or a reflink.
inline void copy_through_buffers(FaultyOs* os) {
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
inline std::array<std::string, 4> expected_display(const std::string& label,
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
inline std::string pattern_bytes(std::size_t size) {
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
inline std::set<std::string> entries(const std::string& dir) {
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

}  // namespace setupkit
