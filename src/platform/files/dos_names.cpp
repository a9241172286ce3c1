/*
 * Works out the names DOS would show for a host folder's entries and explains names it cannot use
 * as they stand. assign_dos_names reduces each name to a Prepared and numbers the made-up ones in
 * the order the entries come, so that order decides the result. names_as_dos_shows_them walks a
 * path down from the drive's root, listing one folder per component, and stops at the first one
 * that fails, with the reason from why_not_a_dos_name and a replacement from dos_name_like.
 */
#include "platform/files/dos_names.h"

#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/files/directory.h"
#include "platform/files/drive_path.h"
#include "platform/system/ascii_case.h"
#include "platform/system/failure.h"

namespace dos {
namespace {

constexpr std::string_view kRefused = "\"*+,/:;<=>?[\\]|";

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

// Counts decimal digits of a number from 1 up; each digit costs made_up_base one character of the
// name.
int digits(int number) {
  int count = 1;
  while (number >= 10) {
    number /= 10;
    ++count;
  }
  return count;
}

// A name as DOS prepares it for a short name: in upper case, without
// blanks and, where what follows the first dot is too long, without leading
// dots; and whether it needs a made-up short name at all.
struct Prepared {
  std::string name;
  std::size_t base_length;  // up to its first dot
  bool made_up;
};

// Only a blank, a long extension or a long base sets made_up. Refused characters and extra dots
// alone do not, so AB;CD and a..b keep their own names.
Prepared prepare(std::string_view original) {
  Prepared prepared{"", 0, false};
  for (const char c : original) {
    if (c == ' ') {
      prepared.made_up = true;
    } else {
      prepared.name.push_back(ascii_upper(c));
    }
  }
  std::string& name = prepared.name;
  std::size_t dot = name.find('.');
  // The difference counts the dot itself, so 4 means a dot and three characters: X.Y.Z passes,
  // NAME.LONGEXT does not.
  if (dot != std::string::npos && name.size() - dot > 4) {
    // .HIDDEN becomes HIDDEN, so the first dot must be looked up again below. For a name of dots
    // alone the search gives npos, which erases all of it.
    name.erase(0, name.find_first_not_of('.'));
    prepared.made_up = true;
    dot = name.find('.');
  }
  prepared.base_length = dot == std::string::npos ? name.size() : dot;
  if (prepared.base_length > 8) prepared.made_up = true;
  return prepared;
}

// The made-up base for `number`: as many characters as leave room for "~"
// and the number in eight.
std::string made_up_base(const Prepared& prepared, int number) {
  // One digit leaves room for 6 characters (LONGNA~9), two leave 5 (LONGN~10).
  const std::size_t room = static_cast<std::size_t>(8 - 1 - digits(number));
  const std::size_t kept = prepared.base_length < room ? prepared.base_length : room;
  return prepared.name.substr(0, kept) + "~" + std::to_string(number);
}

// The extension of a made-up name: up to three characters after the last dot.
std::string made_up_extension(const Prepared& prepared) {
  if (prepared.base_length == prepared.name.size()) return "";
  const std::size_t last = prepared.name.rfind('.');
  // Four characters, because the dot is one of them: LONG.NAME.EXT gives .EXT.
  return prepared.name.substr(last, 4);
}

// What the diagnostic line says of `component`, which is no DOS name
// (`why`), where `entry` (or nothing) bears it.
std::string not_shown(const DirEntry* entry, std::string_view component, const std::string& why,
                      const std::vector<DirEntry>& entries) {
  if (entry == nullptr) return "no such folder, and no DOS name: " + why;
  const std::string like = dos_name_like(component, entries);
  if (!entry->dos_name.empty()) {
    return "DOS shows this folder as " + entry->dos_name +
           ", a name that changes with the folder's order; rename it to a DOS name such as " +
           like;
  }
  return "DOS cannot use this name (" + why + "); rename it to a DOS name such as " + like;
}

}  // namespace

// The first rule broken gives the answer, so the order of the tests matters: "AutoCAD R12" is
// reported for its blank, not for its ten characters.
std::string why_not_a_dos_name(std::string_view name) {
  if (name.empty()) return "an empty name";
  const std::size_t dot = name.find('.');
  if (dot != std::string_view::npos && name.find('.', dot + 1) != std::string_view::npos) {
    return "a second dot";
  }
  for (const char c : name) {
    // Plain char may be signed; without the cast a byte from 0x80 up could be negative and pass
    // for a control character.
    const auto byte = static_cast<unsigned char>(c);
    if (c == ' ') return "a blank";
    if (byte < 0x20 || byte == 0x7F) return "a control character";
    if (byte >= 0x80) return "a character outside ASCII, which DOS shows by its code page";
    if (kRefused.find(c) != std::string_view::npos) {
      return std::string("the character ") + c + ", which DOS refuses in names";
    }
  }
  const std::size_t base = dot == std::string_view::npos ? name.size() : dot;
  if (base == 0) return "nothing before the dot";
  if (base > 8) return "more than 8 characters before the dot";
  if (dot != std::string_view::npos && name.size() - dot - 1 > 3) {
    return "more than 3 characters after the dot";
  }
  if (dot != std::string_view::npos && dot + 1 == name.size()) return "a dot at the end";
  return "";
}

bool is_made_up_name(std::string_view name) {
  const std::size_t base = name.find('.') == std::string_view::npos ? name.size() : name.find('.');
  std::size_t i = base;
  while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9') --i;
  // At least one digit is needed, so ACAD~ fails; i > 0 keeps the index in range for a name of
  // digits alone, such as 123.
  return i < base && i > 0 && name[i - 1] == '~';
}

void assign_dos_names(std::vector<DirEntry>* entries) {
  // The made-up names so far, whole and by base, and where to start
  // counting for names that begin alike.
  std::unordered_set<std::string> made, made_bases;
  std::unordered_map<std::string, int> next_number;
  for (DirEntry& entry : *entries) {
    entry.dos_name.clear();
    Prepared prepared = prepare(entry.name);
    // A name shown as it is still gets a made-up one where an earlier
    // entry's made-up name is that very name.
    if (!prepared.made_up && (made.empty() || made.count(upper(entry.name)) == 0)) continue;
    const std::string family = prepared.name.substr(0, prepared.base_length < 6 ? prepared.base_length : 6);
    // A reference into the map, so the increments below carry over to the next name of this
    // family.
    int& number = next_number.try_emplace(family, 1).first->second;
    while (made_bases.count(made_up_base(prepared, number)) != 0) ++number;
    const std::string base = made_up_base(prepared, number++);
    entry.dos_name = base + made_up_extension(prepared);
    // Bases are remembered apart from the per-family count because two families can meet once the
    // number has two digits: LONGNA and LONGNB both shorten to LONGN~10, and the later one moves
    // on to LONGN~11.
    made_bases.insert(base);
    made.insert(entry.dos_name);
  }
}

bool names_as_dos_shows_them(std::string_view dos_dir) {
  const std::optional<DosPathParts> parts = split_dos_path(dos_dir);
  if (!parts) return true;
  std::string dos_path(dos_dir.substr(0, 2));
  std::optional<Directory> dir = open_directory(dos_path + "\\");
  std::vector<DirEntry> entries;
  for (const std::string& component : parts->components) {
    if (!dir || !list_entries(*dir, &entries)) return true;
    dos_path += "\\" + component;
    // Points into entries, which the next round's listing refills, so it must not be kept beyond
    // this round.
    const DirEntry* entry = match_listed(entries, component);
    const std::string why = why_not_a_dos_name(component);
    std::string what;
    if (!why.empty()) {
      what = not_shown(entry, component, why, entries);
    } else if (entry == nullptr && is_made_up_name(component)) {
      // A name like AUTOCA~1 passes as a DOS name, so its owner has to be sought by dos_name. If
      // there is none, `what` stays empty and the component counts as merely missing.
      for (const DirEntry& made : entries) {
        if (ascii_iequal(made.dos_name, component)) {
          what = "no folder has this name: DOS makes it up for " + made.name +
                 ", and it changes with the folder's order; rename that folder to a DOS name "
                 "such as " + dos_name_like(made.name, entries);
          break;
        }
      }
    }
    if (!what.empty()) {
      // By now dos_path ends in the failing component, while the host path takes the entry's own
      // spelling where there is one.
      record_failure_text(dos_path, dir->host_path_of(entry ? entry->name : component), what);
      return false;
    }
    if (entry == nullptr) return true;
    dir = open_subdirectory(*dir, entry->name);
  }
  return true;
}

std::string dos_name_like(std::string_view name, const std::vector<DirEntry>& taken) {
  const std::size_t last = name.rfind('.');
  auto letters_and_digits = [](std::string_view part, std::size_t most) {
    std::string out;
    for (const char c : part) {
      // The limit counts characters kept, not characters read, so the blank in "AutoCAD R12" uses
      // up no room and the result is AUTOCADR.
      if (out.size() < most && ((c >= '0' && c <= '9') || is_ascii_letter(c))) {
        out.push_back(ascii_upper(c));
      }
    }
    return out;
  };
  std::string base = letters_and_digits(name.substr(0, last), 8);
  std::string ext =
      last == std::string_view::npos ? "" : letters_and_digits(name.substr(last + 1), 3);
  // Nothing usable stands before the last dot, as in .hidden: the whole name then supplies the
  // base, and the extension is dropped so that its letters do not appear twice.
  if (base.empty()) {
    base = letters_and_digits(name, 8);
    ext.clear();
  }
  if (base.empty()) base = "HOST";
  auto is_taken = [&](const std::string& candidate) {
    for (const DirEntry& entry : taken) {
      if (ascii_iequal(entry.name, candidate)) return true;
    }
    return false;
  };
  const std::string dot_ext = ext.empty() ? "" : "." + ext;
  std::string candidate = base + dot_ext;
  for (char digit = '1'; is_taken(candidate) && digit <= '9'; ++digit) {
    // Cutting to seven keeps the base within eight: with AUTOCADR and AUTOCAD1 taken, the next try
    // is AUTOCAD2. A shorter base just gains the digit, HOST becoming HOST1.
    candidate = base.substr(0, 7) + digit + dot_ext;
  }
  return candidate;
}

}  // namespace dos
