/*
 * Prints an uninstallation's progress lines and its closing page at the console's cursor; a
 * progress line is flushed at once.
 */
#include "screen/removal.h"

#include "platform/console/console.h"
#include "screen/screen.h"
#include "screen/texts.h"

namespace setupkit {

void show_removal_step(const char* text) {
  dos::printf("\n%s", text);
  // Shown while the step works, not only at the end.
  dos::flush_frame();
}

void show_removal_screen(bool all_gone) {
  draw_box(4, 1, "KEYPILOT REMOVED");
  if (all_gone) {
    // draw_box leaves the cursor on row 3, the box's last, so the leading newline puts this text
    // on row 4.
    dos::printf("\nThe %s:%s Will No Longer Load With ACAD.EXE.", kCompanyName,
                kProductName);
    dos::printf("\nYour ACAD.LSP Files Are As They Were Before It Was Installed.");
  } else {
    dos::printf("\nSome ACAD.LSP Files Still Load The %s:%s;", kCompanyName,
                kProductName);
    dos::printf("\nThey Were Left As They Are.  See The Lines Below.");
  }
}

}  // namespace setupkit
