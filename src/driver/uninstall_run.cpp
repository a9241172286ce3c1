/*
 * Locates and verifies the host, then either reports what a removal would do or carries it out.
 * Both ways handle the startup files first and the product files second, and collect their records
 * in one list. The sizes of that list, taken between the steps, tell which records belong to
 * startup files, and those marked kLeft decide the closing message. A real run also locks the host
 * directory and commits the images before it shows its result.
 */
#include "driver/uninstall_run.h"

#include <cstddef>
#include <optional>
#include <string>

#include "core/fatal_exit.h"
#include "core/host_location.h"
#include "core/names.h"
#include "driver/break_guard.h"
#include "driver/image_commit.h"
#include "driver/look_run.h"
#include "driver/sequence.h"
#include "hook/change_record.h"
#include "hook/untagging.h"
#include "host/dialog.h"
#include "host/host_hold.h"
#include "host/verify.h"
#include "install/product_removal.h"
#include "platform/console/console.h"
#include "platform/system/failure.h"
#include "platform/system/program_exit.h"
#include "screen/removal.h"
#include "screen/screen.h"

namespace setupkit {

namespace {

// The one line that says which startup files still load the add-on: those
// left among the report's files from `first_file` to before `end`.
std::string remaining_line(const RunReport& report, std::size_t first_file,
                           std::size_t end) {
  std::string line = "KEYPILOT still loads from ";
  bool first = true;
  // Stays within the startup files' records, since those of the product files follow in the same
  // list. Two files left give one line, joined by "; and from ".
  for (std::size_t i = first_file; i < end; ++i) {
    const FileRecord& result = report.files[i];
    if (result.result != FileResult::kLeft) continue;
    if (!first) line += "; and from ";
    first = false;
    line += result.dos + " (" + result.path + "): " + result.reason;
  }
  return line;
}

// What an uninstallation would do, under the shared lock of a look; status
// 1 when it would leave a startup file that loads the add-on.
void report_uninstall_dry_run(const HostLocation& location, const HeldHost& host,
                              const Options& options, RunReport* report) {
  // Declared first and so destroyed last: the look outlives the product directory and the record
  // opened under it.
  const SharedLook look(host.directory, options, *report);
  const std::optional<dos::Directory> product = open_product_directory(host.directory);
  // Stays empty without a product directory; the removal then gets a null record and has no notes
  // to go by.
  std::optional<ChangeRecord> record;
  if (product) record.emplace(*product);
  const std::size_t first_startup = report->files.size();
  const bool all_gone = remove_startup_blocks(location, host.directory,
                                              record ? &*record : nullptr, true, report);
  const std::size_t first_product = report->files.size();
  remove_product_files(host.directory, true, all_gone, report);
  // Points into the report's list, so nothing may be added to it before end_look. With three files
  // left, end_look gets the first one and 2 for the others.
  const FileRecord* first = nullptr;
  int problems = 0;
  for (std::size_t i = first_startup; i < first_product; ++i) {
    if (report->files[i].result != FileResult::kLeft) continue;
    if (first == nullptr) first = &report->files[i];
    ++problems;
  }
  end_look(*report,
           first == nullptr ? "Nothing was written: KEYPILOT would be removed."
                            : "Nothing was written: some ACAD.LSP would still load KEYPILOT.",
           first, problems - 1);
}

}  // namespace

void run_uninstaller(const Options& options, RunReport* report) {
  // Must live to the end of the run: location and host below are references into it. No check
  // follows, as a failure ends the run inside locate_host.
  const LocatedHost located = locate_host(options, report);
  const HostLocation& location = located.location;
  const HeldHost& host = located.host;
  if (options.dry_run) {
    report_uninstall_dry_run(location, host, options, report);
    return;
  }

  begin_installation_breaks();
  dos::_setcursortype(dos::_NOCURSOR);
  // Taken before the first change; a dry run has returned by now and holds only its shared lock.
  lock_host_directory(location, host.directory);

  show_removal_step("");
  show_removal_step("Removing KEYPILOT from the startup files . . .");
  bool all_gone = true;
  const std::size_t first_startup = report->files.size();
  {
    // The inner scope lets go of the product directory and its record before remove_product_files
    // takes that directory away.
    const std::optional<dos::Directory> product = open_product_directory(host.directory);
    std::optional<ChangeRecord> record;
    if (product) record.emplace(*product);
    all_gone = remove_startup_blocks(location, host.directory, record ? &*record : nullptr,
                                     false, report);
    // The record goes only once no startup file needs it.
    if (product && all_gone && remove_change_record(*product) != 0) fatal_exit(kFileError);
  }
  show_removal_step("Removing the KEYPILOT program files . . .");
  // Doubles as the end of the startup files' range for remaining_line: a size of 2 at
  // first_startup and 5 here means records 2 to 4.
  const std::size_t first_product = report->files.size();
  remove_product_files(host.directory, false, true, report);
  commit_images();

  clear_normal_screen();
  show_removal_screen(all_gone);
  dos::_setcursortype(dos::_NORMALCURSOR);
  end_installation_breaks();
  // Left until the images are committed and the cursor and break handling are restored, because
  // exit_program ends the run.
  if (!all_gone) {
    dos::record_failure_text(remaining_line(*report, first_startup, first_product));
    dos::exit_program(1);
  }
}

}  // namespace setupkit
