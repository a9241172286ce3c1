// What a FAT image's stage knows that its folders cannot tell.
//
// An image drive is worked on as a private folder, its stage, that
// mirrors the image's tree (platform/images). Its folders cannot hold what
// FAT does: the attributes of each entry, the order of a directory's
// entries on disk, the room left on the volume, and whether a file's bytes
// have been read from the image yet. The images room registers that here,
// keyed by each stage directory's identity; the listings, find, may_write,
// room_of and the opening of streams ask it. Nothing is registered on a
// run without images, and then nothing is asked.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "platform/files/directory.h"

namespace dos {

// An entry of a stage directory as the image holds it.
struct OverlayEntry {
  int attributes = 0;       // FA_RDONLY, FA_HIDDEN, FA_SYSTEM (find.h)
  std::size_t order = 0;    // its place in the directory on disk
  // The placeholder (this inode) whose bytes are still in the image; 0 once filled.
  ino_t unfilled = 0;
  bool made = false;        // made by the run: after the image's, in the order made
};

// A volume of an image: its room, and the stage directories on it.
std::size_t overlay_add_volume(const Room& room);
// Lets every entry of the volume go.
void overlay_remove_volume(std::size_t volume);
// Registers the stage directory `dir` of `volume`; its entries follow.
void overlay_add_directory(const Identity& dir, std::size_t volume);
// Registers entry `name` of `dir` as the next in the directory's order.
void overlay_add_entry(const Identity& dir, const std::string& name, int attributes,
                       ino_t unfilled);
// The run made entry `name` of the stage directory `dir` (nothing when it
// is one of the image's, or known already): it lists after those, in the
// order made.
void overlay_note_made(const Directory& dir, const std::string& name);
// The entry `name` of the stage directory `dir`, or nullptr (not a stage
// directory, or an entry the run made).
const OverlayEntry* overlay_entry(const Identity& dir, const std::string& name);
// The room of `volume`, nullopt once it is removed.
std::optional<Room> overlay_room(std::size_t volume);
// True when `dir` is a stage directory; its volume in *volume.
bool overlay_volume_of(const Identity& dir, std::size_t* volume);
// True when anything is registered: a run without images asks nothing.
bool overlay_in_use();
// True when FAT marks entry `name` of the stage directory `dir` read-only:
// no one writes it, root neither.
bool fat_read_only(const Directory& dir, const std::string& name);

// What fills a placeholder before it is opened: reads its bytes from the
// image into entry `name` of the stage directory `dir`; false (the failure
// recorded) when it cannot.
using FillHook = std::function<bool(const Directory& dir, const std::string& name)>;
void set_fill_hook(FillHook hook);
// Fills entry `name` of `dir` when it is a placeholder not yet filled: true
// when there is nothing to fill or the fill worked.
bool fill_before_open(const Directory& dir, const std::string& name);

// The identity of `dir` when it is a stage directory.
std::optional<Identity> stage_identity(const Directory& dir);

}  // namespace dos
