// What a run changed on an image's stage, and writing it into a volume.
#pragma once

#include <string>
#include <vector>

#include "platform/images/mtools.h"
#include "platform/images/stage.h"

namespace dos {

struct StageChange {
  std::string path;         // in the stage: "KEYPILOT/KEYPILOT.EXE"
  std::string mtools_path;  // on the volume: "S:/KEYPILOT/KEYPILOT.EXE"
  int attributes = -1;      // to give it back after a write; -1 for a new file
};

struct StageChanges {
  std::vector<StageChange> removed_files;
  std::vector<StageChange> removed_directories;  // deepest first
  std::vector<StageChange> new_directories;      // parents first
  std::vector<StageChange> written_files;        // new or changed
  bool empty() const {
    return removed_files.empty() && removed_directories.empty() && new_directories.empty() &&
           written_files.empty();
  }
};

// Where a change failed: the stage path and the reason.
struct ChangeFailure {
  std::string path;
  std::string why;
};

// Compares the stage with its mirror: files the run wrote or put in place
// (another inode, another change time or size) whose bytes are not those
// of the image (`image`, read through mtools), entries it made and entries
// it removed. False, with *failure, for an entry the image cannot take: a
// new name that is not an upper-case 8.3 name (no long-name entry is ever
// written), or what is neither a file nor a directory.
bool find_stage_changes(const Stage& stage, const MtoolsVolume& image, StageChanges* changes,
                        ChangeFailure* failure);

// Writes `changes` into `volume` with mtools (removals first, then new
// directories, then the files, each file's FAT attributes given back),
// then reads back every file written and compares it with the stage's.
// False, with *failure, at the first that fails.
bool apply_stage_changes(const MtoolsVolume& volume, const Stage& stage,
                         const StageChanges& changes, ChangeFailure* failure);

}  // namespace dos
