// What the program writes on standard output for --help and --version,
// and how it writes there.
#pragma once

#include <string>
#include <string_view>

namespace setupkit {

extern const std::string_view kHelpText;
std::string version_text();

// Writes `text` on standard output; false, after a line on standard error
// that names the reason, when it cannot be written whole.
bool write_standard_output(std::string_view text);

}  // namespace setupkit
