#include "platform/files/wildcard.h"

#include "platform/system/ascii_case.h"

namespace dos {
namespace {

struct Parts {
  std::string_view base;
  std::string_view ext;
};

Parts split_at_last_dot(std::string_view s) {
  const std::size_t dot = s.rfind('.');
  if (dot == std::string_view::npos) return {s, {}};
  return {s.substr(0, dot), s.substr(dot + 1)};
}

// One part: "*" takes the rest (what follows it in the pattern part is
// ignored, as DOS did), "?" exactly one character.
bool match_part(std::string_view pattern, std::string_view name) {
  std::size_t i = 0;
  for (; i < pattern.size(); ++i) {
    if (pattern[i] == '*') return true;
    if (i == name.size()) return false;
    if (pattern[i] != '?' && ascii_lower(pattern[i]) != ascii_lower(name[i])) {
      return false;
    }
  }
  return i == name.size();
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view name) {
  const Parts p = split_at_last_dot(pattern);
  const Parts n = split_at_last_dot(name);
  return match_part(p.base, n.base) && match_part(p.ext, n.ext);
}

}  // namespace dos
