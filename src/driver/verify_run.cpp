/*
 * Turns two looks, at the product and at the startup files, into records of one kind, then counts
 * those that are not good. The verdict is drawn from the report's list alone, so each finding has
 * to be in it before the count. The first bad record and the number of the others go to end_look
 * with the verdict.
 */
#include "driver/verify_run.h"

#include <optional>
#include <string>
#include <vector>

#include "driver/look_run.h"
#include "hook/startup_files.h"
#include "hook/startup_look.h"
#include "install/product_look.h"

namespace setupkit {

namespace {

FileResult result_of(ProductEntry::Found found) {
  switch (found) {
    case ProductEntry::Found::kPresent: return FileResult::kPresent;
    case ProductEntry::Found::kSame: return FileResult::kMatches;
    case ProductEntry::Found::kDiffers: return FileResult::kDiffers;
    case ProductEntry::Found::kMissing: return FileResult::kMissing;
    case ProductEntry::Found::kUnusable: return FileResult::kUnusable;
  }
  // Reached only by a value outside the enumerators, which then counts as a problem. With no
  // default in the switch, a compiler can warn of an enumerator that has no case.
  return FileResult::kUnusable;
}

FileRecord record_of(const ProductEntry& entry) {
  FileRecord record{entry.dos_path, entry.host_path, result_of(entry.found), entry.reason};
  // Replaces whatever reason the look gave; for the other findings the look's own reason stays.
  if (entry.found == ProductEntry::Found::kDiffers) {
    record.reason = "other bytes than the distribution's";
  }
  return record;
}

FileRecord record_of(const StartupFileLook& look) {
  using Found = StartupFileLook::Found;
  // Starts as kNotReachable with the look's own reason, which is why the last two cases only
  // break: an unreadable file is reported as not reachable too.
  FileRecord record{look.dos_path, look.host_path, FileResult::kNotReachable, look.reason};
  switch (look.found) {
    case Found::kTagged: record.result = FileResult::kIsTagged; break;
    case Found::kUntagged: record.result = FileResult::kUntagged; break;
    case Found::kTaggedPastEnd:
      record.result = FileResult::kTaggedAfterEnd;
      record.reason = "DOS reads the file only up to its first 0x1A";
      break;
    case Found::kEndsAfterMarker:
      record.result = FileResult::kUntagged;
      record.reason = ends_after_name();
      break;
    case Found::kNotReachable:
    case Found::kUnreadable:
      break;
  }
  return record;
}

// Names the good results only, so any other one, kUntagged or a newly added one, counts as a
// problem.
bool is_good(FileResult result) {
  return result == FileResult::kPresent || result == FileResult::kMatches ||
         result == FileResult::kIsTagged;
}

}  // namespace

void report_verification(const HostLocation& location, const HeldHost& host,
                         const Options& options, RunReport* report) {
  {
    // Lives in a scope of its own, so the look is over before the verdict is drawn.
    const SharedLook look(host.directory, options, *report);
    const std::optional<Distribution> distribution = look_for_distribution();
    const ProductLook product =
        look_at_product(host.directory, distribution ? &*distribution : nullptr);
    report->add(record_of(product.directory));
    for (const ProductEntry& file : product.files) report->add(record_of(file));

    const std::vector<StartupFileLook> startup =
        look_at_startup_files(host.directory, location, false);
    for (const StartupFileLook& file : startup) report->add(record_of(file));
    // With no file found the loop above adds nothing and the count could come to 0 problems, so
    // the lack itself is recorded, under the name of the first kind of startup file.
    if (startup.empty()) {
      const std::string name = startup_file_name(startup_file_kinds().front());
      report->add({host.directory.dos_path_of(name), host.directory.host_path_of(name),
                   FileResult::kMissing, "no startup file in the host tree loads KEYPILOT"});
    }
  }

  const FileRecord* first = nullptr;
  int problems = 0;
  // From here on no record may be added, since first keeps a pointer into the list.
  for (const FileRecord& record : report->files) {
    if (is_good(record.result)) continue;
    if (first == nullptr) first = &record;
    ++problems;
  }
  if (first == nullptr) {
    end_look(*report, "KEYPILOT is installed, and every ACAD.LSP that DOS reads loads it.",
             nullptr, 0);
    return;
  }
  // Three problems give "3 problems", the first bad record and 2 for the others.
  end_look(*report,
           problems == 1 ? "KEYPILOT is not installed as it should be: 1 problem, listed above."
                         : "KEYPILOT is not installed as it should be: " +
                               std::to_string(problems) + " problems, listed above.",
           first, problems - 1);
}

}  // namespace setupkit
