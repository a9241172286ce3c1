#include "core/run_report.h"

#include <utility>

namespace setupkit {

void RunReport::add(FileRecord record) {
  if (changes_disk(record.result)) changed = true;
  files.push_back(std::move(record));
}

std::string_view action_name(Action action) {
  switch (action) {
    case Action::kInstall: return "install";
  }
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
  }
  return "";
}

bool changes_disk(FileResult result) {
  switch (result) {
    case FileResult::kCopied:
    case FileResult::kTagged:
    case FileResult::kCreated:
      return true;
    case FileResult::kUnchanged:
    case FileResult::kAlreadyTagged:
    case FileResult::kNotTagged:
    case FileResult::kFailed:
      return false;
  }
  return false;
}

}  // namespace setupkit
