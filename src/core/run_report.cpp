/*
 * Collects the records of a run and gives each enum value its name and its effect on the disk. A
 * step passes a record to add, which consults changes_disk before it decides whether to keep the
 * record. The switches list their enumerators without a default, so that the compiler can warn
 * about a new one.
 */
#include "core/run_report.h"

#include <utility>

namespace setupkit {

void RunReport::add(FileRecord record) {
  // This must come before the filter below: with keep_only_not_tagged a kTagged record is dropped,
  // yet the disk has changed. The flag is only ever raised here, so later records cannot undo it.
  if (changes_disk(record.result)) changed = true;
  // Only kNotTagged passes the filter; even kFailed and kNotReachable are dropped.
  if (keep_only_not_tagged && record.result != FileResult::kNotTagged) return;
  files.push_back(std::move(record));
}

std::string_view action_name(Action action) {
  switch (action) {
    case Action::kInstall: return "install";
    case Action::kVerify: return "verify";
    case Action::kUninstall: return "uninstall";
  }
  // Reached only by a value that is no enumerator, such as one cast from an integer.
  return "";
}

std::string_view result_name(FileResult result) {
  switch (result) {
    case FileResult::kCopied: return "copied";
    case FileResult::kUnchanged: return "unchanged";
    case FileResult::kTagged: return "tagged";
    case FileResult::kAlreadyTagged: return "already tagged";
    case FileResult::kCreated: return "created";
    case FileResult::kNotTagged: return "not tagged";
    case FileResult::kFailed: return "failed";
    case FileResult::kWouldCopy: return "would copy";
    case FileResult::kWouldTag: return "would tag";
    case FileResult::kWouldCreate: return "would create";
    case FileResult::kWouldFail: return "would fail";
    case FileResult::kPresent: return "present";
    // The same word as kTagged, so a name does not identify its result; code must compare the enum
    // values.
    case FileResult::kIsTagged: return "tagged";
    case FileResult::kMatches: return "matches";
    case FileResult::kDiffers: return "differs";
    case FileResult::kMissing: return "missing";
    case FileResult::kUnusable: return "unusable";
    case FileResult::kUntagged: return "untagged";
    case FileResult::kTaggedAfterEnd: return "tagged after 0x1A";
    case FileResult::kNotReachable: return "not reachable";
    case FileResult::kRemoved: return "removed";
    case FileResult::kBlockRemoved: return "block removed";
    case FileResult::kLeft: return "left";
    case FileResult::kWouldRemove: return "would remove";
    case FileResult::kWouldRemoveBlock: return "would remove block";
  }
  return "";
}

bool changes_disk(FileResult result) {
  switch (result) {
    case FileResult::kCopied:
    case FileResult::kTagged:
    case FileResult::kCreated:
    case FileResult::kRemoved:
    case FileResult::kBlockRemoved:
      return true;
    case FileResult::kUnchanged:
    case FileResult::kAlreadyTagged:
    case FileResult::kNotTagged:
    // A failed file does not raise the flag; files written before it have raised it through their
    // own records.
    case FileResult::kFailed:
    case FileResult::kWouldCopy:
    case FileResult::kWouldTag:
    case FileResult::kWouldCreate:
    case FileResult::kWouldFail:
    case FileResult::kPresent:
    case FileResult::kIsTagged:
    case FileResult::kMatches:
    case FileResult::kDiffers:
    case FileResult::kMissing:
    case FileResult::kUnusable:
    case FileResult::kUntagged:
    case FileResult::kTaggedAfterEnd:
    case FileResult::kNotReachable:
    case FileResult::kLeft:
    case FileResult::kWouldRemove:
    case FileResult::kWouldRemoveBlock:
      return false;
  }
  return false;
}

}  // namespace setupkit
