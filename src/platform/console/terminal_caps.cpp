// What the terminal's terminfo entry says about erasing: read through the
// system's terminfo library where the build has it, else from a table.
#include <cstring>
#include <string_view>

#include "platform/console/terminal.h"

#ifdef SETUPKIT_HAVE_TERMINFO
#include <curses.h>
#include <term.h>
#endif

namespace dos {

bool erases_in_background_by_name(const char* term) {
  if (term == nullptr) return false;
  const std::string_view name(term);
  // Families whose terminfo entries all carry bce.
  for (const std::string_view family : {"xterm", "linux", "rxvt", "vte", "konsole",
                                        "gnome", "foot", "alacritty", "kitty"}) {
    if (name == family || (name.starts_with(family) && name[family.size()] == '-')) {
      return true;
    }
  }
  return name.ends_with("-bce");
}

bool erases_in_background(const char* term) {
  if (term == nullptr || *term == '\0') return false;
#ifdef SETUPKIT_HAVE_TERMINFO
  int status = 0;
  // Read without a descriptor: nothing is written, no mode is changed.
  if (setupterm(term, -1, &status) == OK) {
    const int bce = tigetflag("bce");
    del_curterm(cur_term);
    return bce > 0;
  }
#endif
  return erases_in_background_by_name(term);
}

}  // namespace dos
