#include "hook/tagging.h"

#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "driver/fatal.h"
#include "driver/names.h"
#include "driver/paths.h"
#include "hook/block_writer.h"
#include "hook/marker_search.h"
#include "platform/find.h"
#include "platform/stream.h"

namespace {

constexpr char kStartupExtension[] = "LSP";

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
                      const host_location& location,
                      const dos::ListingView& view) {
  std::string drive;
  std::string dir;
  fnsplit(directory.c_str(), &drive, &dir, nullptr, nullptr);
  std::string path;
  fnmerge(&path, drive.c_str(), dir.c_str(), sc1, kStartupExtension);

  std::int16_t count = 0;
  dos::ffblk found;
  for (int more = dos::findfirst(path.c_str(), &found, 0, view); more == 0;
       more = dos::findnext(&found)) {
    if (found.ff_name.empty()) continue;
    count = add_counts(count, 1);
    // The name as listed: where names differ only in case, each is a
    // startup file of its own.
    std::string file;
    fnmerge(&file, drive.c_str(), dir.c_str(), found.ff_name.c_str(), nullptr);
    modify_lsp(file.c_str(), location);
  }

  fnmerge(&path, drive.c_str(), dir.c_str(), "*", "");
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
    fnmerge(&next, drive.c_str(), joined.c_str(), "", "");
    count = add_counts(count, tag_tree(next, location, view));
  }
  return count;
}

}  // namespace

void fix_lsp(const host_location& location) {
  std::string path;
  fnmerge(&path, location.drive.c_str(), location.dir.c_str(), "", "");
  if (find_and_tag_lsp(path.c_str(), location) != 0) return;

  fnmerge(&path, location.drive.c_str(), location.dir.c_str(), sc1,
          kStartupExtension);
  // One that the walk did not list (hidden from it, or in a directory that
  // cannot be listed) is tagged, never emptied.
  if (dos::file_identity(path.c_str())) {
    modify_lsp(path.c_str(), location);
    return;
  }
  dos::FilePtr file = dos::fopen(path.c_str(), "wt");
  if (!file) me(kFileError);
  if (!write_startup_file(std::move(file), path.c_str(), location)) {
    me(kFileError);
  }
}

std::int16_t find_and_tag_lsp(const char* directory,
                              const host_location& location) {
  const std::optional<dev_t> device = dos::device_of(directory);
  if (!device) return 0;
  return tag_tree(directory, location,
                  dos::ListingView{.walk = true, .device = *device});
}

void modify_lsp(const char* path, const host_location& location) {
  char after = 0;
  sar(sc17, &after, 1, path);
  if (after == '"') return;
  dos::FilePtr file = dos::fopen(path, "r+t");
  if (!file) me(kFileError);
  if (!append_startup_block(std::move(file), path, location)) me(kFileError);
}
