// The screens of the installer that the documentation shows: the title
// banner with the host path dialog, the terms page, the progress display,
// the completion screen, each fatal message, the refusal of a terminal
// that is too small, and the page that ends a verification. Each is taken from a real run of the installer on a
// pseudo-terminal, on a scratch installation tree.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "screens/picture.h"

namespace screens {

struct Shot {
  std::string name;   // the file docs/screens/<name>.svg
  std::string title;  // what the picture shows, for readers who cannot see it
  std::function<Picture()> take;  // throws std::runtime_error when the run goes astray
};

const std::vector<Shot>& shots();

}  // namespace screens
