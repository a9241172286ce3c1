/*
 * Predicts an installation by looking at the product files and the startup files, turning each
 * look into a FileRecord, and reads the verdict from the resulting list. The room check follows
 * both looks because it needs their byte counts. The verdict counts the kWouldFail records, so it
 * comes after everything that can add one.
 */
#include "driver/dry_run.h"

#include <optional>
#include <string>
#include <vector>

#include "driver/look_run.h"
#include "hook/startup_block.h"
#include "hook/startup_look.h"
#include "install/product.h"
#include "install/product_look.h"
#include "platform/files/directory.h"
#include "platform/system/failure.h"

namespace setupkit {

namespace {

// The record starts as kWouldFail with the step's reason, so an action other than kCopy or
// kUnchanged, such as kBlocked, is reported as a problem.
FileRecord record_of(const ProductStep& step) {
  FileRecord record{step.dos_path, step.host_path, FileResult::kWouldFail, step.reason};
  if (step.action == ProductStep::Action::kCopy) record.result = FileResult::kWouldCopy;
  if (step.action == ProductStep::Action::kUnchanged) record.result = FileResult::kUnchanged;
  return record;
}

FileRecord record_of(const StartupFileLook& look, bool created) {
  using Found = StartupFileLook::Found;
  FileRecord record{look.dos_path, look.host_path, FileResult::kWouldFail, look.reason};
  switch (look.found) {
    case Found::kTagged:
      record.result = FileResult::kAlreadyTagged;
      break;
    case Found::kUntagged:
    // A block past the end does not count as tagged: the file is treated like one without a block
    // and needs the same right to write.
    case Found::kTaggedPastEnd:
      if (!look.not_writable.empty()) {
        record.reason = "may not be written: " + look.not_writable;
      } else {
        record.result = created ? FileResult::kWouldCreate : FileResult::kWouldTag;
      }
      break;
    case Found::kEndsAfterMarker:
      record.reason = ends_after_name();
      break;
    case Found::kNotReachable:
      record.result = FileResult::kNotTagged;
      break;
    // Keeps kWouldFail and the look's own reason from the initial record.
    case Found::kUnreadable:
      break;
  }
  return record;
}

// A directory's path as the report names it: no separator at its end but
// a root's.
std::string without_separator(std::string path) {
  // "C:\ACAD\" becomes "C:\ACAD", while "C:\" and "/" stay whole. The size test comes first
  // because it also keeps the index size - 2 in range.
  if (path.size() > 1 && (path.back() == '\\' || path.back() == '/') &&
      path[path.size() - 2] != ':') {
    path.pop_back();
  }
  return path;
}

// What the run would write on one file system, and a directory there.
struct Need {
  const dos::Directory* dir;
  unsigned long long bytes;
};

// Adds a problem for each file system that lacks the room the needs add
// up to on it.
void check_room(const std::vector<Need>& needs, RunReport* report) {
  std::vector<bool> counted(needs.size(), false);
  for (std::size_t i = 0; i < needs.size(); ++i) {
    if (counted[i]) continue;
    const std::optional<dos::Identity> where = dos::identity_of(*needs[i].dir);
    unsigned long long bytes = 0;
    // Starts at i, so a need's own bytes are included. If the product directory and the host share
    // a device, both are added up in the first round and the second is skipped as counted.
    for (std::size_t j = i; j < needs.size(); ++j) {
      const std::optional<dos::Identity> other = dos::identity_of(*needs[j].dir);
      if (where && other && other->device == where->device) {
        bytes += needs[j].bytes;
        counted[j] = true;
      }
    }
    const std::optional<dos::Room> room = dos::room_of(*needs[i].dir);
    // Exactly enough room passes, and a file system whose room is unknown gives no problem.
    if (!room || room->free_bytes >= bytes) continue;
    const dos::Directory& dir = *needs[i].dir;
    report->add({without_separator(dir.dos_path_of("")), without_separator(dir.host_path_of("")),
                 FileResult::kWouldFail,
                 dos::reason_text(ENOSPC) + ": " + std::to_string(bytes) +
                     " bytes wanted, " + std::to_string(room->free_bytes) + " free"});
  }
}

}  // namespace

void report_dry_run(const HostLocation& location, const HeldHost& host,
                    const Options& options, RunReport* report) {
  const Distribution distribution = find_distribution_files();
  // Named so that it lives until the function returns; an unnamed temporary would be gone before
  // the looks below begin.
  const SharedLook look(host.directory, options, *report);

  const ProductPlan plan = plan_product_files(host.directory, distribution);
  std::vector<Need> needs;
  // A blocked directory stands for all its files: one record, and no bytes to find room for.
  if (plan.directory.action == ProductStep::Action::kBlocked) {
    report->add(record_of(plan.directory));
  } else {
    for (const ProductStep& step : plan.files) report->add(record_of(step));
    // Without a product directory yet, the room is looked up at the host directory. The pointers
    // refer to plan and host, which both outlive needs.
    needs.push_back({plan.product ? &*plan.product : &host.directory, plan.bytes});
  }

  const std::vector<StartupFileLook> startup =
      look_at_startup_files(host.directory, location, true);
  bool found = false;
  for (const StartupFileLook& file : startup) {
    report->add(record_of(file, false));
    found = found || counts_as_found(file);
  }
  if (!found) {
    const StartupFileLook made = look_at_new_startup_file(host.directory);
    // If the file turns out to exist already, is_new is false and the record says "would tag"
    // instead of "would create".
    report->add(record_of(made, made.is_new));
  }
  const std::optional<dos::Room> room = dos::room_of(host.directory);
  const unsigned long long block = room && room->block > 0 ? room->block : 1;
  // Rounds up to whole blocks: 700 bytes with 512-byte blocks give (700 + 511) / 512 = 2 blocks,
  // so 1024 bytes. An unknown block size counts as 1, which leaves the size as it is.
  const unsigned long long block_bytes =
      (make_startup_block(location).file_size() + block - 1) / block * block;
  unsigned long long tagging = 0;
  for (const FileRecord& record : report->files) {
    if (record.result == FileResult::kWouldTag || record.result == FileResult::kWouldCreate) {
      tagging += block_bytes;
    }
  }
  needs.push_back({&host.directory, tagging});
  check_room(needs, report);

  // Points into report->files, so no record may be added from here on: a growing vector would
  // leave it dangling. That is why check_room has run before.
  const FileRecord* first = nullptr;
  int problems = 0;
  for (const FileRecord& record : report->files) {
    if (record.result != FileResult::kWouldFail) continue;
    if (first == nullptr) first = &record;
    ++problems;
  }
  if (first == nullptr) {
    end_look(*report, "Nothing was written: the installation would complete.", nullptr, 0);
    return;
  }
  // The first problem is passed on itself and the others as a number: with three problems, 2.
  end_look(*report,
           "Nothing was written: the installation would stop, as the list shows.",
           first, problems - 1);
}

}  // namespace setupkit
