// The name table: every file and directory name the installer uses.
//
// The entries are stored scrambled (each byte plus kScrambleAmount, the
// terminator left zero) so that the names do not stand as such in the
// program file; unscramble_names makes them plain, in place, as the very
// first action of a run. Several entries hold the same text in different
// roles; each role has its own entry, as in the DOS program.
#pragma once

#include <array>
#include <cstddef>

namespace setupkit {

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

// A name-table entry: a zero-terminated text, scrambled until
// unscramble_names.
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

namespace names {

// The host program ACAD.EXE, and the host startup file ACAD.LSP.
inline NameEntry host_program = name_entry("ACAD");            // DOS: sc1
// The host overlay ACAD.OVL.
inline NameEntry host_overlay = name_entry("ACAD");            // DOS: sc3
inline NameEntry overlay_ext = name_entry("OVL");              // DOS: sc4
// The extension of every program file.
inline NameEntry program_ext = name_entry("EXE");              // DOS: sc5
inline NameEntry parameters_ext = name_entry("PGP");           // DOS: sc8
// The add-on's help file KEYPILOT.HLP.
inline NameEntry addon_help = name_entry("KEYPILOT");          // DOS: sc9
inline NameEntry help_ext = name_entry("HLP");                 // DOS: sc10
// The installer's own program file SETUPKIT.EXE.
inline NameEntry installer = name_entry("SETUPKIT");           // DOS: sc11
// The add-on program KEYPILOT.EXE.
inline NameEntry addon = name_entry("KEYPILOT");               // DOS: sc12
// The product directory below the host directory, as a name.
inline NameEntry product_dir = name_entry("KEYPILOT");         // DOS: sc13
// The same, appended to the host directory as a directory part.
inline NameEntry product_dir_part = name_entry("KEYPILOT");    // DOS: sc14
// The host's program parameters file ACAD.PGP.
inline NameEntry host_parameters = name_entry("ACAD");         // DOS: sc15
// The add-on's file name: the progress label of its copy, and the marker
// that a tagged startup file carries.
inline NameEntry tag_marker = name_entry("KEYPILOT.EXE");      // DOS: sc17
// The host's second overlay ACADL.OVL.
inline NameEntry host_large_overlay = name_entry("ACADL");     // DOS: sc19
// The host's support subdirectory.
inline NameEntry support_dir = name_entry("SUPPORT");          // DOS: sc20

}  // namespace names

// Every entry of the table above, in the order of the DOS table.
std::array<char*, 15> name_table_entries();

// Unscrambles one zero-terminated entry in place.
void unscramble_entry(char* entry);  // DOS: uns
// Unscrambles every entry, in the order of the DOS table. Once per run.
void unscramble_names();  // DOS: unsall

}  // namespace setupkit
