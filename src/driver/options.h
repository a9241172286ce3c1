// The command line: what the user asked for, as one value that main hands
// down to the run.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "core/run_report.h"

namespace setupkit {

enum class ReportFormat { kNone, kText, kJson };

struct Options {
  // An installation, or a verification (--verify) that writes nothing.
  Action action = Action::kInstall;
  // The run reports what it would do instead of doing it (--dry-run).
  bool dry_run = false;
  // The host directory's DOS path (--host), given in place of the dialog.
  std::optional<std::string> host;
  // The terms count as agreed without being shown (--accept-terms).
  bool accept_terms = false;
  // What is written on standard output after the run (--report).
  ReportFormat report = ReportFormat::kNone;
  // Plain text even on a terminal (--plain).
  bool plain = false;
  // The DOSBox configuration whose mounts give the drives (--dosbox-conf).
  std::optional<std::string> dosbox_conf;
  // How long a lock held by another program is waited for, in seconds;
  // nullopt waits without limit. Without --lock-wait: no limit when
  // standard input is a terminal, kDefaultLockWait otherwise; for a run
  // that writes nothing (--verify, --dry-run), 0: a host that another
  // installation holds is reported busy at once.
  std::optional<unsigned> lock_wait;
};

constexpr unsigned kDefaultLockWait = 60;

// What the command line asks of the program.
struct CommandLine {
  enum class Request { kRun, kHelp, kVersion, kUsageError };
  Request request = Request::kRun;
  Options options;
  // For kUsageError: the line that names what is wrong, without
  // "setupkit: " in front or a line end.
  std::string error;
};

// Parses the arguments after the program's name. Long options take their
// argument as the next word or after "=", "-h" is "--help", "--" ends the
// options, and no argument that is not an option is taken. --help and
// --version end the parse where they stand. An option given twice is
// refused only when the two disagree.
CommandLine parse_command_line(std::span<const char* const> args,
                               bool input_is_terminal);

}  // namespace setupkit
