// Fuzz target: the DOS wildcard matcher.
//
// Input: a pattern and a name separated by the first NUL byte (no NUL: the
// whole input is both). The matcher must agree with a reference written
// from the rules (split at the last dot; per part "*" takes the rest, "?"
// one character, ASCII letters compared without regard to case), and keep
// the rules' consequences: every text matches itself, the name's letter
// case never matters, a "?" put in place of a character or a "*" in place
// of a part's tail still matches.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/files/wildcard.h"

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool part_matches(std::string_view pattern, std::string_view name) {
  const std::size_t star = pattern.find('*');
  const std::string_view fixed = pattern.substr(0, star);
  if (star == std::string_view::npos ? name.size() != fixed.size()
                                     : name.size() < fixed.size()) {
    return false;
  }
  for (std::size_t i = 0; i < fixed.size(); ++i) {
    if (fixed[i] != '?' && lower(fixed[i]) != lower(name[i])) return false;
  }
  return true;
}

bool reference(std::string_view pattern, std::string_view name) {
  const std::size_t pattern_dot = pattern.rfind('.');
  const std::size_t name_dot = name.rfind('.');
  const auto base = [](std::string_view s, std::size_t dot) {
    return dot == std::string_view::npos ? s : s.substr(0, dot);
  };
  const auto ext = [](std::string_view s, std::size_t dot) {
    return dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
  };
  return part_matches(base(pattern, pattern_dot), base(name, name_dot)) &&
         part_matches(ext(pattern, pattern_dot), ext(name, name_dot));
}

void expect(bool condition, const char* what, std::string_view pattern,
            std::string_view name) {
  if (condition) return;
  std::fprintf(stderr, "%s: pattern of %zu bytes, name of %zu bytes\n", what,
               pattern.size(), name.size());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view pattern = input.substr(0, nul);
  const std::string_view name =
      nul == std::string_view::npos ? input : input.substr(nul + 1);

  const bool matched = dos::wildcard_match(pattern, name);
  expect(matched == reference(pattern, name), "differs from the rules", pattern,
         name);
  expect(dos::wildcard_match(name, name), "a name does not match itself",
         pattern, name);

  std::string other_case(name);
  for (std::size_t i = 0; i < other_case.size(); ++i) {
    other_case[i] = i % 2 ? upper(other_case[i]) : lower(other_case[i]);
  }
  expect(dos::wildcard_match(pattern, other_case) == matched,
         "the name's case changed the result", pattern, name);

  // Wildcards made from the name itself, at a position the input picks.
  if (!name.empty()) {
    const std::size_t at = pattern.size() % name.size();
    if (name[at] != '.') {
      std::string any_one(name);
      any_one[at] = '?';
      expect(dos::wildcard_match(any_one, name), "\"?\" for one character",
             pattern, name);
      const std::size_t dot = name.rfind('.');
      std::string rest(name.substr(0, at));
      rest += '*';
      if (dot != std::string_view::npos && dot > at) rest += name.substr(dot);
      expect(dos::wildcard_match(rest, name), "\"*\" for the rest of a part",
             pattern, name);
    }
  }
  return 0;
}
