/*
 * Turns a Picture into one SVG document held in a string. to_svg writes the header, then the
 * background rectangles, the characters and last the cursor. SVG paints in document order, so that
 * sequence is what keeps the text above its background. Cell colours go through screen_colour,
 * which searches for the DOS colour behind a terminal palette index and throws when there is none.
 */
#include "screens/svg.h"

#include <array>
#include <stdexcept>

#include "platform/console/screen_model.h"

namespace screens {
namespace {

// The sixteen colours of the DOS text modes, by DOS colour number.
constexpr std::array<const char*, 16> kDosPalette = {
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA",
    "#AA5500", "#AAAAAA", "#555555", "#5555FF", "#55FF55", "#55FFFF",
    "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF"};

constexpr int kDefaultForeground = 7;  // light grey
constexpr int kDefaultBackground = 0;  // black

void append_escaped(std::string* out, char32_t c) {
  switch (c) {
    case U'&': *out += "&amp;"; break;
    case U'<': *out += "&lt;"; break;
    case U'>': *out += "&gt;"; break;
    default: dos::append_utf8(out, c);
  }
}

// Going byte by byte is sound for UTF-8: the bytes of a multi-byte character are all 0x80 or
// above, so none can match the three markup characters. Quotes stay as they are, which suits
// element content but not an attribute value.
void append_escaped(std::string* out, std::string_view utf8) {
  for (const char c : utf8) {
    if (c == '&' || c == '<' || c == '>') {
      append_escaped(out, static_cast<char32_t>(c));
    } else {
      out->push_back(c);
    }
  }
}

std::string foreground(const harness::ScreenCell& cell) {
  return screen_colour(cell.fg, cell.fg_default, true);
}

std::string background(const harness::ScreenCell& cell) {
  return screen_colour(cell.bg, cell.bg_default, false);
}

// Neighbouring cells of equal colour share one rectangle, so a row of a single colour gives one
// rectangle instead of one per cell. Fills are compared as final colour strings, so a default
// background joins an explicit one that looks the same.
void append_backgrounds(std::string* out, const Picture& picture) {
  for (int row = 1; row <= picture.rows; ++row) {
    int start = 1;
    while (start <= picture.columns) {
      const std::string fill = background(picture.at(start, row));
      int end = start;
      while (end < picture.columns && background(picture.at(end + 1, row)) == fill) ++end;
      *out += "<rect x=\"" + std::to_string((start - 1) * kCellWidth) + "\" y=\"" +
              std::to_string((row - 1) * kCellHeight) + "\" width=\"" +
              std::to_string((end - start + 1) * kCellWidth) + "\" height=\"" +
              std::to_string(kCellHeight) + "\" fill=\"" + fill + "\"/>\n";
      start = end + 1;
    }
  }
}

bool blank(const harness::ScreenCell& cell) { return cell.ch == U' '; }

// The run of one colour that begins with the character at `start`: it goes
// on over single blanks and ends before two blanks in a row, the end of the
// row, or a character of another colour. Returns its last column.
int run_end(const Picture& picture, int row, int start) {
  // With "AB C  D" in one colour and start 1, the single blank in column 4's way is passed over,
  // the pair in columns 5 and 6 ends the run, and the result is 4.
  const std::string fill = foreground(picture.at(start, row));
  int end = start;
  for (int next = start + 1; next <= picture.columns; ++next) {
    const harness::ScreenCell& cell = picture.at(next, row);
    if (blank(cell)) {
      // SVG by default collapses blanks in a row, which would put the characters after them out of
      // step with their x positions.
      if (next == picture.columns || blank(picture.at(next + 1, row))) break;
      continue;
    }
    if (foreground(cell) != fill) break;
    // Moves only on a visible character, so a run never ends in a blank.
    end = next;
  }
  return end;
}

void append_texts(std::string* out, const Picture& picture) {
  constexpr int kBaseline = 14;  // pixels below the top of a cell
  for (int row = 1; row <= picture.rows; ++row) {
    for (int column = 1; column <= picture.columns; ++column) {
      if (blank(picture.at(column, row))) continue;
      const int end = run_end(picture, row, column);
      // Each character, inner blanks included, gets its own x, so the columns line up whatever the
      // width of the font the viewer picks.
      std::string xs;
      std::string text;
      for (int c = column; c <= end; ++c) {
        if (c > column) xs += ' ';
        xs += std::to_string((c - 1) * kCellWidth);
        append_escaped(&text, picture.at(c, row).ch);
      }
      *out += "<text x=\"" + xs + "\" y=\"" +
              std::to_string((row - 1) * kCellHeight + kBaseline) + "\" fill=\"" +
              foreground(picture.at(column, row)) + "\">" + text + "</text>\n";
      // The loop's own increment then steps past the run.
      column = end;
    }
  }
}

// The normal cursor of the DOS text modes: the bottom scan lines of its
// cell, in the colour of the cell's character.
void append_cursor(std::string* out, const Picture& picture) {
  if (!picture.cursor_visible) return;
  constexpr int kTop = 14, kHeight = 3;
  const harness::ScreenCell& cell = picture.at(picture.cursor_column, picture.cursor_row);
  *out += "<rect x=\"" + std::to_string((picture.cursor_column - 1) * kCellWidth) +
          "\" y=\"" + std::to_string((picture.cursor_row - 1) * kCellHeight + kTop) +
          "\" width=\"" + std::to_string(kCellWidth) + "\" height=\"" +
          std::to_string(kHeight) + "\" fill=\"" + foreground(cell) + "\"/>\n";
}

}  // namespace

// The default flag wins over the index, which is then not looked at.
std::string screen_colour(int palette_index, bool is_default, bool foreground) {
  if (is_default) return kDosPalette[foreground ? kDefaultForeground : kDefaultBackground];
  for (int dos = 0; dos < 16; ++dos) {
    if (harness::dos_colour_to_palette(dos) == palette_index) return kDosPalette[dos];
  }
  throw std::invalid_argument("no DOS colour shows as palette index " +
                              std::to_string(palette_index));
}

std::string to_svg(const Picture& picture, std::string_view title) {
  const std::string width = std::to_string(picture.columns * kCellWidth);
  const std::string height = std::to_string(picture.rows * kCellHeight);
  std::string out =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width + "\" height=\"" + height +
      "\" viewBox=\"0 0 " + width + " " + height +
      "\" font-family=\"'DejaVu Sans Mono', 'Liberation Mono', Consolas, Menlo, monospace\" "
      "font-size=\"15\">\n<title>";
  append_escaped(&out, title);
  out += "</title>\n<desc>Drawn by tools/screens from a run of setupkit in a pseudo-terminal; "
         "cmake --build build --target screens draws it again.</desc>\n";
  // Without smoothing, touching rectangles show no seams; the text stays outside this group.
  out += "<g shape-rendering=\"crispEdges\">\n";
  append_backgrounds(&out, picture);
  out += "</g>\n";
  append_texts(&out, picture);
  append_cursor(&out, picture);
  out += "</svg>\n";
  return out;
}

}  // namespace screens
