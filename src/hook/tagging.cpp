#include "hook/tagging.h"

#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "core/fatal_exit.h"
#include "core/host_paths.h"
#include "core/names.h"
#include "hook/block_writer.h"
#include "hook/marker_search.h"
#include "platform/find.h"
#include "platform/path_parts.h"
#include "platform/stream.h"

namespace setupkit {

namespace {

// Stays at the largest count rather than wrap round to 0, which would make
// a tree full of startup files look as if it held none.
std::int16_t add_counts(std::int16_t a, std::int16_t b) {
  const int sum = a + b;
  constexpr int kMost = std::numeric_limits<std::int16_t>::max();
  return static_cast<std::int16_t>(sum > kMost ? kMost : sum);
}

// One directory of the walk and everything below it. `directory` ends in a
// separator; links and directories on other file systems are not listed as
// directories under `view`.
std::int16_t tag_tree(const std::string& directory,
                      const HostLocation& location,
                      const dos::ListingView& view) {
  std::string drive;
  std::string dir;
  dos::fnsplit(directory.c_str(), &drive, &dir, nullptr, nullptr);
  std::string path;
  dos::fnmerge(&path, drive.c_str(), dir.c_str(), names::host_program, kStartupFileExt);

  std::int16_t count = 0;
  dos::ffblk found;
  for (int more = dos::findfirst(path.c_str(), &found, 0, view); more == 0;
       more = dos::findnext(&found)) {
    if (found.ff_name.empty()) continue;
    count = add_counts(count, 1);
    // The name as listed: where names differ only in case, each is a
    // startup file of its own.
    std::string file;
    dos::fnmerge(&file, drive.c_str(), dir.c_str(), found.ff_name.c_str(), nullptr);
    tag_startup_file(file.c_str(), location);
  }

  dos::fnmerge(&path, drive.c_str(), dir.c_str(), "*", "");
  for (int more = dos::findfirst(path.c_str(), &found, dos::FA_DIREC, view);
       more == 0; more = dos::findnext(&found)) {
    // A plain file without an extension is listed too; it holds nothing.
    if (found.ff_name.empty() || (found.ff_attrib & dos::FA_DIREC) == 0) {
      continue;
    }
    const std::string joined = dir + found.ff_name;
    // A directory part longer than its room is one that DOS could not reach.
    if (joined.size() + 1 > kDirRoom) continue;
    std::string next;
    dos::fnmerge(&next, drive.c_str(), joined.c_str(), "", "");
    count = add_counts(count, tag_tree(next, location, view));
  }
  return count;
}

}  // namespace

void tag_startup_files(const HostLocation& location) {
  std::string path;
  dos::fnmerge(&path, location.drive.c_str(), location.dir.c_str(), "", "");
  if (tag_startup_files_below(path.c_str(), location) != 0) return;

  dos::fnmerge(&path, location.drive.c_str(), location.dir.c_str(), names::host_program,
          kStartupFileExt);
  // One that the walk did not list (hidden from it, or in a directory that
  // cannot be listed) is tagged, never emptied.
  if (dos::file_identity(path.c_str())) {
    tag_startup_file(path.c_str(), location);
    return;
  }
  dos::FilePtr file = dos::fopen(path.c_str(), "wt");
  if (!file) fatal_exit(kFileError);
  if (!write_startup_file(std::move(file), path.c_str(), location)) {
    fatal_exit(kFileError);
  }
}

std::int16_t tag_startup_files_below(const char* directory,
                              const HostLocation& location) {
  const std::optional<dev_t> device = dos::device_of(directory);
  if (!device) return 0;
  return tag_tree(directory, location,
                  dos::ListingView{.walk = true, .device = *device});
}

void tag_startup_file(const char* path, const HostLocation& location) {
  char after = 0;
  read_after_marker(names::tag_marker, &after, 1, path);
  if (after == '"') return;
  dos::FilePtr file = dos::fopen(path, "r+t");
  if (!file) fatal_exit(kFileError);
  if (!append_startup_block(std::move(file), path, location)) fatal_exit(kFileError);
}

}  // namespace setupkit
