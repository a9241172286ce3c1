#include "platform/files/drives.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/files/dir_cache.h"
#include "platform/files/directory.h"
#include "platform/files/drive_path.h"
#include "platform/system/ascii_case.h"
#include "platform/system/failure.h"
#include "platform/system/os.h"

namespace dos {
namespace {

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

void append_component(std::string* path, std::string_view component) {
  if (path->empty() || path->back() != '/') path->push_back('/');
  path->append(component);
}

std::optional<DriveTable>& table_in_force() {
  static std::optional<DriveTable> table;
  return table;
}

// A DOS path taken apart: the drive's root and the components below it.
struct ParsedPath {
  std::string root;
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
    if (component == "..") {
      if (!parsed.components.empty()) parsed.components.pop_back();
    } else if (component != ".") {
      parsed.components.push_back(component);
    }
    pos = end;
  }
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

// The last case-blind resolution: the host path as spelled up to the last
// component that needed a listing, the path that it resolved to, and the
// directories whose listings decided it, each with its stamp.
struct Resolution {
  const Os* os = nullptr;
  std::string spelled;
  std::string resolved;
  std::vector<std::pair<std::string, DirStamp>> deciders;
};

Resolution& last_resolution() {
  thread_local Resolution resolution;
  return resolution;
}

// The entry of `dir` that `component` names: its own spelling when an entry
// of that spelling exists, else the first case-blind match in byte order,
// whose directory joins `deciders`.
std::optional<std::string> match_component(
    const std::string& dir, std::string_view component,
    std::vector<std::pair<std::string, DirStamp>>* deciders) {
  std::string exact = dir;
  append_component(&exact, component);
  struct stat st;
  if (os().lstat(exact.c_str(), &st) == 0) return std::string(component);
  if (os().stat(dir.c_str(), &st) != 0) return std::nullopt;
  const DirStamp stamp = DirStamp::of(st);
  const std::vector<DirEntry>* entries = read_directory(dir, st);
  if (entries == nullptr) return std::nullopt;
  const std::string* best = nullptr;
  for (const DirEntry& entry : *entries) {
    if (ascii_iequal(entry.name, component) &&
        (best == nullptr || entry.name < *best)) {
      best = &entry.name;
    }
  }
  if (best == nullptr) return std::nullopt;
  deciders->emplace_back(dir, stamp);
  return *best;
}

// The last resolution, when `spelled_path` lies below it and every
// directory that decided it is unchanged.
const Resolution* holding_resolution(const std::string& spelled_path) {
  Resolution& last = last_resolution();
  if (last.os != &os() || last.deciders.empty() ||
      !spelled_path.starts_with(last.spelled) ||
      (spelled_path.size() > last.spelled.size() &&
       spelled_path[last.spelled.size()] != '/')) {
    return nullptr;
  }
  for (const auto& [dir, stamp] : last.deciders) {
    struct stat st;
    if (os().stat(dir.c_str(), &st) != 0 || !stamp.holds_for(st)) {
      last = Resolution{};
      return nullptr;
    }
  }
  return &last;
}

// What `last` makes of `spelled_path`: its components below `last` as
// spelled.
std::string below(const Resolution& last, const std::string& spelled_path) {
  return last.resolved + spelled_path.substr(last.spelled.size());
}

// Component by component, from where `last` (if any) leaves off; kept as
// the last resolution when every directory that decided it has settled.
std::string resolve_case_blind(const ParsedPath& parsed,
                               const Resolution* last) {
  Resolution fresh{&os(), parsed.root, parsed.root, {}};
  std::string path = parsed.root;
  std::string as_spelled = parsed.root;
  std::size_t first = 0;
  if (last != nullptr) {
    while (first < parsed.components.size() && as_spelled != last->spelled) {
      append_component(&as_spelled, parsed.components[first++]);
    }
    if (as_spelled == last->spelled) {
      fresh = *last;
      path = last->resolved;
    } else {
      first = 0;
      as_spelled = parsed.root;
    }
  }
  bool found = true;
  for (std::size_t i = first; i < parsed.components.size(); ++i) {
    const std::string_view component = parsed.components[i];
    const std::size_t decided = fresh.deciders.size();
    std::optional<std::string> entry;
    if (found) entry = match_component(path, component, &fresh.deciders);
    found = entry.has_value();
    append_component(&path, found ? std::string_view(*entry) : component);
    append_component(&as_spelled, component);
    if (fresh.deciders.size() != decided) {
      fresh.spelled = as_spelled;
      fresh.resolved = path;
    }
  }
  if (parsed.names_directory) path.push_back('/');
  const bool settled =
      std::all_of(fresh.deciders.begin(), fresh.deciders.end(),
                  [](const auto& decider) { return decider.second.settled; });
  if (!fresh.deciders.empty() && settled) {
    last_resolution() = std::move(fresh);
  }
  return path;
}

}  // namespace

DriveTable::DriveTable() {
  for (auto& root : roots_) root.emplace(1, '/');
}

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
  const int index = letter_index(letter);
  if (index < 0) return;
  if (root && root->empty()) root.reset();
  if (root) root = without_trailing_slashes(std::move(*root));
  roots_[index] = std::move(root);
  mapped_[index] = true;
  origins_[index] = std::move(origin);
}

std::string DriveTable::origin(char letter) const {
  const int index = letter_index(letter);
  if (index < 0) return "";
  if (!origins_[index].empty()) return origins_[index];
  return std::string("SETUPKIT_DRIVE_") + static_cast<char>('A' + index);
}

bool DriveTable::mapped(char letter) const {
  const int index = letter_index(letter);
  return index >= 0 && mapped_[index];
}

std::optional<std::string> DriveTable::root(char letter) const {
  const int index = letter_index(letter);
  if (index < 0) return std::nullopt;
  return roots_[index];
}

DriveTable& drives() {
  std::optional<DriveTable>& table = table_in_force();
  if (!table) table = DriveTable::from_environment(os().getcwd());
  return *table;
}

void set_drives(const DriveTable& table) { table_in_force() = table; }

std::optional<std::string> resolve_path(std::string_view dos_path) {
  const std::optional<ParsedPath> parsed = parse(dos_path);
  if (!parsed) return std::nullopt;
  // Most paths are spelled as their entries are: one lstat settles them.
  std::string path = spelled(*parsed);
  struct stat st;
  if (parsed->components.empty() || os().lstat(path.c_str(), &st) == 0) {
    return path;
  }
  const Resolution* last = holding_resolution(path);
  if (last != nullptr) {
    std::string known = below(*last, path);
    if (os().lstat(known.c_str(), &st) == 0) return known;
  }
  return resolve_case_blind(*parsed, last);
}

std::optional<std::string> resolve_existing(std::string_view dos_path,
                                            struct stat* st) {
  const std::optional<ParsedPath> parsed = parse(dos_path);
  if (!parsed) {
    errno = ENOENT;
    return std::nullopt;
  }
  const std::string path = spelled(*parsed);
  // Where the last resolution holds, the path as spelled cannot exist.
  const Resolution* last = holding_resolution(path);
  std::string tried;
  if (last != nullptr) {
    tried = below(*last, path);
    if (os().stat(tried.c_str(), st) == 0) return tried;
  } else {
    if (os().stat(path.c_str(), st) == 0) return path;
    if (errno != ENOENT) return std::nullopt;
    tried = path;
  }
  std::string resolved = resolve_case_blind(*parsed, last);
  if (resolved == tried) {
    errno = ENOENT;
    return std::nullopt;
  }
  if (os().stat(resolved.c_str(), st) != 0) return std::nullopt;
  return resolved;
}

std::optional<DosPathParts> split_dos_path(std::string_view dos_path) {
  std::optional<ParsedPath> parsed = parse(dos_path);
  if (!parsed) return std::nullopt;
  DosPathParts parts{std::move(parsed->root), {}};
  for (std::string_view component : parsed->components) {
    parts.components.emplace_back(component);
  }
  return parts;
}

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
    const std::optional<std::string> root = drives().root(letter);
    if (!root) continue;
    const std::string real = os().realpath(root->c_str());
    if (real.empty()) continue;
    const bool contains = real == "/" || cwd == real ||
                          (cwd.starts_with(real) && cwd[real.size()] == '/');
    if (contains && (best_letter == 0 || real.size() > best_root.size())) {
      best_letter = letter;
      best_root = real;
    }
  }
  if (best_letter == 0) {
    record_failure_text("the working directory " + cwd +
                                " is on no drive; map one with SETUPKIT_DRIVE_<L>=DIR");
    return std::nullopt;
  }

  std::string dos{best_letter, ':', '\\'};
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
  if (dos.size() > kMaxPath) {
    record_failure_text("the working directory " + cwd + " is too long for DOS's 79 characters");
    return std::nullopt;
  }
  return dos;
}

}  // namespace dos
