/*
 * Holds one failure record for the whole process and turns a record into a line of printable text.
 * Recording overwrites what is there, retelling swaps only the paths, and clearing leaves nothing.
 * The line is built from the record the caller passes, not from the stored one.
 */
#include "platform/system/failure.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/system/ascii_case.h"
#include "platform/system/utf8.h"

namespace dos {
namespace {

std::optional<Failure>& record() {
  static std::optional<Failure> failure;
  return failure;
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char next = decode_utf8(text, i);
    const bool control = next.ch < 0x20 || (next.ch >= 0x7F && next.ch <= 0x9F);
    if (next.valid && !control) {
      out.append(text, i, next.length);
    } else {
      out.append(next.length, '?');  // each byte of it
    }
    i += next.length;
  }
  return out;
}

void record_failure(std::string_view dos_path, std::string_view host_path, int error) {
  record() = Failure{std::string(dos_path), std::string(host_path), error, ""};
}

void record_failure_text(std::string_view dos_path, std::string_view host_path,
                         std::string_view what) {
  record() = Failure{std::string(dos_path), std::string(host_path), 0, std::string(what)};
}

void record_failure_text(std::string_view what) { record_failure_text("", "", what); }

void retell_failure(std::string_view dos_path, std::string_view as_dos_path,
                    std::string_view as_host_path) {
  // The paths must match byte for byte; a record of another file stays as it is. The error and the
  // words are kept.
  if (!record() || record()->dos_path != dos_path) return;
  record()->dos_path = as_dos_path;
  record()->host_path = as_host_path;
}

void clear_failure() { record().reset(); }

// The pointer leads into the stored record itself: a later record changes what it shows, and
// clearing ends its use.
const Failure* last_failure() { return record() ? &*record() : nullptr; }

std::string reason_text(int error) {
  switch (error) {
    case ENOENT:
      return "no such file";
    case ENOTDIR:
      return "a part of the path is not a directory";
    case EACCES:
    case EPERM:
      return "permission denied";
    case EISDIR:
      return "is a directory";
    case ELOOP:
      return "is a link, which the installer does not write through";
    case EMLINK:
      return "has more than one link, which the installer does not write through";
    case ENOSPC:
      return "no space left on the device";
    case EDQUOT:
      return "disk quota exceeded";
    case EROFS:
      return "read-only file system";
    case EFBIG:
      return "file too large";
    case EIO:
      return "input/output error";
    case EEXIST:
      return "exists already";
    default:
      break;
  }
  // The system's own text is lowered at its first letter to read on after the colon, so "Device or
  // resource busy" starts with "device".
  std::string text = std::strerror(error);
  if (!text.empty()) text[0] = ascii_lower(text[0]);
  return text;
}

std::string failure_line(const Failure& failure, std::string_view note) {
  std::string line = "setupkit: ";
  if (!failure.dos_path.empty()) {
    line += printable(failure.dos_path);
    if (!failure.host_path.empty()) line += " (" + printable(failure.host_path) + ")";
    line += ": ";
  }
  // A nonzero error wins over the words, which are used only when it is 0.
  line += failure.error != 0 ? reason_text(failure.error) : printable(failure.what);
  line += printable(note);
  return line;
}

}  // namespace dos
