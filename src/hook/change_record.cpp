/*
 * Keeps a list of startup file changes in memory and mirrors it in one text file of the product
 * directory. The constructor fills the list through read_record and parse_record; note and forget
 * alter it and then call save, which writes the whole list anew with record_text, or removes the
 * file once the list is empty. The line forms that record_text writes and parse_line accepts must
 * stay in step.
 */
#include "hook/change_record.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <string_view>

#include "core/host_location.h"
#include "core/names.h"
#include "platform/files/replacement.h"
#include "platform/files/stream.h"

namespace setupkit {

namespace {

// A record larger than this is no record of ours.
constexpr std::size_t kMostRecordBytes = 4 << 20;

std::string read_record(const dos::Directory& product) {
  dos::FilePtr file = dos::fopen_at(product, kChangeRecordName, "rb");
  if (!file) return {};
  std::string text;
  char chunk[4096];
  for (;;) {
    const std::size_t n = dos::fread(chunk, sizeof chunk, file.get());
    text.append(chunk, n);
    // A short count means the end of the file or an error, told apart by ferror below; the size
    // test stops the reading at most one chunk past the limit.
    if (n < sizeof chunk || text.size() > kMostRecordBytes) break;
  }
  if (dos::ferror(file.get()) != 0 || text.size() > kMostRecordBytes) return {};
  return text;
}

bool parse_length(std::string_view text, long long* value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  // from_chars accepts a minus sign, so the sign is tested apart. The test of end refuses "12x",
  // and a number too large for long long comes back as an error.
  return error == std::errc() && end == text.data() + text.size() && *value >= 0;
}

// "TAGGED 1234 1A SUPPORT\ACAD.LSP" loses its keyword, then gives length 1234, then the mark, and
// what remains is the path.
std::optional<StartupChange> parse_line(std::string_view line) {
  constexpr std::string_view kCreated = "CREATED ";
  constexpr std::string_view kTagged = "TAGGED ";
  StartupChange change;
  if (line.starts_with(kCreated)) {
    change.created = true;
    change.path = line.substr(kCreated.size());
  } else if (line.starts_with(kTagged)) {
    line.remove_prefix(kTagged.size());
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos ||
        !parse_length(line.substr(0, blank), &change.length_before)) {
      return std::nullopt;
    }
    line.remove_prefix(blank + 1);
    if (line.starts_with("1A ")) {
      change.ended_in_eof_mark = true;
      line.remove_prefix(3);
    } else if (line.starts_with("- ")) {
      line.remove_prefix(2);
    } else {
      return std::nullopt;
    }
    // The path is the whole rest of the line, so blanks within it survive, as in "MY
    // DIR\acad.lsp".
    change.path = line;
  } else {
    return std::nullopt;
  }
  if (change.path.empty()) return std::nullopt;
  return change;
}

}  // namespace

std::string record_text(const std::vector<StartupChange>& changes) {
  // This line starts with neither keyword, so parse_line refuses it and it never comes back as a
  // change.
  std::string text = "; KEYPILOT's startup file changes, for setupkit --uninstall\r\n";
  for (const StartupChange& change : changes) {
    if (change.created) {
      text += "CREATED " + change.path + "\r\n";
    } else {
      text += "TAGGED " + std::to_string(change.length_before) +
              (change.ended_in_eof_mark ? " 1A " : " - ") + change.path + "\r\n";
    }
  }
  return text;
}

std::vector<StartupChange> parse_record(const std::string& text) {
  std::vector<StartupChange> changes;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    // A line without its end is not taken.
    if (end == std::string::npos) break;
    if (const std::optional<StartupChange> change =
            parse_line(std::string_view(text).substr(start, end - start))) {
      changes.push_back(*change);
    }
    start = end + 2;
  }
  return changes;
}

ChangeRecord::ChangeRecord(const dos::Directory& product)
    : product_(product), changes_(parse_record(read_record(product))) {}

bool ChangeRecord::note(const StartupChange& change) {
  // The comparison covers all the fields, so the same path with another length is a change of its
  // own.
  if (std::find(changes_.begin(), changes_.end(), change) != changes_.end()) return true;
  changes_.push_back(change);
  return save();
}

bool ChangeRecord::forget(const StartupChange& change) {
  const auto gone = std::remove(changes_.begin(), changes_.end(), change);
  if (gone == changes_.end()) return true;
  // Every equal entry goes, also duplicates read from the file, and the others keep their order.
  changes_.erase(gone, changes_.end());
  return save();
}

bool ChangeRecord::created(const std::string& path) const {
  return std::any_of(changes_.begin(), changes_.end(), [&](const StartupChange& c) {
    return c.created && c.path == path;
  });
}

bool ChangeRecord::save() {
  if (changes_.empty()) {
    // No record rather than one that notes nothing.
    struct stat st;
    if (dos::stat_entry(product_, kChangeRecordName, &st) != 0) return true;
    // The directory is flushed too, since the removal of a name is a change to the directory.
    return dos::remove_entry(product_, kChangeRecordName) == 0 &&
           dos::sync_directory(product_) == 0;
  }
  return dos::write_whole_file(product_, kChangeRecordName, record_text(changes_));
}

std::optional<dos::Directory> open_product_directory(const dos::Directory& host) {
  const std::string wanted(names::product_dir);
  const std::string name =
      dos::match_entry(host, wanted).value_or(wanted);
  return dos::open_subdirectory(host, name);
}

}  // namespace setupkit
