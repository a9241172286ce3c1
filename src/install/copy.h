// The file copy with its progress display.
#pragma once

#include <string>

#include "platform/files/directory.h"

namespace setupkit {

// A copy whole and on storage under a new hidden name of its directory,
// waiting to take the name of the file it replaces. One that never takes
// it is removed when it goes (the program ends by unwinding, so a failed
// run leaves no new file), and the line that says what failed names the
// product file, not its new file.
class StagedCopy {
 public:
  StagedCopy(const dos::Directory& dir, const char* destination);
  ~StagedCopy();
  StagedCopy(StagedCopy&& other) noexcept;
  StagedCopy(const StagedCopy&) = delete;
  StagedCopy& operator=(const StagedCopy&) = delete;
  StagedCopy& operator=(StagedCopy&&) = delete;

  // The new file takes the name in one step (nothing to do when the name
  // held the very file already); code 5 when it cannot. The caller flushes
  // the directory (sync_directory) once its copies took their names.
  void take_name();

 private:
  friend StagedCopy copy_file(const dos::Directory&, const char*,
                              const dos::Directory&, const char*, const char*);

  const dos::Directory* dir_;
  std::string destination_;
  std::string new_name_;  // empty when there is nothing to rename
};

// Copies entry `source` of `from` (a regular file, never read through a
// link) byte for byte to a new file for entry `destination` of `to`; with a
// label, draws the progress display on rows 22 to 25. Ends through
// fatal_exit (code 5) on failure, a destination that is a link, a special
// file or a file with more than one hard link among them.
StagedCopy copy_file(const dos::Directory& to,  // DOS: cy
                     const char* destination, const dos::Directory& from,
                     const char* source, const char* label);

// Removes from `dir` the new files that copies cut short left there.
void remove_leftover_copies(const dos::Directory& dir);

}  // namespace setupkit
