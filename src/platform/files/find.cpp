#include "platform/files/find.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "platform/files/diagnostic_line.h"
#include "platform/files/directory.h"
#include "platform/files/wildcard.h"
#include "platform/system/os.h"

namespace dos {
namespace {

constexpr int kSpecial = FA_HIDDEN | FA_SYSTEM | FA_DIREC;

// What a file type makes of an entry: FA_DIREC, FA_SYSTEM or a plain file.
int type_attribute(mode_t mode) {
  if (S_ISDIR(mode)) return FA_DIREC;
  if (S_ISREG(mode)) return 0;
  return FA_SYSTEM;
}

class Classifier {
 public:
  Classifier(const Directory& dir, int mask) : mask_(mask), dir_(dir) {}

  // The entry's attributes, or -1 when it is not listed under the mask. The
  // file type comes from the directory entry where that tells enough, so
  // most entries cost no system call.
  int attributes(const DirEntry& entry) const {
    int attrib = entry.hidden ? FA_HIDDEN : 0;
    // On an image the FAT attributes are the entry's own.
    if (entry.fat_attributes >= 0) attrib |= entry.fat_attributes & (FA_SYSTEM | FA_RDONLY);
    if (!allowed(attrib)) return -1;
    // A name that a DOS path cannot hold is never joined into one.
    const int type = is_dos_name(entry.name) ? type_of(entry) : FA_SYSTEM;
    if (type < 0) return -1;
    attrib |= type;
    if (!allowed(attrib)) return -1;
    if (type == 0 && entry.fat_attributes < 0 &&
        os().faccessat(dir_.fd(), entry.name.c_str(), W_OK, 0) != 0) {
      attrib |= FA_RDONLY;
    }
    return attrib;
  }

 private:
  // FA_DIREC, FA_SYSTEM, 0 for a plain file, or -1 for an entry that is
  // not listed (a dangling link, an entry gone since it was read).
  int type_of(const DirEntry& entry) const {
    if (entry.type == DT_REG) return 0;
    if (entry.type == DT_DIR) return FA_DIREC;
    if (entry.type != DT_LNK && entry.type != DT_UNKNOWN) return FA_SYSTEM;
    struct stat st;
    if (stat_followed(dir_, entry.name, &st) != 0) return -1;
    return type_attribute(st.st_mode);
  }

  // Every special bit of `attrib` is in the mask.
  bool allowed(int attrib) const { return (attrib & kSpecial & ~mask_) == 0; }

  int mask_;
  const Directory& dir_;
};

// "C:\DIR\PATTERN" into "C:\DIR\" and "PATTERN"; "C:PATTERN" into "C:".
void split_pattern(std::string_view path, std::string_view* dir,
                   std::string_view* pattern) {
  std::size_t start = path.find_last_of("\\/");
  if (start != std::string_view::npos) {
    ++start;
  } else {
    start = path.size() >= 2 && path[1] == ':' ? 2 : 0;
  }
  *dir = path.substr(0, start);
  *pattern = path.substr(start);
}

}  // namespace

int findfirst(const char* path, ffblk* blk, int attrib) {
  blk->found_.clear();
  blk->next_ = 0;
  std::string_view dir_part;
  std::string_view pattern;
  split_pattern(path, &dir_part, &pattern);
  const std::optional<Directory> dir = open_directory(dir_part);
  std::vector<DirEntry> entries;
  if (!dir || !list_entries(*dir, &entries)) {
    record_failure(path, errno);
    return -1;
  }
  if (findfirst_in(*dir, entries, pattern, blk, attrib) == 0) return 0;
  // Named as the caller spelled it.
  record_failure(path, dir->host_path_of(pattern), ENOENT);
  errno = ENOENT;
  return -1;
}

int findfirst_in(const Directory& dir, const std::vector<DirEntry>& entries,
                 std::string_view pattern, ffblk* blk, int attrib) {
  blk->found_.clear();
  blk->next_ = 0;
  const Classifier classifier(dir, attrib);
  // The listing is in byte order of names, and so are the entries found.
  for (const DirEntry& entry : entries) {
    if (!wildcard_match(pattern, entry.name)) continue;
    const int attributes = classifier.attributes(entry);
    if (attributes >= 0) blk->found_.emplace_back(entry.name, attributes);
  }
  if (findnext(blk) != 0) {
    const std::string name(pattern);
    record_failure(dir.dos_path_of(name), dir.host_path_of(name), ENOENT);
    errno = ENOENT;
    return -1;
  }
  return 0;
}

int findnext(ffblk* blk) {
  if (blk->next_ >= blk->found_.size()) return -1;
  auto& [name, attrib] = blk->found_[blk->next_++];
  blk->ff_attrib = attrib;
  blk->ff_name = std::move(name);
  return 0;
}

}  // namespace dos
