#include "host/dialog.h"

#include <algorithm>
#include <optional>

#include "core/fatal_exit.h"
#include "core/host_paths.h"
#include "core/names.h"
#include "host/path_limits.h"
#include "platform/console/console.h"
#include "platform/console/input.h"
#include "platform/files/path_parts.h"
#include "platform/system/failure.h"

namespace setupkit {

namespace {

// True when what ended the read was the end of input, not a break.
bool ends_input() {
  const dos::Failure* failure = dos::last_failure();
  return failure != nullptr && failure->what == "end of input";
}

// One answer line as typed, up to its first NUL byte, as the C string it
// was on DOS; an empty one, or the end of input before any character, is
// improper input. Up to room + 1 characters come back, so an overlong
// answer shows.
// `which` names the answer for the line that says what was wrong, and
// `example` what to type.
std::string read_answer(std::size_t room, const char* which, const char* example) {
  std::optional<std::string> answer = dos::gets(room);
  if (answer) answer->resize(std::min(answer->size(), answer->find('\0')));
  if (answer && answer->empty()) {
    dos::record_failure_text(std::string("the ") + which + " answer is empty: type the " + which +
                             " of ACAD.EXE, as in " + example);
  }
  if (!answer && ends_input()) {
    dos::record_failure_text(std::string("end of input at the ") + which + " prompt");
  }
  if (!answer || answer->empty()) fatal_exit(kImproperInput);
  return *answer;
}

}  // namespace

void ask_host_drive(std::string* drive) {
  dos::printf("\nPlease enter drive location of \"ACAD.EXE\":");
  dos::printf("\n   Example==> C:   ");
  std::string answer = read_answer(kDriveRoom, "drive", "C");
  // Only the first character names the drive, so C:\ works as C:.
  if (answer.size() > kDriveRoom) answer.resize(kDriveRoom);
  *drive = answer;
}

void ask_host_directory(HostLocation* location) {
  dos::printf("\nPlease enter directory of \"ACAD.EXE\":");
  dos::printf("\n   Example==> \\ACAD   ");
  take_directory_answer(read_answer(kDirRoom, "directory", "\\ACAD"), location);
}

void take_directory_answer(std::string answer, HostLocation* location) {
  if (answer.front() != '\\') answer.insert(answer.begin(), '\\');
  HostLocation trial = *location;
  trial.dir = answer;
  if (answer.size() > kDirRoom || !host_paths_fit(trial)) {
    dos::record_failure_text("the directory is too long for the paths DOS can hold");
    fatal_exit(kImproperInput);
  }
  location->dir = answer;
}

void take_host_path(std::string_view path, HostLocation* location) {
  if (path.size() < 2 || path[1] != ':') {
    dos::record_failure_text("--host takes the drive letter and a colon, then the directory, "
                             "as in C:\\ACAD");
    fatal_exit(kImproperInput);
  }
  location->drive = path.substr(0, 2);
  if (path.size() == 2) {
    dos::record_failure_text("--host names no directory (the root is C:\\)");
    fatal_exit(kImproperInput);
  }
  take_directory_answer(std::string(path.substr(2)), location);
}

void compose_host_program_path(HostLocation* location) {
  dos::fnmerge(&location->host_path, location->drive.c_str(), location->dir.c_str(),
          names::host_program, names::program_ext);
}

void confirm_host_path(const HostLocation& location) {
  dos::printf("\n%s\nIs this the correct path for ACAD.EXE?   [y/n] ",
              location.host_path);
  const int answer = dos::getchar();
  if (answer != 'y' && answer != 'Y') {
    if (answer != -1) {
      dos::record_failure_text("the confirmation is not y, so the path was not confirmed");
    } else if (ends_input()) {
      dos::record_failure_text("end of input at the confirmation");
    }
    fatal_exit(kImproperInput);
  }
}

}  // namespace setupkit
