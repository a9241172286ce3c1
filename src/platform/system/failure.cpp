#include "platform/system/failure.h"

#include <cerrno>
#include <cstring>
#include <optional>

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
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(b < 0x20 || b == 0x7F ? '?' : static_cast<char>(b));
      ++i;
      continue;
    }
    const std::size_t extra = b >= 0xF0 && b < 0xF5 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 ? 1 : 0;
    bool valid = extra > 0 && i + extra < text.size();
    char32_t ch = b & (0x3F >> extra);
    for (std::size_t k = 1; valid && k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) valid = false;
      ch = (ch << 6) | (c & 0x3F);
    }
    constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (valid && (ch < kLeast[extra] || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF) ||
                  (ch >= 0x80 && ch <= 0x9F))) {
      valid = false;
    }
    if (!valid) {
      out.push_back('?');
      ++i;
      continue;
    }
    out.append(text, i, extra + 1);
    i += extra + 1;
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
  if (!record() || record()->dos_path != dos_path) return;
  record()->dos_path = as_dos_path;
  record()->host_path = as_host_path;
}

void clear_failure() { record().reset(); }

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
  std::string text = std::strerror(error);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

std::string failure_line(const Failure& failure, std::string_view note) {
  std::string line = "setupkit: ";
  if (!failure.dos_path.empty()) {
    line += printable(failure.dos_path);
    if (!failure.host_path.empty()) line += " (" + printable(failure.host_path) + ")";
    line += ": ";
  }
  line += failure.error != 0 ? reason_text(failure.error) : printable(failure.what);
  line += printable(note);
  return line;
}

}  // namespace dos
