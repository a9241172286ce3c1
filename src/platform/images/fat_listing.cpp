/*
 * Turns the output of mdir into a FatTree and then adds the attributes that mattrib prints.
 * parse_fat_listing empties the tree and goes through the lines with a pointer to the entries of
 * the directory whose header came last; parse_entry decides by columns whether a line is an entry.
 * apply_fat_attributes has to run afterwards, because it only changes entries already in the tree,
 * found by directory path and mtools_name. Lines of no known form are passed over, and the one
 * reason to fail is a listing without the root.
 */
#include "platform/images/fat_listing.h"

#include <cctype>
#include <charconv>

#include "platform/files/find.h"
#include "platform/system/ascii_case.h"

namespace dos {
namespace {

constexpr std::string_view kHeader = "Directory for ";

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

// The next blank-separated word of *text, taken off it.
std::string_view next_word(std::string_view* text) {
  std::size_t start = text->find_first_not_of(' ');
  // At the end of the text the word is empty, which is how parse_entry notices a line with too few
  // words.
  if (start == std::string_view::npos) start = text->size();
  std::size_t end = text->find(' ', start);
  if (end == std::string_view::npos) end = text->size();
  const std::string_view word = text->substr(start, end - start);
  text->remove_prefix(end);
  return word;
}

// The whole text has to be a number that fits: "12x" fails, but *value is already 12 by then, so
// callers must not use it after a failure.
bool parse_number(std::string_view text, std::uint64_t* value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// "2026-12-25" and "8:10" as a local time.
std::time_t parse_time(std::string_view date, std::string_view time) {
  std::uint64_t y = 0, mo = 0, d = 0, h = 0, mi = 0;
  if (date.size() != 10 || !parse_number(date.substr(0, 4), &y) ||
      !parse_number(date.substr(5, 2), &mo) || !parse_number(date.substr(8, 2), &d)) {
    return 0;
  }
  const std::size_t colon = time.find(':');
  if (colon == std::string_view::npos || !parse_number(time.substr(0, colon), &h) ||
      !parse_number(time.substr(colon + 1), &mi)) {
    return 0;
  }
  std::tm tm = {};
  // std::tm counts years from 1900 and months from 0, so 2026-12-25 becomes 126, 11 and 25.
  tm.tm_year = static_cast<int>(y) - 1900;
  tm.tm_mon = static_cast<int>(mo) - 1;
  tm.tm_mday = static_cast<int>(d);
  tm.tm_hour = static_cast<int>(h);
  tm.tm_min = static_cast<int>(mi);
  // -1 leaves it to mktime to find out whether summer time applies on that date.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

// One entry line of a directory; false for a line that is none.
bool parse_entry(std::string_view line, FatEntry* entry) {
  // The base name fills columns 0 to 7 and the extension 9 to 11, with blanks at 8 and 12. A
  // summary line such as "        3 files" has its digit in column 8 and is refused here.
  if (line.size() < 13 || line[8] != ' ' || line[12] != ' ') return false;
  const std::string_view base = trim(line.substr(0, 8));
  const std::string_view extension = trim(line.substr(9, 3));
  if (base.empty()) return false;
  std::string shown(base);
  if (!extension.empty()) shown += "." + std::string(extension);
  std::string_view rest = line.substr(12);
  const std::string_view size = next_word(&rest);
  const std::string_view date = next_word(&rest);
  const std::string_view time = next_word(&rest);
  if (time.empty()) return false;
  entry->directory = size == "<DIR>";
  entry->size = 0;
  if (!entry->directory && !parse_number(size, &entry->size)) return false;
  entry->mtime = parse_time(date, time);
  entry->name = upper(shown);
  // A damaged entry's name that no path can hold is left alone, unlisted.
  for (const char c : entry->name) {
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  // A long name follows the time after two blanks.
  while (!rest.empty() && (rest.back() == '\r')) rest.remove_suffix(1);
  // After "8:10  acad-release12" the rest starts with two blanks and the long name follows. After
  // "18:13 " there is only one, and mtools then knows the entry by its short name in the case
  // listed, so shown is used and not the upper-case name.
  entry->mtools_name = rest.starts_with("  ") && rest.size() > 2 ? std::string(rest.substr(2)) : shown;
  entry->attributes = 0;
  return true;
}

}  // namespace

std::string mtools_path_of(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (path.empty() || path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

bool parse_fat_listing(std::string_view listing, FatTree* tree, std::string* why) {
  tree->directories.clear();
  tree->free_bytes = 0;
  std::vector<FatEntry>* current = nullptr;
  while (!listing.empty()) {
    const std::size_t end = listing.find('\n');
    std::string_view line = listing.substr(0, end);
    // A last line without a newline is still read; the listing then becomes empty and the loop
    // ends.
    listing = end == std::string_view::npos ? std::string_view() : listing.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with(kHeader)) {
      const std::string_view path = line.substr(kHeader.size());
      // Looking the path up creates the directory, so one without entries is in the tree too. A
      // header outside S:/ sets the pointer to null, which keeps the lines below it out of the
      // previous directory. Later insertions into a std::map do not move the vector pointed to.
      current = path.starts_with("S:/") ? &tree->directories[std::string(path)] : nullptr;
      continue;
    }
    if (trim(line).ends_with("bytes free")) {
      // mdir groups the digits with blanks, so they are collected one by one: "20 899 840 bytes
      // free" gives 20899840.
      std::string digits;
      for (char c : line) {
        if (std::isdigit(static_cast<unsigned char>(c))) digits.push_back(c);
      }
      parse_number(digits, &tree->free_bytes);
      continue;
    }
    FatEntry entry;
    if (current == nullptr || !parse_entry(line, &entry)) continue;
    if (entry.name == "." || entry.name == "..") continue;
    current->push_back(std::move(entry));
  }
  if (tree->directories.find("S:/") == tree->directories.end()) {
    *why = "mdir listed no root directory";
    return false;
  }
  return true;
}

void apply_fat_attributes(std::string_view listing, FatTree* tree) {
  while (!listing.empty()) {
    const std::size_t end = listing.find('\n');
    std::string_view line = listing.substr(0, end);
    listing = end == std::string_view::npos ? std::string_view() : listing.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t at = line.find("S:/");
    // The flags are read from columns 2, 5, 6 and 7, so a path that starts before column 8 leaves
    // no room for them.
    if (at == std::string_view::npos || at < 8) continue;
    const std::string_view flags = line.substr(0, at);
    const std::string_view path = line.substr(at);
    const std::size_t slash = path.rfind('/');
    std::string dir(path.substr(0, slash));
    // Cutting "S:/ZED.TXT" at its last slash leaves "S:", while the tree keeps the root under
    // "S:/".
    if (dir == "S:") dir = "S:/";
    const std::string_view name = path.substr(slash + 1);
    const auto found = tree->directories.find(dir);
    // The line for the root itself ends in the slash and has no name, so it is skipped.
    if (found == tree->directories.end() || name.empty()) continue;
    int attributes = 0;
    if (flags.size() > 2 && flags[2] == 'A') attributes |= kFatArchive;
    if (flags.size() > 5 && flags[5] == 'S') attributes |= FA_SYSTEM;
    if (flags.size() > 6 && flags[6] == 'H') attributes |= FA_HIDDEN;
    if (flags.size() > 7 && flags[7] == 'R') attributes |= FA_RDONLY;
    for (FatEntry& entry : found->second) {
      if (entry.mtools_name == name) entry.attributes = attributes;
    }
  }
}

}  // namespace dos
