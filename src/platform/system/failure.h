// What failed, for the one line on standard error that follows a fatal
// message: the DOS path, the path of this system it mapped to and the
// system's reason, e.g.
//   setupkit: C:\ACAD\ACAD.OVL (/home/user/dos/ACAD/ACAD.OVL): no such file
// The file services record a failure where an operation fails or a file
// test finds nothing, with the paths they hold; each record replaces the one before, so the record
// in force when the program gives up is the failure it gave up on. A
// console read starts afresh: what failed before the user answered was
// got past.
#pragma once

#include <string>
#include <string_view>

namespace dos {

struct Failure {
  std::string dos_path;   // as the installer composed it; empty for no file
  std::string host_path;  // what it mapped to; empty when it maps to nothing
  int error = 0;          // the system's reason (an errno value), or 0
  std::string what;       // the reason in words, when there is no errno
};

// An operation on `dos_path` (mapped to `host_path`, empty for none) failed
// with `error`.
void record_failure(std::string_view dos_path, std::string_view host_path,
                    int error);
// A failure told in words, of the file `dos_path` (`host_path`).
void record_failure_text(std::string_view dos_path, std::string_view host_path,
                         std::string_view what);
// A failure told in words, of no file.
void record_failure_text(std::string_view what);
// The failure in force, when it is of `dos_path`, is told of the file
// `as_dos_path` (`as_host_path`) instead: of the file that the one that
// failed was made to replace.
void retell_failure(std::string_view dos_path, std::string_view as_dos_path,
                    std::string_view as_host_path);
void clear_failure();
// The failure in force, or nullptr.
const Failure* last_failure();

// The diagnostic line, without its line end: "setupkit: ", the DOS path,
// the host path in parentheses, ": ", the reason and `note` (what the
// drive adds, see files/diagnostic_line.h). Control bytes and invalid
// UTF-8 are shown as "?": the line never drives the terminal.
std::string failure_line(const Failure& failure, std::string_view note = {});

// `text` with every control byte, C1 control and invalid UTF-8 byte shown
// as "?": a text that never drives the terminal.
std::string printable(std::string_view text);

// The system's reason for `error` in a few words ("no such file").
std::string reason_text(int error);

}  // namespace dos
