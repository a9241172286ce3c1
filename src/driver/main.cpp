// SETUPKIT: installs KEYPILOT into a host installation of ACAD.EXE.
#include <cstdio>
#include <span>
#include <string>

#include "core/report_writer.h"
#include "core/run_report.h"
#include "driver/help.h"
#include "driver/options.h"
#include "driver/sequence.h"
#include "driver/uninstall_run.h"
#include "platform/images/image_drives.h"
#include "platform/process/run.h"
#include "platform/system/failure.h"

namespace {

using setupkit::CommandLine;
using setupkit::ReportFormat;

// The file on which a failed run gave up, as the last entry of its report,
// unless the report names it already (a verification's or a dry run's
// problem).
void add_failed_file(setupkit::RunReport* report) {
  const dos::Failure* failure = dos::last_failure();
  if (failure == nullptr || failure->dos_path.empty()) return;
  for (const setupkit::FileRecord& file : report->files) {
    if (file.dos == failure->dos_path) return;
  }
  report->add({failure->dos_path, failure->host_path, setupkit::FileResult::kFailed,
               failure->error != 0 ? dos::reason_text(failure->error) : failure->what});
}

// Each startup file that the run did not tag, one line each on standard
// error after the run: its DOS and POSIX paths and why.
void name_files_not_tagged(const setupkit::RunReport& report) {
  // The file the run gave up on has its own line already.
  const dos::Failure* failure = dos::last_failure();
  for (const setupkit::FileRecord& file : report.files) {
    if (file.result != setupkit::FileResult::kNotTagged) continue;
    if (failure != nullptr && failure->dos_path == file.dos) continue;
    std::string line = "setupkit: " + dos::printable(file.dos);
    if (!file.path.empty()) line += " (" + dos::printable(file.path) + ")";
    line += ": not tagged: " + dos::printable(file.reason) + "\n";
    std::fputs(line.c_str(), stderr);
  }
}

// A run on a disk image that ended before the image was written changed
// nothing there: the report claims no change.
void tell_image_left_as_it_was(setupkit::RunReport* report) {
  if (!dos::image_left_uncommitted()) return;
  report->changed = false;
  for (setupkit::FileRecord& file : report->files) {
    if (!setupkit::changes_disk(file.result)) continue;
    file.reason = "not written: the run ended before the disk image was changed, and it is as it was";
  }
}

// The run the options ask for; its status, or 1 when the report asked for
// cannot be written.
int run_with(const setupkit::Options& options) {
  const bool reported = options.report != ReportFormat::kNone;
  setupkit::RunReport report;
  report.action = options.action;
  report.dry_run = options.dry_run;
  report.tell_unchanged = reported;
  // An installation shown without a report names only what it did not tag.
  report.keep_only_not_tagged = !reported && !options.dry_run &&
                                options.action == setupkit::Action::kInstall;
  const dos::RunSettings settings{
      .plain = options.plain,
      .dosbox_conf = options.dosbox_conf,
      .keep_output = reported,
      .lock_wait = options.lock_wait,
      .images_read_only = options.dry_run || options.action == setupkit::Action::kVerify};
  const int status = dos::run(
      [&] {
        if (options.action == setupkit::Action::kUninstall) {
          setupkit::run_uninstaller(options, &report);
        } else {
          setupkit::run_installer(options, &report);
        }
      },
      settings);
  name_files_not_tagged(report);
  if (!reported || status == dos::kStatusUsage) return status;
  report.status = status;
  if (status != 0) add_failed_file(&report);
  tell_image_left_as_it_was(&report);
  const std::string text = options.report == ReportFormat::kJson
                               ? setupkit::json_report(report)
                               : setupkit::text_report(report);
  return setupkit::write_standard_output(text) ? status : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine line = setupkit::parse_command_line(
      std::span<const char* const>(argv + 1, argv + argc), dos::standard_input_is_terminal());
  switch (line.request) {
    case CommandLine::Request::kHelp:
      return setupkit::write_standard_output(setupkit::kHelpText) ? 0 : 1;
    case CommandLine::Request::kVersion:
      return setupkit::write_standard_output(setupkit::version_text()) ? 0 : 1;
    case CommandLine::Request::kUsageError:
      std::fprintf(stderr, "setupkit: %s\nTry 'setupkit --help' for more information.\n",
                   line.error.c_str());
      return 2;
    case CommandLine::Request::kRun:
      break;
  }
  return run_with(line.options);
}
