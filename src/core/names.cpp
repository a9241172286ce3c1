#include "core/names.h"

namespace setupkit {

void unscramble_entry(char* entry) {
  for (; *entry != '\0'; ++entry) {
    *entry = static_cast<char>(static_cast<unsigned char>(*entry) - kScrambleAmount);
  }
}

void unscramble_names() {
  using namespace names;
  for (char* entry :
       {host_program.data(), host_overlay.data(), overlay_ext.data(),
        program_ext.data(), parameters_ext.data(), addon_help.data(),
        help_ext.data(), installer.data(), addon.data(), product_dir.data(),
        product_dir_part.data(), host_parameters.data(), tag_marker.data(),
        host_large_overlay.data(), support_dir.data()}) {
    unscramble_entry(entry);
  }
}

}  // namespace setupkit
