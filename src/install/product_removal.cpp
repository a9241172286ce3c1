/*
 * Takes the add-on and its help file out of the product directory, then the directory itself if
 * nothing else is in it. The tree walk clears leftovers, removes the two files, syncs, and only
 * then lists what remains; that listing decides whether the directory may go. A dry run leaves the
 * disk alone, so its listing still shows the files, and the results gathered so far tell which of
 * them to discount. The outcomes reach the report in the order they were found.
 */
#include "install/product_removal.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "core/host_location.h"
#include "core/host_paths.h"
#include "core/names.h"
#include "install/copy.h"
#include "platform/files/directory.h"
#include "platform/system/failure.h"
#include "platform/files/path_parts.h"
#include "platform/files/replacement.h"

namespace setupkit {

namespace {

// `dir` must be the directory that holds `name`, since both paths are built from it: the host for
// the product directory, the product directory for its entries.
FileRecord result_of(const dos::Directory& dir, const std::string& name,
                     FileResult result, std::string reason = "") {
  return {dir.dos_path_of(name), dir.host_path_of(name), result, std::move(reason)};
}

// Prefers the text of the last recorded failure and falls back to the errno value, which the
// caller reads before this function makes any call of its own.
std::string reason_of_failure(int error) {
  const dos::Failure* failure = dos::last_failure();
  if (failure != nullptr && !failure->what.empty()) return failure->what;
  return dos::reason_text(error);
}

// One product file: removed when it is a regular file.
void remove_product_file(const dos::Directory& product, const char* base,
                         const char* ext, bool dry, std::vector<FileRecord>* results) {
  std::string wanted;
  dos::fnmerge(&wanted, nullptr, nullptr, base, ext);
  const std::optional<std::string> name = dos::match_entry(product, wanted);
  struct stat st;
  // A product file that is not there gives no result at all, so the report does not mention it.
  if (!name || dos::stat_entry(product, *name, &st) != 0) return;
  // The type is tested before `dry`, so a dry run reports the same refusal as a real one.
  if (!S_ISREG(st.st_mode)) {
    results->push_back(result_of(product, *name, FileResult::kLeft,
                                 "is not a regular file, which the installer never wrote"));
  } else if (dry) {
    results->push_back(result_of(product, *name, FileResult::kWouldRemove));
  } else if (dos::remove_entry(product, *name) != 0) {
    results->push_back(result_of(product, *name, FileResult::kLeft, dos::reason_text(errno)));
  } else {
    results->push_back(result_of(product, *name, FileResult::kRemoved));
  }
}

// What remove_product_files does, into *out.
void remove_product_tree(const dos::Directory& host, bool dry, bool record_goes,
                         std::vector<FileRecord>* out) {
  std::vector<FileRecord>& results = *out;
  const std::string wanted(names::product_dir);
  const std::optional<std::string> name = dos::match_entry(host, wanted);
  if (!name) return;
  std::optional<dos::Directory> product = dos::open_subdirectory(host, *name);
  if (!product) {
    // The product directory could not be opened, so the result is named through the host.
    results.push_back(result_of(host, *name, FileResult::kLeft, reason_of_failure(errno)));
    return;
  }
  // A dry run skips this and instead discounts the leftovers by their prefix in the loop below.
  if (!dry) remove_leftover_copies(*product);
  remove_product_file(*product, names::addon, names::program_ext, dry, &results);
  remove_product_file(*product, names::addon_help, names::help_ext, dry, &results);
  // If the removals cannot be synced, the walk ends here and the directory stays.
  if (!dry && dos::sync_directory(*product) != 0) {
    results.push_back(result_of(host, *name, FileResult::kLeft, reason_of_failure(errno)));
    return;
  }

  std::vector<dos::DirEntry> entries;
  if (!dos::list_entries(*product, &entries)) {
    results.push_back(result_of(host, *name, FileResult::kLeft, dos::reason_text(errno)));
    return;
  }
  // Stays true only if each listed entry is one that a dry run discounts, or if nothing is listed.
  bool empty = true;
  for (const dos::DirEntry& entry : entries) {
    // A dry run counts the entries that the real one would remove as gone.
    const bool goes = dry && (entry.name.starts_with(dos::kNewFilePrefix) ||
                              (record_goes && entry.name == kChangeRecordName) ||
                              std::any_of(results.begin(), results.end(), [&](const FileRecord& r) {
                                return r.result == FileResult::kWouldRemove &&
                                       r.dos == product->dos_path_of(entry.name);
                              }));
    // In a real run `goes` is false throughout, so whatever is still listed keeps the directory.
    // In a dry run over a directory with just the two regular product files, both have a "would
    // remove" result, both are skipped, and the directory is reported as removable too.
    if (goes) continue;
    empty = false;
    // A dry run gets here with the change record only when `record_goes` is false.
    results.push_back(result_of(*product, entry.name, FileResult::kLeft,
                                entry.name == kChangeRecordName
                                    ? "kept while a startup file holds a block"
                                    : "was not put there by the installer"));
  }
  if (!empty) {
    results.push_back(result_of(host, *name, FileResult::kLeft, "is not empty"));
  } else if (dry) {
    results.push_back(result_of(host, *name, FileResult::kWouldRemove));
  } else if (dos::remove_directory(host, *name) != 0 ||
             dos::sync_directory(host) != 0) {
    results.push_back(result_of(host, *name, FileResult::kLeft, dos::reason_text(errno)));
  } else {
    results.push_back(result_of(host, *name, FileResult::kRemoved));
  }
}

}  // namespace

void remove_product_files(const dos::Directory& host, bool dry, bool record_goes,
                          RunReport* report) {
  std::vector<FileRecord> results;
  remove_product_tree(host, dry, record_goes, &results);
  for (FileRecord& result : results) report->add(std::move(result));
}

}  // namespace setupkit
