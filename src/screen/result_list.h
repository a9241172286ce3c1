// The page that ends a run that only looks: a list and a one-line verdict.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace setupkit {

// Shows each of `lines` (code page 437 text) on a row of its own below
// what the screen holds, after an empty row, then an empty row and
// `verdict`, in the current colours. A transcript gets every line; a
// screen keeps to its page, the verdict on row 24 at the lowest: lines cut
// at its right edge, and as many as fit, the last row of the list then
// saying how many more there are.
void show_result_list(const std::vector<std::string>& lines,
                      std::string_view verdict);

}  // namespace setupkit
