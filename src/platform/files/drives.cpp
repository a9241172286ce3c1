/*
 * Keeps the table that gives each drive letter its root, splits DOS paths by it, and turns the
 * working directory back into a DOS path. One table is in force, built from the environment on
 * first use or put in place by set_drives. Each change moves a counter, by which the folders held
 * for the drives are known to be out of date. Splitting a path works on its text and looks up none
 * of its components on disk, while current_directory compares real paths of held folders.
 */
#include "platform/files/drives.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/files/directory.h"
#include "platform/files/drive_folders.h"
#include "platform/files/drive_path.h"
#include "platform/system/ascii_case.h"
#include "platform/system/failure.h"
#include "platform/system/os.h"

namespace dos {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// A root without trailing slashes, "/" itself excepted, so that joining a
// component always adds exactly one.
std::string without_trailing_slashes(std::string root) {
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

std::optional<DriveTable>& table_in_force() {
  static std::optional<DriveTable> table;
  return table;
}

unsigned long& generation() {
  static unsigned long count = 0;
  return count;
}

// A DOS path taken apart: the drive's root and the components below it.
struct ParsedPath {
  std::string root;
  // Views into the text given to parse, valid only while that text lives; split_dos_path copies
  // them into strings for its callers.
  std::vector<std::string_view> components;
  bool names_directory;  // ends in a separator
};

// Walks the text once, applying "." and ".." as it goes: "C:\A\..\B\" pushes A, drops it, pushes B
// and ends with names_directory set. Runs of separators count as one.
std::optional<ParsedPath> parse(std::string_view dos_path) {
  if (dos_path.size() < 2 || drive_index(dos_path[0]) < 0 ||
      dos_path[1] != ':' || dos_path.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  std::optional<std::string> root = drives().root(dos_path[0]);
  if (!root) return std::nullopt;
  ParsedPath parsed{std::move(*root), {}, false};
  const std::string_view rest = dos_path.substr(2);
  std::size_t pos = 0;
  while (pos < rest.size()) {
    if (is_separator(rest[pos])) {
      ++pos;
      continue;
    }
    std::size_t end = pos;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    const std::string_view component = rest.substr(pos, end - pos);
    if (component == "..") {
      // With nothing left to drop, ".." has no effect, so "C:\..\X" is the same as "C:\X".
      if (!parsed.components.empty()) parsed.components.pop_back();
    } else if (component != ".") {
      parsed.components.push_back(component);
    }
    pos = end;
  }
  // The emptiness test comes first because "C:" leaves no last character to look at. It also means
  // that a path naming the root itself, such as "C:\", leaves the flag false.
  parsed.names_directory =
      !parsed.components.empty() && is_separator(rest.back());
  return parsed;
}

}  // namespace

DriveTable::DriveTable() {
  for (auto& root : roots_) root.emplace(1, '/');
}

// Letters without a variable keep what `base` gave them. With start_dir "/srv", the value "cd"
// becomes "/srv/cd"; with an empty start_dir a relative value is stored as it is.
DriveTable DriveTable::from_environment(const std::string& start_dir,
                                        DriveTable base) {
  DriveTable table = std::move(base);
  std::string name = "SETUPKIT_DRIVE_?";
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    name.back() = letter;
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) continue;
    if (*value == '\0') {
      table.set(letter, std::nullopt);
    } else if (*value == '/' || start_dir.empty()) {
      table.set(letter, std::string(value));
    } else {
      table.set(letter, start_dir + "/" + value);
    }
  }
  return table;
}

void DriveTable::set(char letter, std::optional<std::string> root,
                     std::string origin) {
  const int index = drive_index(letter);
  if (index < 0) return;
  // An empty path becomes nullopt before trimming, so "no such drive" has a single form in the
  // table.
  if (root && root->empty()) root.reset();
  if (root) root = without_trailing_slashes(std::move(*root));
  roots_[index] = std::move(root);
  // Set even when there is no root: a letter that is mapped but has no root was removed on
  // purpose, unlike one that was never set.
  mapped_[index] = true;
  origins_[index] = std::move(origin);
  // The table in force may be the one changed.
  ++generation();
}

std::string DriveTable::origin(char letter) const {
  const int index = drive_index(letter);
  if (index < 0) return "";
  if (!origins_[index].empty()) return origins_[index];
  return std::string("SETUPKIT_DRIVE_") + static_cast<char>('A' + index);
}

bool DriveTable::mapped(char letter) const {
  const int index = drive_index(letter);
  return index >= 0 && mapped_[index];
}

std::optional<std::string> DriveTable::root(char letter) const {
  const int index = drive_index(letter);
  if (index < 0) return std::nullopt;
  return roots_[index];
}

// Builds the table on the first call, so relative roots are taken against the working directory of
// that moment. When set_drives has run before, the environment is not read here.
DriveTable& drives() {
  std::optional<DriveTable>& table = table_in_force();
  if (!table) table = DriveTable::from_environment(os().getcwd());
  return *table;
}

void set_drives(const DriveTable& table) {
  table_in_force() = table;
  ++generation();
}

unsigned long drive_table_generation() { return generation(); }

std::optional<DosPathParts> split_dos_path(std::string_view dos_path) {
  std::optional<ParsedPath> parsed = parse(dos_path);
  if (!parsed) return std::nullopt;
  DosPathParts parts{std::move(parsed->root), {}, parsed->names_directory};
  for (std::string_view component : parsed->components) {
    parts.components.emplace_back(component);
  }
  return parts;
}

// Picks the drive with the longest real path containing the working directory, then rewrites the
// rest with backslashes. Every nullopt comes with a recorded failure text for the user.
std::optional<std::string> current_directory() {
  constexpr std::size_t kMaxPath = 79;
  const std::string cwd = os().getcwd();
  if (cwd.empty()) {
    record_failure_text("the working directory cannot be had: " + reason_text(errno));
    return std::nullopt;
  }

  static constexpr char kOrder[] = "CDEFGHIJKLMNOPQRSTUVWXYZAB";
  char best_letter = 0;
  std::string best_root;
  for (const char letter : std::string_view(kOrder)) {
    const std::string real = held_drive_real_path(letter);
    if (real.empty()) continue;
    // The character after the prefix must be a slash, or "/srv/dos" would seem to contain
    // "/srv/dosbox". The root "/" is accepted apart, since its own slash is already the separator.
    const bool contains = real == "/" || cwd == real ||
                          (cwd.starts_with(real) && cwd[real.size()] == '/');
    // Only a strictly longer path replaces the best one, so among equals the first letter in
    // kOrder wins.
    if (contains && (best_letter == 0 || real.size() > best_root.size())) {
      best_letter = letter;
      best_root = real;
    }
  }
  if (best_letter == 0) {
    record_failure_text("setupkit was started in " + cwd +
                                ", which is on no drive; start setupkit in the folder of the "
                                "distribution files, on a drive that SETUPKIT_DRIVE_<L>=DIR or "
                                "the DOSBox configuration mounts");
    return std::nullopt;
  }

  std::string dos{best_letter, ':', '\\'};
  // Start of the part below the root: for "/srv/dos/setup" on "/srv/dos" it is 8, then 9 past the
  // slash, giving "C:\setup" if the drive is C. In the root folder itself nothing remains, and the
  // result is "C:\".
  std::size_t pos = best_root == "/" ? 1 : best_root.size();
  if (pos < cwd.size() && cwd[pos] == '/') ++pos;
  // A name that a DOS path cannot hold would read as other components.
  for (std::size_t from = pos; from < cwd.size();) {
    std::size_t end = cwd.find('/', from);
    if (end == std::string::npos) end = cwd.size();
    if (!is_dos_name(std::string_view(cwd).substr(from, end - from))) {
      record_failure_text("the working directory " + cwd +
                                  " has a name that no DOS path can hold");
      return std::nullopt;
    }
    from = end + 1;
  }
  for (; pos < cwd.size(); ++pos) {
    dos.push_back(cwd[pos] == '/' ? '\\' : cwd[pos]);
  }
  // The limit covers the whole result, drive letter, colon and first backslash included.
  if (dos.size() > kMaxPath) {
    record_failure_text("the working directory " + cwd + " is too long for DOS's 79 characters");
    return std::nullopt;
  }
  return dos;
}

}  // namespace dos
