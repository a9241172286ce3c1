#include "driver/sequence.h"

#include "core/host_location.h"
#include "core/names.h"
#include "driver/break_guard.h"
#include "hook/tagging.h"
#include "host/dialog.h"
#include "host/host_hold.h"
#include "host/verify.h"
#include "install/product.h"
#include "platform/console/console.h"
#include "screen/completion.h"
#include "screen/screen.h"
#include "screen/terms.h"

namespace setupkit {

void run_installer() {
  HostLocation location;

  unscramble_names();
  dos::ctrlbrk(on_dialog_break);
  clear_installer_screen();
  draw_title_banner();
  ask_host_drive(&location.drive);
  ask_host_directory(&location);
  compose_host_program_path(&location);
  confirm_host_path(location);
  const HeldHost host = verify_host_installation(location);
  if (!host.product_dir_present) ask_terms_agreement();

  begin_installation_breaks();
  dos::_setcursortype(dos::_NOCURSOR);
  lock_host_directory(location, host.directory);
  install_product_files(host.directory);
  tag_startup_files(location, host.directory);
  clear_normal_screen();
  show_completion_screen();
  dos::_setcursortype(dos::_NORMALCURSOR);
  end_installation_breaks();
}

}  // namespace setupkit
