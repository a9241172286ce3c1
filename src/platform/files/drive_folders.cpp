/*
 * Opens the folder behind each drive letter once and keeps its descriptor, so that later work on
 * the drive starts from the same folder. All access to the cache goes through held(), which
 * empties it when the drive table's generation has moved. A root that turns out to be a regular
 * file is passed to the registered image opener, whose refusal is remembered. The real path of a
 * folder is worked out on demand, for matching the working directory to a drive.
 */
#include "platform/files/drive_folders.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <utility>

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
  // Generation of the drive table that these folders and refusals belong to.
  unsigned long generation = 0;
  std::optional<HeldFolder> letters[26];
  std::string refusals[26];  // why an image was not held
};

ImageDriveOpener& image_opener() {
  static ImageDriveOpener opener;
  return opener;
}

// True when `root` names a regular file: a disk image.
bool is_image(const std::string& root) {
  struct stat st;
  return os().stat(root.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The folders held for the drive table in force.
HeldFolders& held() {
  static HeldFolders folders;
  // The cache is emptied at the next access after a change, not at the change itself. A pointer
  // from held_drive_folder points into it and must not be kept across a change of table.
  if (folders.generation != drive_table_generation()) {
    for (auto& letter : folders.letters) letter.reset();
    for (auto& refusal : folders.refusals) refusal.clear();
    folders.generation = drive_table_generation();
  }
  return folders;
}

// The real path of `root`, when it leads to the folder just opened as `fd`.
std::string real_path_of(const std::string& root, int fd) {
  const std::string real = os().realpath(root.c_str());
  struct stat there, opened;
  // Device and inode together identify a folder. If the path has come to lead elsewhere since the
  // open, the two differ and no path is reported.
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
    std::string host_path = *root;
    int fd = os().open(root->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    std::string& refusal = held().refusals[index];
    if (!refusal.empty()) {
      errno = ENOENT;
      return nullptr;
    }
    if (fd < 0 && errno == ENOTDIR && image_opener() && is_image(*root)) {
      fd = image_opener()(static_cast<char>('A' + index), *root, &host_path, &refusal);
      // A non-empty refusal is what marks the image as not to be tried again, so an opener that
      // gives no reason gets this one. Other failures to open leave no mark, and the next call
      // tries again.
      if (fd < 0 && refusal.empty()) refusal = "it cannot be held";
      if (fd < 0) errno = ENOENT;
    }
    if (fd < 0) return nullptr;
    const std::string drive{static_cast<char>('A' + index), ':', '\\'};
    slot.emplace(HeldFolder{Directory(fd, drive, host_path), std::nullopt});
  }
  return &slot->folder;
}

void set_image_drive_opener(ImageDriveOpener opener) { image_opener() = std::move(opener); }

std::string image_refusal(char letter) {
  const int index = drive_index(letter);
  return index < 0 ? std::string() : held().refusals[index];
}

namespace {
// Both callers check the letter first; falling back to slot 0 only keeps the index in range.
std::string& note_slot(char letter) {
  static std::string notes[26];
  return notes[drive_index(letter) < 0 ? 0 : drive_index(letter)];
}
}  // namespace

void set_drive_note(char letter, std::string note) {
  if (drive_index(letter) >= 0) note_slot(letter) = std::move(note);
}

std::string drive_note_of(char letter) {
  return drive_index(letter) < 0 ? std::string() : note_slot(letter);
}

void hold_mapped_drive_folders() {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::optional<std::string> root = drives().root(letter);
    // Letters that were never set are passed over, so their default root "/" is not opened up
    // front. The result is ignored because first use tries again.
    if (drives().mapped(letter) && !(root && is_image(*root))) held_drive_folder(letter);
  }
}

std::string held_drive_real_path(char letter) {
  // No working directory is inside an image: it is not held for that.
  const std::optional<std::string> root = drives().root(letter);
  if (root && is_image(*root)) return "";
  const Directory* folder = held_drive_folder(letter);
  if (folder == nullptr) return "";
  std::optional<std::string>& real = held().letters[drive_index(letter)]->real_path;
  // An empty answer is stored too, so a failed lookup is not repeated until the table changes.
  if (!real) real = real_path_of(*drives().root(letter), folder->fd());
  return *real;
}

}  // namespace dos
