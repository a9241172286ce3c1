/*
 * Adds what the drive table knows to a failure: the host path when it is recorded, and a note on
 * the drive when the diagnostic line is made. The note is worked out from the table as it stands
 * at that later moment, not as it was when the operation failed.
 */
#include "platform/files/diagnostic_line.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "platform/files/directory.h"
#include "platform/files/drive_folders.h"
#include "platform/files/drives.h"
#include "platform/system/ascii_case.h"
#include "platform/system/os.h"

namespace dos {

void record_failure(std::string_view dos_path, int error) {
  // Resolving looks at the disk and may change errno, which the caller may still want to read.
  const int saved = errno;
  const std::optional<std::string> host = resolve_path(dos_path);
  errno = saved;
  // A path with no drive has no host path and is recorded with an empty one.
  record_failure(dos_path, host ? *host : std::string(), error);
}

void record_failure_text(std::string_view dos_path, std::string_view what) {
  const std::optional<std::string> host =
      dos_path.empty() ? std::nullopt : resolve_path(dos_path);
  record_failure_text(dos_path, host ? *host : std::string(), what);
}

// The first check that applies gives the note, and the later ones rely on the earlier. Notes built
// here start with "; " so that they can follow other text.
std::string drive_note(std::string_view dos_path) {
  if (dos_path.size() < 2 || dos_path[1] != ':') return "";
  const char letter = dos_path[0];
  if (!is_ascii_letter(letter)) {
    return std::string("; ") + letter + ": is not a drive letter";
  }
  const char drive = ascii_upper(letter);
  if (std::string note = drive_note_of(drive); !note.empty()) return note;
  if (const std::string refusal = image_refusal(drive); !refusal.empty()) {
    return std::string("; drive ") + drive + ": is the disk image " +
           drives().root(letter).value_or("") + " (" + drives().origin(letter) +
           "), which cannot be used: " + refusal;
  }
  const std::string variable = std::string("SETUPKIT_DRIVE_") + drive;
  // Asked before the root, because an unmapped letter still means "/" and would otherwise pass as
  // a drive like the rest.
  if (!drives().mapped(letter)) {
    return std::string("; drive ") + drive + ": is not mapped, so it meant /; map it with " +
           variable + "=DIR";
  }
  const std::optional<std::string> root = drives().root(letter);
  if (!root) {
    const std::string origin = drives().origin(letter);
    // When the origin is the variable's own name, the empty variable removed the drive; any other
    // origin is given as the reason in its own words.
    if (origin == variable) return std::string("; there is no drive ") + drive + ": (" + variable + " is empty)";
    return std::string("; there is no drive ") + drive + ": " + origin;
  }
  struct stat st;
  if (os().stat(root->c_str(), &st) != 0) {
    return std::string("; drive ") + drive + ": is " + *root + " (" +
           drives().origin(letter) + "), which does not exist";
  }
  return "";
}

std::string diagnostic_line(const Failure& failure) {
  return failure_line(failure, drive_note(failure.dos_path));
}

}  // namespace dos
