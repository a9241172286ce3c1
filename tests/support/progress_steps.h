// What the tests expect of the copy's progress display.
#pragma once

#include <cstdint>
#include <vector>

#include "install/progress.h"

namespace setupkit {

// Every step that a whole copy of a `size`-byte source draws: its `size`
// reads of a byte and the final read that meets the end.
inline std::vector<ProgressStep> progress_steps(std::int64_t size) {
  return ProgressCounter(size).count(size > 0 ? size + 1 : 1);
}

}  // namespace setupkit
