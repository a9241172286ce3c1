/*
 * Checks the DOS name rules through tables of names and expected results, without touching a disk.
 * The rules for one name are tested on plain strings; the rules that depend on neighbours,
 * numbering and hints, get a list of entries built in memory by listing, whose order stands for
 * the folder's order on disk.
 */
#include "platform/files/dos_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dos {
namespace {

// Compares the exact wording, since the text ends up in the diagnostic line. Names that break two
// rules, such as "AutoCAD R12", also pin down which one is reported first.
TEST(DosNames, WhichNamesAreDosNames) {
  struct Case {
    std::string name;
    std::string why;  // empty for a DOS name
  };
  // The last row's literal is split in two because a hex escape takes in every hex digit that
  // follows, and B and C are hex digits.
  const std::vector<Case> cases = {
      {"ACAD", ""},
      {"acad", ""},
      {"AcAd.R12", ""},
      {"ACADR12", ""},
      {"12345678.123", ""},
      {"A", ""},
      {"A.B", ""},
      {"R12-ACAD", ""},
      {"ACAD_12", ""},
      {"$#&!%'()", ""},
      {"@^`{}~-.X", ""},
      {"AUTOCA~1", ""},
      {"ACAD~1.R12", ""},
      {"", "an empty name"},
      {"AutoCAD R12", "a blank"},
      {"ACAD ", "a blank"},
      {" ACAD", "a blank"},
      {"autocad-release12", "more than 8 characters before the dot"},
      {"123456789", "more than 8 characters before the dot"},
      {"123456789.A", "more than 8 characters before the dot"},
      {"acad.r12dir", "more than 3 characters after the dot"},
      {"ACAD.LSPX", "more than 3 characters after the dot"},
      {"acad.r12.old", "a second dot"},
      {"a..b", "a second dot"},
      {".hidden", "nothing before the dot"},
      {".ab", "nothing before the dot"},
      {"ACAD.", "a dot at the end"},
      {"AB;CD", "the character ;, which DOS refuses in names"},
      {"AB+CD", "the character +, which DOS refuses in names"},
      {"AB,CD", "the character ,, which DOS refuses in names"},
      {"AB=C", "the character =, which DOS refuses in names"},
      {"AB[C", "the character [, which DOS refuses in names"},
      {"AB]C", "the character ], which DOS refuses in names"},
      {"AB\"C", "the character \", which DOS refuses in names"},
      {"AB*C", "the character *, which DOS refuses in names"},
      {"AB?C", "the character ?, which DOS refuses in names"},
      {"AB<C", "the character <, which DOS refuses in names"},
      {"AB>C", "the character >, which DOS refuses in names"},
      {"AB|C", "the character |, which DOS refuses in names"},
      {"AB:C", "the character :, which DOS refuses in names"},
      {"AB\\C", "the character \\, which DOS refuses in names"},
      {"AB\tC", "a control character"},
      {"\xc3\x84" "BC", "a character outside ASCII, which DOS shows by its code page"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(why_not_a_dos_name(c.name), c.why) << "\"" << c.name << "\"";
  }
}

// Only the form counts, not whether a folder would produce the name: lower case and a bare ~1 are
// accepted, while a tilde after the dot (ACAD.~1) or a letter after the digits (AC~1D) is not.
TEST(DosNames, MadeUpNamesEndTheirBaseInATildeAndDigits) {
  struct Case {
    const char* name;
    bool made_up;
  };
  const Case cases[] = {
      {"AUTOCA~1", true},   {"autoca~1", true},   {"ACAD~1.R12", true},
      {"LONGN~10", true},   {"A~1", true},        {"ACAD", false},
      {"ACAD~", false},     {"~1", true},        {"ACAD~X1", false},
      {"ACAD.~1", false},   {"AC~1D", false},     {"ACAD1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_made_up_name(c.name), c.made_up) << c.name;
}

// Builds entries in the order given, with dos_name left empty for assign_dos_names to fill;
// dos_name_like reads nothing but the names.
std::vector<DirEntry> listing(const std::vector<std::string>& names) {
  std::vector<DirEntry> entries;
  for (const std::string& name : names) entries.push_back(DirEntry{name, 0});
  return entries;
}

// The short names DOSBox 0.74 showed for folders holding these names, in
// the folder's order on disk.
TEST(DosNames, TheShortNamesDosboxShows) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> shown;  // "" where the name is shown as it is
  };
  // Twelve names that begin alike take the number past 9, where the second digit costs a letter:
  // LONGNA~9 is followed by LONGN~10.
  std::vector<std::string> many, many_shown;
  for (int i = 1; i <= 12; ++i) {
    many.push_back("longname-" + std::to_string(i));
    many_shown.push_back(i < 10 ? "LONGNA~" + std::to_string(i) : "LONGN~" + std::to_string(i));
  }
  // The second row holds names that why_not_a_dos_name mostly rejects, yet none gets a short name:
  // being shown unchanged and being a DOS name are separate questions. In other rows "ab" keeps
  // its name although AB~1 and AB~2 exist, and longname-a.txt and longname-b.lsp share one count
  // although their extensions differ.
  const std::vector<Case> cases = {
      {{"AutoCAD R12", "autocad-release12", "acad.r12dir"},
       {"AUTOCA~1", "AUTOCA~2", "ACAD~1.R12"}},
      {{"ACAD", "acad.lsp", "Support", "x.y.z", "ab.c.d", "a..b", "dot.", ".ab", "AB;CD"},
       {"", "", "", "", "", "", "", "", ""}},
      {{"toolongname.txt", "name.longext", "abcdefgh.ijkl", ".hidden"},
       {"TOOLON~1.TXT", "NAME~1.LON", "ABCDEF~1.IJK", "HIDDEN~1"}},
      {{"longname-a.txt", "longname-b"}, {"LONGNA~1.TXT", "LONGNA~2"}},
      {{"longname-a.txt", "longname-b.lsp"}, {"LONGNA~1.TXT", "LONGNA~2.LSP"}},
      {{"ab ce", "ab cd"}, {"ABCE~1", "ABCD~1"}},
      {{"abcdefxyz", "abcdefghij"}, {"ABCDEF~1", "ABCDEF~2"}},
      {{"a b", "a  b", "ab"}, {"AB~1", "AB~2", ""}},
      {{"Long.Name.Ext", "lo ng.txt"}, {"LONG~1.EXT", "LONG~2.TXT"}},
      {{"Long.Name.Ext", "longname-a.txt"}, {"LONG~1.EXT", "LONGNA~1.TXT"}},
      // A name that is an earlier made-up one gets a made-up name itself.
      {{"longnamf-2", "LONGNA~1", "longname-1", "longnb"},
       {"LONGNA~1", "LONGNA~2", "LONGNA~3", ""}},
      {many, many_shown},
  };
  for (const Case& c : cases) {
    std::vector<DirEntry> entries = listing(c.names);
    assign_dos_names(&entries);
    // Stops before the loop indexes c.shown, which would run past its end if a row's two lists
    // differed in length.
    ASSERT_EQ(entries.size(), c.shown.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].dos_name, c.shown[i]) << c.names[i];
    }
  }
}

TEST(DosNames, ADosNameForAHint) {
  struct Case {
    std::string name;
    std::vector<std::string> taken;
    std::string like;
  };
  // ".hidden" has an empty part before its last dot and "---" has no letter or digit at all, so
  // they reach the two fallbacks. The last row gives a taken name in lower case to show that case
  // is ignored, and has AUTOCAD1 taken too, so the digit has to go on to 2.
  const std::vector<Case> cases = {
      {"autocad-release12", {}, "AUTOCADR"},
      {"AutoCAD R12", {}, "AUTOCADR"},
      {"acad.r12dir", {}, "ACAD.R12"},
      {"acad.r12.old", {}, "ACADR12.OLD"},
      {".hidden", {}, "HIDDEN"},
      {"---", {}, "HOST"},
      {"autocad-release12", {"autocadr", "AUTOCAD1"}, "AUTOCAD2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos_name_like(c.name, listing(c.taken)), c.like) << c.name;
  }
}

}  // namespace
}  // namespace dos
