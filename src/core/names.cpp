/*
 * Turns the scrambled name table into plain text in place.
 */
#include "core/names.h"

namespace setupkit {

// Undoes scramble byte by byte: 'A' (0x41) is stored as 0xA4, and 0xA4 - 0x63 is 0x41 again.
void unscramble_entry(char* entry) {
  for (; *entry != '\0'; ++entry) {
    *entry = static_cast<char>(static_cast<unsigned char>(*entry) - kScrambleAmount);
  }
}

std::array<char*, 15> name_table_entries() {
  using namespace names;
  return {host_program.data(), host_overlay.data(), overlay_ext.data(),
          program_ext.data(), parameters_ext.data(), addon_help.data(),
          help_ext.data(), installer.data(), addon.data(), product_dir.data(),
          product_dir_part.data(), host_parameters.data(), tag_marker.data(),
          host_large_overlay.data(), support_dir.data()};
}

// A second call would subtract again and spoil the plain names.
void unscramble_names() {
  for (char* entry : name_table_entries()) unscramble_entry(entry);
}

}  // namespace setupkit
