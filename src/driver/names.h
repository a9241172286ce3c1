// The name table: every file and directory name the installer uses.
//
// The entries are stored scrambled (each byte plus kScrambleAmount, the
// terminator left zero) so that the names do not stand as such in the
// program file; unsall makes them plain, in place, as the very first action
// of a run.
#pragma once

#include <array>
#include <cstddef>

constexpr unsigned char kScrambleAmount = 0x63;

template <std::size_t N>
constexpr std::array<char, N> scramble(const char (&plain)[N]) {
  std::array<char, N> stored{};
  for (std::size_t i = 0; i + 1 < N; ++i) {
    const unsigned char byte =
        static_cast<unsigned char>(plain[i]) + kScrambleAmount;
    if (byte == 0) throw "a scrambled byte would end the entry";
    stored[i] = static_cast<char>(byte);
  }
  return stored;
}

// A name-table entry: a zero-terminated text, scrambled until unsall.
template <std::size_t N>
struct NameEntry {
  std::array<char, N> text;
  operator const char*() const { return text.data(); }
  char* data() { return text.data(); }
};

template <std::size_t N>
constexpr NameEntry<N> name_entry(const char (&plain)[N]) {
  return NameEntry<N>{scramble(plain)};
}

inline NameEntry sc1 = name_entry("ACAD");        // host program; startup file
inline NameEntry sc3 = name_entry("ACAD");        // required host file, .sc4
inline NameEntry sc4 = name_entry("OVL");
inline NameEntry sc5 = name_entry("EXE");         // program files
inline NameEntry sc8 = name_entry("PGP");
inline NameEntry sc9 = name_entry("KEYPILOT");    // support file, .sc10
inline NameEntry sc10 = name_entry("HLP");
inline NameEntry sc11 = name_entry("SETUPKIT");   // the installer's own file
inline NameEntry sc12 = name_entry("KEYPILOT");   // the add-on program
inline NameEntry sc13 = name_entry("KEYPILOT");   // product directory
inline NameEntry sc14 = name_entry("KEYPILOT");   // the same, as a directory part
inline NameEntry sc15 = name_entry("ACAD");       // required host file, .sc8
inline NameEntry sc17 = name_entry("KEYPILOT.EXE");  // add-on file name, tag marker
inline NameEntry sc19 = name_entry("ACADL");      // required host file, .sc4
inline NameEntry sc20 = name_entry("SUPPORT");    // required host subdirectory

// Unscrambles one zero-terminated entry in place.
void uns(char* entry);
// Unscrambles every entry, in the order of their numbers. Once per run.
void unsall();
