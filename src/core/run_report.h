// What a run did, file by file: the record that the steps fill as they go
// and that is written after the run (--report). It is handed down as a
// value; the steps add to it and nothing else reads it during the run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace setupkit {

// What the run was asked to do.
enum class Action { kInstall, kVerify, kUninstall };

// What happened to one file. A new result needs its name in result_name
// and its effect in changes_disk (the compiler names both).
enum class FileResult {
  kCopied,        // a product file written with other bytes than it held
  kUnchanged,     // a product file written with the bytes it already held
  kTagged,        // a startup file that got the startup block
  kAlreadyTagged, // a startup file that carried the block: left alone
  kCreated,       // a startup file made with the block in it
  kNotTagged,     // a startup file that the run did not tag (see reason)
  kFailed,        // the file on which the run gave up (see reason)
  // A dry run: what the installation would do.
  kWouldCopy,     // a product file that would be copied
  kWouldTag,      // a startup file that would get the startup block
  kWouldCreate,   // a startup file that would be made with the block
  kWouldFail,     // the installation would stop here (see reason)
  // A verification: what is there.
  kPresent,       // the product directory; a whole product file
  kIsTagged,      // a startup file that carries the block
  kMatches,       // a product file with the distribution's bytes
  kDiffers,       // a product file with other bytes (see reason)
  kMissing,       // a product entry, or the host's startup file, not there
  kUnusable,      // a product entry that cannot be used (see reason)
  kUntagged,      // a startup file without the startup block
  kTaggedAfterEnd,  // a startup file whose block lies after the first 0x1A,
                    // where DOS does not read it
  kNotReachable,  // a startup file that the walk meets but never tags (see reason)
  kRemoved,       // a file (or directory) the installation put there, removed
  kBlockRemoved,  // a startup file given back without its startup block
  kLeft,          // a file the uninstallation did not remove (see reason)
  kWouldRemove,   // a dry run's kRemoved
  kWouldRemoveBlock,  // a dry run's kBlockRemoved
};

struct FileRecord {
  std::string dos;     // its DOS path
  std::string path;    // the path it maps to here; empty when none
  FileResult result = FileResult::kCopied;
  std::string reason;  // why, for the results that say why; else empty
};

struct RunReport {
  Action action = Action::kInstall;
  bool dry_run = false;
  std::string host;       // the host directory's DOS path; empty until known
  std::string host_path;  // the path it maps to here; empty until known
  int status = 0;         // the exit status of the run
  // Some byte on disk differs from what it was before the run.
  bool changed = false;
  std::vector<FileRecord> files;  // in the order the run met them
  // The report will be shown: worth comparing each product file with what
  // it replaces, to tell copied from unchanged.
  bool tell_unchanged = false;
  // Only the files named after the run anyway (not tagged) are kept, so
  // that a run over many startup files takes no more memory for them.
  bool keep_only_not_tagged = false;

  // Adds `record` (unless only files not tagged are kept and it is none);
  // a result that changes the disk sets `changed` either way.
  void add(FileRecord record);
};

// The names that the report shows: "install", "copied", "already tagged".
std::string_view action_name(Action action);
std::string_view result_name(FileResult result);
// True for the results that leave other bytes on disk than before.
bool changes_disk(FileResult result);

}  // namespace setupkit
