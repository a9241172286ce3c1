/*
 * Keeps one registry for the whole process of what a FAT image knows about its stage directories,
 * found by device and inode. Registration has an order: a volume first, whose index its
 * directories carry, then each directory, then its entries, since an entry of an unknown directory
 * is dropped. Questions that come with an open Directory pass through stage_identity, which turns
 * away directories that are not registered. Through fill_before_open and the fill hook, a
 * placeholder gets its bytes only when it is about to be opened.
 */
#include "platform/files/image_overlay.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/files/find.h"
#include "platform/system/os.h"

namespace dos {
namespace {

struct StageDirectory {
  std::size_t volume = 0;
  std::unordered_map<std::string, OverlayEntry> entries;
};

struct Overlay {
  // Indexed by volume number. A removed volume leaves an empty slot, so the other numbers stay
  // valid and none is given out twice.
  std::vector<std::optional<Room>> volumes;
  std::map<std::pair<dev_t, ino_t>, StageDirectory> directories;
  FillHook fill;
};

Overlay& overlay() {
  static Overlay registry;
  return registry;
}

std::pair<dev_t, ino_t> key(const Identity& id) { return {id.device, id.inode}; }

// The pointer survives the adding of other directories, as a std::map does not move its elements,
// but not the removal of its volume.
StageDirectory* directory_of(const Identity& dir) {
  auto found = overlay().directories.find(key(dir));
  return found == overlay().directories.end() ? nullptr : &found->second;
}

OverlayEntry* entry_of(const Identity& dir, const std::string& name) {
  StageDirectory* stage = directory_of(dir);
  if (stage == nullptr) return nullptr;
  auto found = stage->entries.find(name);
  return found == stage->entries.end() ? nullptr : &found->second;
}

}  // namespace

std::size_t overlay_add_volume(const Room& room) {
  overlay().volumes.emplace_back(room);
  return overlay().volumes.size() - 1;
}

void overlay_remove_volume(std::size_t volume) {
  auto& dirs = overlay().directories;
  for (auto it = dirs.begin(); it != dirs.end();) {
    // erase returns the iterator after the removed element; the old one is invalid by then and
    // could not be advanced.
    it = it->second.volume == volume ? dirs.erase(it) : std::next(it);
  }
  if (volume < overlay().volumes.size()) overlay().volumes[volume].reset();
}

std::optional<Room> overlay_room(std::size_t volume) {
  return volume < overlay().volumes.size() ? overlay().volumes[volume] : std::nullopt;
}

void overlay_add_directory(const Identity& dir, std::size_t volume) {
  // Registering a directory again replaces it together with its entries, so this must come before
  // they are added.
  overlay().directories[key(dir)] = StageDirectory{volume, {}};
}

void overlay_add_entry(const Identity& dir, const std::string& name, int attributes,
                       ino_t unfilled) {
  StageDirectory* stage = directory_of(dir);
  if (stage == nullptr) return;
  const std::size_t order = stage->entries.size();
  stage->entries[name] = OverlayEntry{attributes, order, unfilled};
}

void overlay_note_made(const Directory& dir, const std::string& name) {
  const std::optional<Identity> id = stage_identity(dir);
  StageDirectory* stage = id ? directory_of(*id) : nullptr;
  // A name already known keeps its attributes, its place and its unfilled mark.
  if (stage == nullptr || stage->entries.count(name) != 0) return;
  // The count goes on from the image's entries: after three of those, the first one made gets 3.
  const std::size_t order = stage->entries.size();
  stage->entries[name] = OverlayEntry{0, order, 0, true};
}

const OverlayEntry* overlay_entry(const Identity& dir, const std::string& name) {
  return entry_of(dir, name);
}

bool overlay_volume_of(const Identity& dir, std::size_t* volume) {
  const StageDirectory* stage = directory_of(dir);
  if (stage == nullptr) return false;
  *volume = stage->volume;
  return true;
}

bool overlay_in_use() { return !overlay().directories.empty(); }

void set_fill_hook(FillHook hook) { overlay().fill = std::move(hook); }

std::optional<Identity> stage_identity(const Directory& dir) {
  if (!overlay_in_use()) return std::nullopt;
  const std::optional<Identity> id = identity_of(dir);
  if (!id || directory_of(*id) == nullptr) return std::nullopt;
  return id;
}

bool fat_read_only(const Directory& dir, const std::string& name) {
  const std::optional<Identity> id = stage_identity(dir);
  const OverlayEntry* entry = id ? overlay_entry(*id, name) : nullptr;
  return entry != nullptr && (entry->attributes & FA_RDONLY) != 0;
}

bool fill_before_open(const Directory& dir, const std::string& name) {
  const std::optional<Identity> id = stage_identity(dir);
  if (!id) return true;
  OverlayEntry* entry = entry_of(*id, name);
  if (entry == nullptr || entry->unfilled == 0 || !overlay().fill) return true;
  // Only the placeholder itself: a file put in its place is whole.
  struct stat st;
  // The name itself is examined, not what it links to, so a link put in the placeholder's place
  // has another inode and is left alone.
  if (os().fstatat(dir.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      st.st_ino != entry->unfilled) {
    return true;
  }
  if (!overlay().fill(dir, name)) return false;
  // Cleared only after success, so a failed fill is tried again at the next open. The hook must
  // not remove this volume or register the directory anew, since entry is still used here.
  entry->unfilled = 0;
  return true;
}

}  // namespace dos
