// Names for new files that nobody can take in advance.
#pragma once

#include <string>
#include <string_view>

namespace dos {

// `prefix` followed by 16 hexadecimal digits drawn from the system's
// random source, so that no one who may write the directory can make the
// name before the file is created.
std::string unpredictable_name(std::string_view prefix);

}  // namespace dos
