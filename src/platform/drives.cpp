/*
 * Maps DOS drive letters to host directories and translates paths both ways. A DriveTable holds a
 * root or none for each letter; the one in force is built from the environment at first use unless
 * set_drives came before. Going to the host, parse takes the path apart by text alone, and
 * resolve_path then fits the components to the entries on disk without regard to case. Going back,
 * current_directory looks for the drive whose root lies closest above the working directory.
 */
#include "platform/drives.h"

#include <sys/stat.h>

#include <cstdlib>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/drive_path.h"
#include "platform/os.h"

namespace dos {
namespace {

// Gives 0 to 25, so that 'C' and 'c' are both 2, and -1 for anything else, which callers must rule
// out before they index with it.
int letter_index(char letter) {
  if (letter >= 'A' && letter <= 'Z') return letter - 'A';
  if (letter >= 'a' && letter <= 'z') return letter - 'a';
  return -1;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// A root without trailing slashes, "/" itself excepted, so that joining a
// component always adds exactly one.
std::string without_trailing_slashes(std::string root) {
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

// Adds a slash only where none stands: "/" and "x" give "/x", "/srv" and "x" give "/srv/x".
void append_component(std::string* path, std::string_view component) {
  if (path->empty() || path->back() != '/') path->push_back('/');
  path->append(component);
}

// The entry of `dir` that `component` names: its own spelling when an entry
// of that spelling exists, else the first case-blind match in byte order.
std::optional<std::string> match_component(const std::string& dir,
                                           std::string_view component) {
  std::string exact = dir;
  append_component(&exact, component);
  struct stat st;
  // lstat does not follow links, so a link whose target is gone still counts as an entry of that
  // spelling.
  if (os().lstat(exact.c_str(), &st) == 0) return std::string(component);
  std::vector<DirEntry> entries;
  if (!os().list_directory(dir.c_str(), &entries)) return std::nullopt;
  const std::string* best = nullptr;
  for (const DirEntry& entry : entries) {
    // For ACAD.LSP, with ACAD.lsp and acad.Lsp present, ACAD.lsp wins because 'A' sorts before
    // 'a'. The result does not depend on the order of the listing.
    if (ascii_iequal(entry.name, component) &&
        (best == nullptr || entry.name < *best)) {
      best = &entry.name;
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

std::optional<DriveTable>& table_in_force() {
  static std::optional<DriveTable> table;
  return table;
}

}  // namespace

DriveTable::DriveTable() {
  // A letter nobody sets means the host's root directory, not a missing drive.
  for (auto& root : roots_) root.emplace(1, '/');
}

DriveTable DriveTable::from_environment(const std::string& start_dir) {
  DriveTable table;
  std::string name = "SETUPKIT_DRIVE_?";
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    name.back() = letter;
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) continue;
    // Set but empty takes the drive away, unlike unset, which leaves it at "/".
    if (*value == '\0') {
      table.set(letter, std::nullopt);
    } else if (*value == '/' || start_dir.empty()) {
      table.set(letter, std::string(value));
    } else {
      // A relative root is fixed to the start directory: "disk/e" from "/start" becomes
      // "/start/disk/e".
      table.set(letter, start_dir + "/" + value);
    }
  }
  return table;
}

// Keeps the rule that a stored root is never empty and ends in no slash unless it is "/" itself.
// An empty string means no drive, and a character that is no letter is ignored.
void DriveTable::set(char letter, std::optional<std::string> root) {
  const int index = letter_index(letter);
  if (index < 0) return;
  if (root && root->empty()) root.reset();
  if (root) root = without_trailing_slashes(std::move(*root));
  roots_[index] = std::move(root);
}

std::optional<std::string> DriveTable::root(char letter) const {
  const int index = letter_index(letter);
  if (index < 0) return std::nullopt;
  return roots_[index];
}

DriveTable& drives() {
  std::optional<DriveTable>& table = table_in_force();
  // The working directory is read only here, at first use; a later change of it does not move
  // relative roots.
  if (!table) table = DriveTable::from_environment(os().getcwd());
  return *table;
}

void set_drives(const DriveTable& table) { table_in_force() = table; }

namespace {

// A DOS path taken apart: the drive's root and the components below it.
struct ParsedPath {
  std::string root;
  // Views into the text given to parse, which has to outlive this struct.
  std::vector<std::string_view> components;
  bool names_directory;  // ends in a separator
};

std::optional<ParsedPath> parse(std::string_view dos_path) {
  if (dos_path.size() < 2 || letter_index(dos_path[0]) < 0 ||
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
    // Taken back by text, without asking the disk, so "C:\nothing\..\acad" is "C:\acad" even if
    // nothing is missing; at the root it has no effect.
    if (component == "..") {
      if (!parsed.components.empty()) parsed.components.pop_back();
    } else if (component != ".") {
      parsed.components.push_back(component);
    }
    pos = end;
  }
  // "C:\" has no components and stays the bare root. Having a component also means that rest is
  // not empty, which back() needs.
  parsed.names_directory =
      !parsed.components.empty() && is_separator(rest.back());
  return parsed;
}

std::string spelled(const ParsedPath& parsed) {
  std::string path = parsed.root;
  for (std::string_view component : parsed.components) {
    append_component(&path, component);
  }
  if (parsed.names_directory) path.push_back('/');
  return path;
}

}  // namespace

std::optional<std::string> spelled_path(std::string_view dos_path) {
  const std::optional<ParsedPath> parsed = parse(dos_path);
  if (!parsed) return std::nullopt;
  return spelled(*parsed);
}

std::optional<std::string> resolve_path(std::string_view dos_path) {
  const std::optional<ParsedPath> parsed = parse(dos_path);
  if (!parsed) return std::nullopt;
  // Most paths are spelled as their entries are: one lstat settles them.
  std::string path = spelled(*parsed);
  struct stat st;
  if (parsed->components.empty() || os().lstat(path.c_str(), &st) == 0) {
    return path;
  }
  path = parsed->root;
  // After the first component that is missing, nothing below it can exist, so the rest keep their
  // spelling and no more directories are searched.
  bool found = true;
  for (std::string_view component : parsed->components) {
    std::optional<std::string> entry;
    if (found) entry = match_component(path, component);
    found = entry.has_value();
    // Appending the entry's real name makes the next component be looked up in the directory that
    // exists.
    append_component(&path, found ? std::string_view(*entry) : component);
  }
  if (parsed->names_directory) path.push_back('/');
  return path;
}

std::optional<std::string> current_directory() {
  constexpr std::size_t kMaxPath = 79;
  const std::string cwd = os().getcwd();
  if (cwd.empty()) return std::nullopt;

  // Order decides between equal roots: C to Z first, then A and B.
  static constexpr char kOrder[] = "CDEFGHIJKLMNOPQRSTUVWXYZAB";
  char best_letter = 0;
  std::string best_root;
  for (const char letter : std::string_view(kOrder)) {
    const std::optional<std::string> root = drives().root(letter);
    if (!root) continue;
    // Links are resolved so that a root given through one can still be compared with the working
    // directory. A root that cannot be resolved is passed over.
    const std::string real = os().realpath(root->c_str());
    if (real.empty()) continue;
    // The slash test keeps "/t/SET" from containing "/t/SETUP". Equality is tested first, so the
    // index is inside cwd.
    const bool contains =
        real == "/" || cwd == real ||
        (cwd.starts_with(real) && cwd[real.size()] == '/');
    // Only a strictly longer root replaces the best, which lets the earlier letter win a tie.
    if (contains && (best_letter == 0 || real.size() > best_root.size())) {
      best_letter = letter;
      best_root = real;
    }
  }
  if (best_letter == 0) return std::nullopt;

  std::string dos{best_letter, ':', '\\'};
  // With root "/srv/c" and "/srv/c/SETUP", pos goes from 6 past the slash to 7 and the result is
  // "C:\SETUP". For "/" the slash is the root itself, so pos starts behind it.
  std::size_t pos = best_root == "/" ? 1 : best_root.size();
  if (pos < cwd.size() && cwd[pos] == '/') ++pos;
  for (; pos < cwd.size(); ++pos) {
    dos.push_back(cwd[pos] == '/' ? '\\' : cwd[pos]);
  }
  if (dos.size() > kMaxPath) return std::nullopt;
  return dos;
}

}  // namespace dos
