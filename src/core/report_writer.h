// The run report as text for people and as JSON for programs.
//
// Text: a first line with the action, the host, the status and whether
// anything changed, then one line per file:
//   install: C:\ACAD (/home/me/dos/ACAD), status 0, changed
//   copied: C:\ACAD\KEYPILOT\KEYPILOT.HLP (/home/me/dos/ACAD/KEYPILOT/KEYPILOT.HLP)
//   not tagged: C:\ACAD\OLD\ACAD.LSP (/home/me/dos/ACAD/OLD/ACAD.LSP): a link
// Control bytes and invalid UTF-8 are shown as "?", as on the diagnostic
// line, so the report never drives the terminal.
//
// JSON: one object with the keys action, dry_run, host, host_path, status,
// changed and files, each file an object with dos, path, result and, where
// there is one, reason; a host not known yet is null. Strings are UTF-8:
// each byte that is not part of a UTF-8 character is written as U+FFFD, so
// any path gives valid JSON (such a path then no longer names its file
// exactly); control characters are escaped.
#pragma once

#include <string>
#include <string_view>

#include "core/run_report.h"

namespace setupkit {

std::string text_report(const RunReport& report);
std::string json_report(const RunReport& report);

// `text` as a JSON string, quotes included.
std::string json_string(std::string_view text);

}  // namespace setupkit
