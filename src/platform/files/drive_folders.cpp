#include "platform/files/drive_folders.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "platform/files/drives.h"
#include "platform/system/ascii_case.h"
#include "platform/system/os.h"

namespace dos {
namespace {

struct HeldFolder {
  Directory folder;
  std::optional<std::string> real_path;  // found when first asked for
};

struct HeldFolders {
  unsigned long generation = 0;
  std::optional<HeldFolder> letters[26];
};

// The folders held for the drive table in force.
HeldFolders& held() {
  static HeldFolders folders;
  if (folders.generation != drive_table_generation()) {
    for (auto& letter : folders.letters) letter.reset();
    folders.generation = drive_table_generation();
  }
  return folders;
}

// The real path of `root`, when it leads to the folder just opened as `fd`.
std::string real_path_of(const std::string& root, int fd) {
  const std::string real = os().realpath(root.c_str());
  struct stat there, opened;
  if (real.empty() || os().stat(real.c_str(), &there) != 0 || os().fstat(fd, &opened) != 0 ||
      there.st_dev != opened.st_dev || there.st_ino != opened.st_ino) {
    return "";
  }
  return real;
}

}  // namespace

const Directory* held_drive_folder(char letter) {
  const int index = drive_index(letter);
  const std::optional<std::string> root = index < 0 ? std::nullopt : drives().root(letter);
  if (!root) {
    errno = ENOENT;
    return nullptr;
  }
  std::optional<HeldFolder>& slot = held().letters[index];
  if (!slot) {
    const int fd = os().open(root->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    const std::string drive{static_cast<char>('A' + index), ':', '\\'};
    slot.emplace(HeldFolder{Directory(fd, drive, *root), std::nullopt});
  }
  return &slot->folder;
}

void hold_mapped_drive_folders() {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (drives().mapped(letter)) held_drive_folder(letter);
  }
}

std::string held_drive_real_path(char letter) {
  const Directory* folder = held_drive_folder(letter);
  if (folder == nullptr) return "";
  std::optional<std::string>& real = held().letters[drive_index(letter)]->real_path;
  if (!real) real = real_path_of(*drives().root(letter), folder->fd());
  return *real;
}

}  // namespace dos
