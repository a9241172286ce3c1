// DOS file name matching.
//
// Name and pattern are split at their last dot into a base name and an
// extension (no dot: no extension) and matched part by part, without regard
// to ASCII case: "?" matches any one character, "*" the rest of its part,
// and a pattern without a dot matches only names without an extension.
// Names are compared whole, not cut to eight and three characters.
#pragma once

#include <string_view>

namespace dos {

bool wildcard_match(std::string_view pattern, std::string_view name);

}  // namespace dos
