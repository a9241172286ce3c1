// The product file installation as a user meets it: the progress display of
// the add-on's copy, the installed files, and the ways it ends with a
// message.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vterm.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "harness/pty_run.h"
#include "harness/scratch.h"
#include "platform/console/screen_model.h"
#include "support/dialog.h"
#include "support/messages.h"

namespace {

using harness::InstallTree;
using harness::PtyRun;

// One char32_t a screen cell, so size() is also the width: 23 columns.
constexpr std::u32string_view kBanner =
    U"\u2593\u2592\u2591\u25BA DECOMPRESSING \u25C4\u2591\u2592\u2593";

// A first installation agrees to the terms page; a repeated one has none.
int install(PtyRun& run, bool first) {
  // Returns the run's exit status, or -1 when the terms page does not come. The callers compare
  // the result with 0 or 1, so -1 fails their assertion. The flag must fit the tree: with false
  // nobody answers a terms page, and the run would be left waiting at it.
  answer_dialog(run);
  if (first) {
    if (!run.wait_for_text(messages::kTermsPromptStart)) {
      ADD_FAILURE() << "no terms page\n" << run.screen_dump();
      return -1;
    }
    run.wait_quiet(50);
    run.type_line("");
  }
  return run.wait_exit();
}

// A terminal of 80 by 25 that is given a run's output up to the moment the
// copy's closing banner was complete: the display as it stood before the
// run went on to replace it.
class BannerMoment {
 public:
  // Only a prefix of the raw output is played into the emulator; the final screen would show what
  // came after the copy. libvterm takes rows before columns.
  explicit BannerMoment(const std::string& raw) : vt_(vterm_new(25, 80)) {
    vterm_set_utf8(vt_, 1);
    // Replies that the emulator would send back to a program are dropped, as the output is a
    // recording and nobody is there to read them.
    vterm_output_set_callback(vt_, [](const char*, size_t, void*) {}, nullptr);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
    const std::size_t word = raw.find("DECOMPRESSING");
    // The banner also begins with U+2593, so the search for the closing one starts at the word
    // itself.
    const std::size_t last = word == std::string::npos
                                 ? std::string::npos
                                 : raw.find("\u2593", word);
    found_ = last != std::string::npos;
    // U+2593 takes three bytes in UTF-8, and + 3 keeps the character whole. Without a banner
    // nothing is played, and found() must be asked before the cells mean anything.
    if (found_) vterm_input_write(vt_, raw.data(), last + 3);
  }
  // The screen belongs to the terminal and goes with it. A copy of this object would free the same
  // terminal twice, which is why copying is deleted.
  ~BannerMoment() { vterm_free(vt_); }
  BannerMoment(const BannerMoment&) = delete;
  BannerMoment& operator=(const BannerMoment&) = delete;

  bool found() const { return found_; }

  // Columns and rows count from 1 as on a DOS screen, while libvterm counts from 0: cell(1, 22)
  // reads row 21, column 0.
  VTermScreenCell cell(int column, int row) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &c);
    return c;
  }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
  bool found_ = false;
};

std::string utf8(std::u32string_view text) {
  std::string out;
  for (const char32_t ch : text) dos::append_utf8(&out, ch);
  return out;
}

// Rows 22 to 25 of the display after a whole copy of the add-on, with a
// full bar when it had 72 bytes or more.
std::vector<std::u32string> expected_display(bool full_bar) {
  // Each row stays 80 cells wide, because put() replaces as many characters as it writes. The text
  // has to fit: the frame's 76 characters from column 3 end at column 78.
  std::vector<std::u32string> rows(4, std::u32string(80, U' '));
  const auto put = [&](int column, int row, std::u32string_view text) {
    rows[row - 22].replace(column - 1, text.size(), text);
  };
  put(5, 22, U"0%");
  put(10, 22, U"KEYPILOT.EXE");
  put(30, 22, U"Copying File:");
  if (full_bar) put(43, 22, U"100 %");
  put(73, 22, U"100%");
  put(3, 23, U"\u2554" + std::u32string(74, U'\u2550') + U"\u2557");
  put(3, 24, U"\u2551" + std::u32string(74, U' ') + U"\u2551");
  if (full_bar) put(5, 24, std::u32string(72, U'\u2588'));
  // Put after the bar, since it lies on top of it: the banner takes columns 27 to 49, and a full
  // bar from 5 to 76 stays visible on both sides.
  put(27, 24, kBanner);
  put(3, 25, U"\u255A" + std::u32string(74, U'\u2550') + U"\u255D");
  return rows;
}

// Reads rows 22 to 25 cell by cell: each character as expected, each cell
// yellow on blue.
void expect_display(const BannerMoment& screen, bool full_bar) {
  ASSERT_TRUE(screen.found()) << "no closing banner was written";
  const std::vector<std::u32string> rows = expected_display(full_bar);
  const int yellow = harness::dos_colour_to_palette(14);
  const int blue = harness::dos_colour_to_palette(1);
  for (int r = 22; r <= 25; ++r) {
    std::u32string shown;
    for (int c = 1; c <= 80; ++c) {
      const VTermScreenCell cell = screen.cell(c, r);
      // A cell that was never written holds 0 and counts as a space.
      shown.push_back(cell.chars[0] == 0 ? U' ' : cell.chars[0]);
      // The index means something only for a colour of the indexed kind, so the kind is tested
      // first; a default or RGB colour fails.
      const bool coloured = VTERM_COLOR_IS_INDEXED(&cell.fg) &&
                            VTERM_COLOR_IS_INDEXED(&cell.bg) &&
                            cell.fg.indexed.idx == yellow &&
                            cell.bg.indexed.idx == blue;
      EXPECT_TRUE(coloured) << "column " << c << ", row " << r;
      // One wrong cell is enough; going on could report up to 320 of them.
      if (!coloured) return;
    }
    // Compared inside EXPECT_TRUE and shown through utf8(), so that a failure prints readable rows
    // instead of code points.
    EXPECT_TRUE(shown == rows[r - 22]) << "row " << r << ":\n" << utf8(shown)
                                       << "\nexpected:\n" << utf8(rows[r - 22]);
  }
}

// Every byte value, line ends and end-of-file marks among them.
std::string every_byte(std::size_t size) {
  // The length is given because the literal starts with a NUL, where a plain conversion would stop
  // and leave an empty string.
  std::string bytes = std::string("\0\n\r\x1A\xFF", 5);
  for (std::size_t i = 0; bytes.size() < size; ++i) {
    // The values run 0, 16, 32, 49 and so on, and repeat after 2048 steps. A short file, such as
    // one of 40 bytes, therefore holds only some of the byte values.
    bytes.push_back(static_cast<char>((i * 131) >> 3));
  }
  bytes.resize(size);
  return bytes;
}

TEST(FileInstallationTest, SmallAddonOnAFirstInstallation) {
  // Fewer than 72 bytes, one for each column of the bar, so the display has neither a full bar nor
  // "100 %". The empty help file is a case of its own: nothing to copy, yet no error.
  const std::string addon = every_byte(40);
  InstallTree tree(addon, "");
  PtyRun run(tree.options());
  ASSERT_EQ(install(run, true), 0) << run.screen_dump();
  expect_display(BannerMoment(run.raw_output()), false);
  EXPECT_EQ(harness::read_file(tree.host + "/KEYPILOT/KEYPILOT.EXE"), addon);
  EXPECT_EQ(harness::read_file(tree.host + "/KEYPILOT/KEYPILOT.HLP"), "");
}

TEST(FileInstallationTest, LargeAddonOnARepeatedInstallation) {
  // 3145805 bytes, an odd number, so copying in blocks of any even size ends with a partial block.
  const std::string addon = every_byte((3 << 20) + 77);
  const std::string help = every_byte(1000);
  InstallTree tree(addon, help);
  harness::write_file(tree.host + "/KEYPILOT/KEYPILOT.EXE", "an older add-on, longer than the new help");
  // Longer than the new help by 4000 bytes: a copy that did not cut the old file would leave its
  // tail behind.
  harness::write_file(tree.host + "/KEYPILOT/KEYPILOT.HLP", std::string(5000, 'h'));
  harness::write_file(tree.host + "/KEYPILOT/NOTES.TXT", "left alone");
  struct stat before;
  ASSERT_EQ(stat((tree.host + "/KEYPILOT").c_str(), &before), 0);

  PtyRun run(tree.options());
  ASSERT_EQ(install(run, false), 0) << run.screen_dump();
  // Drawn on the screen that still shows the dialog.
  expect_display(BannerMoment(run.raw_output()), true);
  // EXPECT_TRUE keeps a failure from printing two strings of 3 MB.
  EXPECT_TRUE(harness::read_file(tree.host + "/KEYPILOT/KEYPILOT.EXE") == addon);
  EXPECT_EQ(harness::read_file(tree.host + "/KEYPILOT/KEYPILOT.HLP"), help);
  EXPECT_EQ(harness::read_file(tree.host + "/KEYPILOT/NOTES.TXT"), "left alone");
  struct stat after;
  ASSERT_EQ(stat((tree.host + "/KEYPILOT").c_str(), &after), 0);
  // The same inode shows that the directory was kept, not removed and created again under its
  // name.
  EXPECT_EQ(after.st_ino, before.st_ino) << "the product directory was made anew";
}

TEST(FileInstallationTest, MissingDistributionFile) {
  // Each file is missing alone, on a fresh tree. The run still passes the terms page first, and
  // then stops before it makes the product directory.
  for (const char* name : {"KEYPILOT.HLP", "SETUPKIT.EXE", "KEYPILOT.EXE"}) {
    SCOPED_TRACE(name);
    InstallTree tree;
    ASSERT_EQ(std::remove((tree.dist + "/" + name).c_str()), 0);
    PtyRun run(tree.options());
    ASSERT_EQ(install(run, true), 1) << run.screen_dump();
    EXPECT_EQ(run.row_trimmed(3), messages::kSourceNotFound) << run.screen_dump();
    EXPECT_FALSE(harness::exists(tree.host + "/KEYPILOT"));
  }
}

TEST(FileInstallationTest, StartedFromAnotherDirectory) {
  InstallTree tree;
  harness::RunOptions options = tree.options();
  // The distribution is complete but lies elsewhere: its files are looked for in the current
  // directory, so the outcome is the same as with a missing file.
  options.cwd = tree.host;
  PtyRun run(options);
  ASSERT_EQ(install(run, true), 1) << run.screen_dump();
  EXPECT_EQ(run.row_trimmed(3), messages::kSourceNotFound) << run.screen_dump();
  EXPECT_FALSE(harness::exists(tree.host + "/KEYPILOT"));
}

TEST(FileInstallationTest, PlainFileWithTheProductDirectorysName) {
  InstallTree tree;
  harness::write_file(tree.host + "/KEYPILOT", "not a directory");
  PtyRun run(tree.options());
  // The name's presence is enough for the run to have no terms page, even though it is a plain
  // file. The failure then comes as a file error, and the file keeps its bytes.
  ASSERT_EQ(install(run, false), 1) << run.screen_dump();
  EXPECT_EQ(run.row_trimmed(3), messages::kFileError) << run.screen_dump();
  EXPECT_EQ(harness::read_file(tree.host + "/KEYPILOT"), "not a directory");
}

TEST(FileInstallationTest, StartedFromTheProductDirectoryItself) {
  const std::string addon = every_byte(5000);
  InstallTree tree(addon);
  const std::string product = tree.host + "/KEYPILOT";
  // The same three files whose absence stops an installation, so the product directory can serve
  // as the distribution.
  for (const char* name : {"KEYPILOT.HLP", "SETUPKIT.EXE", "KEYPILOT.EXE"}) {
    harness::write_file(product + "/" + name,
                        harness::read_file(tree.dist + "/" + name));
  }
  harness::RunOptions options = tree.options();
  options.cwd = product;
  PtyRun run(options);
  ASSERT_EQ(install(run, false), 0) << run.screen_dump();
  expect_display(BannerMoment(run.raw_output()), true);
  // Source and target are one file here. Opening the target for writing first would empty the
  // source, so the bytes are read back after the run.
  EXPECT_EQ(harness::read_file(product + "/KEYPILOT.EXE"), addon);
  EXPECT_EQ(harness::read_file(product + "/KEYPILOT.HLP"), harness::kSampleHelp);
}

}  // namespace
