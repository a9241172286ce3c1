#include "driver/break_guard.h"
#include "driver/installer.h"
#include "driver/names.h"
#include "hook/tagging.h"
#include "host/dialog.h"
#include "host/host_hold.h"
#include "host/verify.h"
#include "install/product.h"
#include "platform/console.h"
#include "screen/completion.h"
#include "screen/screen.h"
#include "screen/terms.h"


void installer_main() {
  host_location location;

  unsall();                                 // 1
  dos::ctrlbrk(cb);                         // 2: dialog phase
  ct();                                     // 3
  dt();                                     // 4
  gadrv(&location.drive);                   // 5
  gad(&location);                           // 6
  gfap(&location);                          // 7
  vp(location);                             // 8
  frf(location);                            // 9
  if (dir_present != 1) cr();               // 10
  dk();                                     // 11: installation phase
  dos::_setcursortype(dos::_NOCURSOR);      // 12
  lock_host_directory(location);
  cf();                                     // 13
  fix_lsp(location);                        // 14
  dct();                                    // 15
  sp();                                     // 16
  dos::_setcursortype(dos::_NORMALCURSOR);  // 17
  ek();                                     // 18
}
