#include "driver/sequence.h"

#include <utility>

#include "core/fatal_exit.h"
#include "core/host_location.h"
#include "core/names.h"
#include "driver/break_guard.h"
#include "driver/dry_run.h"
#include "driver/image_commit.h"
#include "driver/verify_run.h"
#include "hook/tagging.h"
#include "host/dialog.h"
#include "host/host_hold.h"
#include "host/verify.h"
#include "install/product.h"
#include "platform/console/console.h"
#include "platform/console/terminal.h"
#include "platform/files/drives.h"
#include "platform/images/image_drives.h"
#include "platform/system/failure.h"
#include "screen/completion.h"
#include "screen/lock_wait.h"
#include "screen/screen.h"
#include "screen/terms.h"

namespace setupkit {

namespace {

// Notes in *report the host directory that the dialog or --host gave, as
// the report names it: its DOS path (no trailing backslash but the
// root's) and the path it maps to.
void record_host(const HostLocation& location, RunReport* report) {
  std::string dir = location.dir;
  if (dir.size() > 1 && dir.back() == '\\') dir.pop_back();
  report->host = location.drive.substr(0, 1) + ":" + dir;
  report->host_path = dos::resolve_path(report->host).value_or("");
}

}  // namespace

LocatedHost locate_host(const Options& options, RunReport* report) {
  HostLocation location;

  unscramble_names();
  dos::ctrlbrk(on_dialog_break);
  // An image that another run holds is waited for with a line that says so.
  dos::set_image_lock_wait(image_lock_wait("Waiting for another installer to let the disk image go . . ."));
  clear_installer_screen();
  draw_title_banner();
  if (options.host) {
    take_host_path(*options.host, &location);
    compose_host_program_path(&location);
  } else {
    ask_host_drive(&location.drive);
    ask_host_directory(&location);
    compose_host_program_path(&location);
    confirm_host_path(location);
  }
  record_host(location, report);
  HeldHost host = verify_host_installation(location);
  return LocatedHost{std::move(location), std::move(host)};
}

void run_installer(const Options& options, RunReport* report) {
  const LocatedHost located = locate_host(options, report);
  const HostLocation& location = located.location;
  const HeldHost& host = located.host;
  if (options.action == Action::kVerify) {
    report_verification(location, host, options, report);
    return;
  }
  if (!host.product_dir_present && !options.accept_terms) {
    // Nobody could read the terms: an unattended first installation
    // accepts them in so many words.
    if (options.host && !dos::input_is_terminal()) {
      dos::record_failure_text(
          "the terms of use must be read on a terminal, or accepted with --accept-terms");
      fatal_exit(kImproperInput);
    }
    ask_terms_agreement();
  }
  if (options.dry_run) {
    report_dry_run(location, host, options, report);
    return;
  }

  begin_installation_breaks();
  dos::_setcursortype(dos::_NOCURSOR);
  lock_host_directory(location, host.directory);
  install_product_files(host.directory, report);
  tag_startup_files(location, host.directory, report);
  commit_images();
  clear_normal_screen();
  show_completion_screen();
  dos::_setcursortype(dos::_NORMALCURSOR);
  end_installation_breaks();
}

}  // namespace setupkit
