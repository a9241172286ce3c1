// The pictures in docs/screens: each is drawn again from a run of the
// installer and must match the file byte for byte; and the SVG writer that
// draws them.
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "screens/shots.h"
#include "screens/svg.h"

namespace screens {
// Names a picture in the tests' names and messages.
void PrintTo(const Shot& shot, std::ostream* out) { *out << shot.name; }
}  // namespace screens

namespace {

constexpr char kRegenerate[] = "cmake --build build --target screens";

std::string read_or_empty(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// The first line at which two texts differ, both versions, for a failure.
std::string first_difference(const std::string& want, const std::string& got) {
  std::istringstream a(want), b(got);
  std::string line_a, line_b;
  for (int line = 1;; ++line) {
    const bool more_a = static_cast<bool>(std::getline(a, line_a));
    const bool more_b = static_cast<bool>(std::getline(b, line_b));
    if (!more_a && !more_b) return "(they differ only at the end)";
    if (!more_a || !more_b || line_a != line_b) {
      return "line " + std::to_string(line) + ":\n  in the file: " +
             (more_a ? line_a : "(end)") + "\n  drawn now:   " + (more_b ? line_b : "(end)");
    }
  }
}

class ScreensTest : public ::testing::TestWithParam<screens::Shot> {};

TEST_P(ScreensTest, PictureMatchesWhatTheInstallerDraws) {
  const screens::Shot& shot = GetParam();
  const std::string file = std::string("docs/screens/") + shot.name + ".svg";
  const std::string want = read_or_empty(std::string(SETUPKIT_SOURCE_DIR) + "/" + file);
  const std::string got = screens::to_svg(shot.take(), shot.title);
  EXPECT_TRUE(want == got) << file << " no longer matches what the installer draws"
                           << (want.empty() ? " (it is missing or empty)" : "")
                           << "; draw it again with: " << kRegenerate << "\n"
                           << first_difference(want, got);
}

INSTANTIATE_TEST_SUITE_P(Docs, ScreensTest, ::testing::ValuesIn(screens::shots()),
                         [](const ::testing::TestParamInfo<screens::Shot>& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

harness::ScreenCell cell(char32_t ch, int fg, int bg) { return {ch, fg, bg, false, false}; }

TEST(SvgTest, RunsOfColourEscapedTextAndTheCursor) {
  // Two rows of five: "a<b" and "&" yellow on blue, a grey "c" on black
  // after two blanks; the cursor on row 2, column 2.
  screens::Picture picture;
  picture.columns = 5;
  picture.rows = 2;
  const int yellow = harness::dos_colour_to_palette(14), blue = harness::dos_colour_to_palette(1);
  picture.cells = {cell(U'a', yellow, blue), cell(U'<', yellow, blue), cell(U'b', yellow, blue),
                   cell(U' ', yellow, blue), cell(U'\u2550', yellow, blue),
                   cell(U'&', yellow, blue), cell(U' ', yellow, blue), cell(U' ', yellow, blue),
                   cell(U'c', 7, 0), {U' ', -1, -1, true, true}};
  picture.cursor_column = 2;
  picture.cursor_row = 2;
  picture.cursor_visible = true;
  const std::string svg = screens::to_svg(picture, "a & b");

  EXPECT_NE(svg.find("width=\"45\" height=\"36\" viewBox=\"0 0 45 36\""), std::string::npos) << svg;
  EXPECT_NE(svg.find("<title>a &amp; b</title>"), std::string::npos) << svg;
  for (const char* part : {
           "<rect x=\"0\" y=\"0\" width=\"45\" height=\"18\" fill=\"#0000AA\"/>",
           "<rect x=\"0\" y=\"18\" width=\"27\" height=\"18\" fill=\"#0000AA\"/>",
           "<rect x=\"27\" y=\"18\" width=\"18\" height=\"18\" fill=\"#000000\"/>",
           // A single blank stays inside a run.
           "<text x=\"0 9 18 27 36\" y=\"14\" fill=\"#FFFF55\">a&lt;b \u2550</text>",
           // Two blanks end one.
           "<text x=\"0\" y=\"32\" fill=\"#FFFF55\">&amp;</text>",
           "<text x=\"27\" y=\"32\" fill=\"#AAAAAA\">c</text>",
           // The cursor: the bottom of its cell, in the cell's colour.
           "<rect x=\"9\" y=\"32\" width=\"9\" height=\"3\" fill=\"#FFFF55\"/>",
       }) {
    EXPECT_NE(svg.find(part), std::string::npos) << part << "\n" << svg;
  }
  EXPECT_EQ(screens::to_svg(picture, "a & b"), svg) << "the same picture gives the same bytes";

  picture.cursor_visible = false;
  EXPECT_EQ(screens::to_svg(picture, "").find("height=\"3\""), std::string::npos);
}

TEST(SvgTest, ColoursOfTheDosPalette) {
  struct Case {
    int palette;
    bool is_default, foreground;
    const char* rgb;
  };
  for (const Case& c : {Case{11, false, true, "#FFFF55"}, Case{4, false, false, "#0000AA"},
                        Case{7, false, true, "#AAAAAA"}, Case{1, false, true, "#AA0000"},
                        Case{6, false, false, "#00AAAA"}, Case{8, false, true, "#555555"},
                        Case{-1, true, true, "#AAAAAA"}, Case{-1, true, false, "#000000"}}) {
    EXPECT_EQ(screens::screen_colour(c.palette, c.is_default, c.foreground), c.rgb)
        << "palette " << c.palette << (c.is_default ? " (default)" : "");
  }
  EXPECT_THROW(screens::screen_colour(-1, false, true), std::invalid_argument);
  EXPECT_THROW(screens::screen_colour(16, false, false), std::invalid_argument);
}

}  // namespace
