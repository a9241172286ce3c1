/*
 * Brackets a run that only looks: a shared lock is taken on the host's descriptor before the look
 * and dropped after it. The records gathered in between become the page, one line for each file. A
 * busy host and a named problem both record a failure text and leave with status 1.
 */
#include "driver/look_run.h"

#include <string>
#include <vector>

#include "core/names.h"
#include "platform/files/directory.h"
#include "platform/system/failure.h"
#include "platform/system/program_exit.h"
#include "screen/lock_wait.h"
#include "screen/result_list.h"

namespace setupkit {

namespace {

constexpr std::string_view kWaitText =
    "Waiting for another installation on this host to end . . .";

}  // namespace

SharedLook::SharedLook(const dos::Directory& host, const Options& options,
                       const RunReport& report)
    : host_(host) {
  // A lock obtained ends the constructor here; the rest is the busy host's way out.
  if (lock_shared_or_wait(host.fd(), kWaitText, options.lock_wait)) return;
  dos::record_failure_text(report.host, report.host_path,
                           "busy: another installation is working on this host; "
                           "try again later, or wait with --lock-wait SECONDS");
  show_result_list({}, "Busy: another installation is working on this host.");
  dos::exit_program(1);
}

// Unlocks through the reference, so the Directory must outlive this object.
SharedLook::~SharedLook() { dos::unlock(host_.fd()); }

std::string ends_after_name() {
  return std::string("ends right after the name ") + static_cast<const char*>(names::tag_marker);
}

std::string list_line(const FileRecord& record) {
  std::string line(result_name(record.result));
  // Pads the result to 18 columns so that the DOS paths line up; a longer one would be cut.
  line.resize(18, ' ');
  line += record.dos;
  if (!record.reason.empty()) line += ": " + record.reason;
  return line;
}

void end_look(const RunReport& report, std::string_view verdict,
              const FileRecord* problem, int more) {
  std::vector<std::string> lines;
  for (const FileRecord& record : report.files) lines.push_back(list_line(record));
  show_result_list(lines, verdict);
  // Without a problem control goes back to the caller, which decides the status.
  if (problem == nullptr) return;
  std::string what(result_name(problem->result));
  if (!problem->reason.empty()) what += ", " + problem->reason;
  if (more > 0) what += " (and " + std::to_string(more) + " more, as the list shows)";
  dos::record_failure_text(problem->dos, problem->path, what);
  dos::exit_program(1);
}

}  // namespace setupkit
