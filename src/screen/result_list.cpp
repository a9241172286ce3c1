#include "screen/result_list.h"

#include <string>

#include "platform/console/console.h"

namespace setupkit {

void show_result_list(const std::vector<std::string>& lines,
                      std::string_view verdict) {
  dos::Console& console = dos::console();
  // The row of the cursor stays empty: the one after the text.
  const bool at_line_start = console.screen().cursor_column() == 1;
  if (!at_line_start) dos::printf("\n");
  std::size_t shown = lines.size();
  if (!console.is_transcript()) {
    // The list's rows: from the one after the empty row below the text,
    // to the one above the empty row before the verdict, which stands on
    // the last row but one: the line after it is the shell's.
    const int first = console.screen().cursor_row() + 1;
    const int room = dos::kRows - 3 - first + 1;
    const auto fit = static_cast<std::size_t>(room > 0 ? room : 0);
    if (shown > fit) shown = fit > 0 ? fit - 1 : 0;
  }
  for (std::size_t i = 0; i < shown; ++i) {
    std::string line = lines[i];
    if (!console.is_transcript() && line.size() >= dos::kColumns) {
      line.resize(dos::kColumns - 1);
    }
    dos::printf("\n%s", line);
  }
  if (shown < lines.size()) {
    dos::printf("\n. . . and %d more (--report lists every one)",
                static_cast<int>(lines.size() - shown));
  }
  dos::printf("\n\n%s", std::string(verdict));
}

}  // namespace setupkit
