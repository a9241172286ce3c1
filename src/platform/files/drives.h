// DOS drives and paths on a POSIX file system.
//
// A DOS drive letter names a directory of this system, its root: the
// variable SETUPKIT_DRIVE_<L> gives it (relative values against the
// directory the installer started in), an unset letter means "/", and a
// variable set but empty means there is no such drive. A DOS path
// "L:\DIR\NAME" is resolved component by component, without regard to
// ASCII case, "\" and "/" both separating, "." skipped and ".." never
// climbing above the drive's root.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dos {

class DriveTable {
 public:
  // Every letter with the root "/".
  DriveTable();
  // `base` with every drive that SETUPKIT_DRIVE_A ... SETUPKIT_DRIVE_Z
  // sets put in its place; relative roots are taken against `start_dir`.
  static DriveTable from_environment(const std::string& start_dir,
                                     DriveTable base = DriveTable());

  // Sets drive `letter` (either case): a root path, or nullopt (or an
  // empty path) for no drive. `origin` names what gave it, for messages;
  // empty for its variable SETUPKIT_DRIVE_<L>.
  void set(char letter, std::optional<std::string> root, std::string origin = "");
  // The root of drive `letter` (either case); nullopt when there is no such
  // drive or `letter` is not a letter.
  std::optional<std::string> root(char letter) const;
  // Whether drive `letter` was set (by set(), so by its variable); an unset
  // letter has the root "/".
  bool mapped(char letter) const;
  // What gave drive `letter` its root: the origin given to set(), or the
  // name of its variable.
  std::string origin(char letter) const;

 private:
  std::optional<std::string> roots_[26];
  bool mapped_[26] = {};
  std::string origins_[26];
};

// The table in force, read from the environment at start-up.
DriveTable& drives();
void set_drives(const DriveTable& table);
// Counts the tables set and the drives changed, so that a folder held for
// one is not used with the next (drive_folders.h).
unsigned long drive_table_generation();


// The DOS form of the working directory ("C:\SETUP", "C:\" for a root), on
// the drive whose held folder (drive_folders.h) contains it and is the
// longest (ties: C to Z, then A, B); nullopt when no drive contains it or
// it cannot be had.
std::optional<std::string> current_directory();

}  // namespace dos
