// What the runs that only look (--verify, --dry-run) share: a consistent
// view of the host tree without keeping an installer waiting, and the
// page and the status they end with.
#pragma once

#include <string>
#include <string_view>

#include "core/run_report.h"
#include "driver/options.h"
#include "platform/files/directory.h"

namespace setupkit {

// Holds the shared lock of the held host directory `host` while it lives, so that
// no installer changes the tree during the look. A host that another
// installation holds is waited for only as long as --lock-wait asks
// (none by default): then the run ends as busy, status 1, with the page's
// verdict and a line on standard error that say so.
class SharedLook {
 public:
  SharedLook(const dos::Directory& host, const Options& options, const RunReport& report);
  ~SharedLook();
  SharedLook(const SharedLook&) = delete;
  SharedLook& operator=(const SharedLook&) = delete;

 private:
  const dos::Directory& host_;
};

// Why a startup file that ends with the add-on's name stops the tagging.
std::string ends_after_name();

// The record's line on the page: its result, its DOS path, its reason.
std::string list_line(const FileRecord& record);

// Shows the report's files as a list and `verdict` below it; with
// `problem`, a record to name, ends the run with status 1 and one line on
// standard error that names it, `more` further problems counted there.
void end_look(const RunReport& report, std::string_view verdict,
              const FileRecord* problem, int more);

}  // namespace setupkit
