#include "platform/files/wildcard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dos {
namespace {

struct Case {
  std::string pattern;
  std::string name;
  bool matches;
};

TEST(WildcardMatch, FollowsTheDosRules) {
  const std::vector<Case> cases = {
      // Whole names, without regard to ASCII case.
      {"ACAD.LSP", "ACAD.LSP", true},
      {"ACAD.LSP", "acad.lsp", true},
      {"ACAD.LSP", "AcAd.LsP", true},
      {"ACAD.LSP", "ACAD.LS", false},
      {"ACAD.LSP", "ACAD.LSPX", false},
      {"ACAD.LSP", "XACAD.LSP", false},
      {"LONGERNAME.TEXT", "longername.text", true},  // not cut to 8.3
      // "?" is exactly one character.
      {"AC?D.LSP", "ACAD.LSP", true},
      {"AC?D.LSP", "ACD.LSP", false},
      {"ACAD?.LSP", "ACAD.LSP", false},
      {"ACAD.LS?", "ACAD.LSP", true},
      {"ACAD.LS?", "ACAD.LS", false},
      // "*" takes the rest of its part; what follows it there is ignored.
      {"*", "SUPPORT", true},
      {"*", "", true},
      {"AC*", "ACADL", true},
      {"AC*", "AC", true},
      {"*D", "ACADL", true},
      {"*.LSP", "ACAD.LSP", true},
      {"*.LSP", "ACAD.OVL", false},
      {"ACAD.*", "ACAD.OVL", true},
      {"ACAD.*", "ACAD", true},
      {"*.*", "ACAD", true},
      {"*.*", "ACAD.LSP", true},
      {"A*.L*P", "ACAD.LXX", true},
      // A pattern without a dot matches only names without an extension.
      {"*", "ACAD.LSP", false},
      {"*", "SUPPORT.OLD", false},
      {"*", ".profile", false},
      {"ACAD", "ACAD.LSP", false},
      {"ACAD", "ACAD.", true},
      {"ACAD.", "ACAD", true},
      // The split is at the last dot.
      {"A.B.C", "a.b.c", true},
      {"*.C", "A.B.C", true},
      {"*.B", "A.B.C", false},
      {"A.*", "A.B.C", false},
      // Bytes from 0x80 up compare exactly.
      {"\xC4.TXT", "\xC4.txt", true},
      {"\xC4.TXT", "\xE4.TXT", false},
      // An empty pattern matches no real name.
      {"", "ACAD", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wildcard_match(c.pattern, c.name), c.matches)
        << "pattern \"" << c.pattern << "\" name \"" << c.name << "\"";
  }
}

}  // namespace
}  // namespace dos
