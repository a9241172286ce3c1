// The stage of a FAT image: a private folder that mirrors its volume.
//
// Every directory of the volume is a directory of the stage and every file
// a placeholder of its size (sparse: it takes no room) with its time,
// each named by its short name in upper case, the name DOS shows. The
// stage is registered with the files room's overlay (attributes, the order
// on disk, the volume's room), so that the run works on it as on any
// folder drive; a placeholder's bytes are read from the image when it is
// first opened. What the stage held when it was made (the mirror) is kept,
// so that a commit can tell what the run changed.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/directory.h"
#include "platform/images/fat_listing.h"
#include "platform/images/mtools.h"

namespace dos {

// One entry of the volume as the stage got it.
struct MirrorEntry {
  std::string path;         // in the stage, "/" separated: "ACAD/SUPPORT/ACAD.LSP"
  std::string mtools_path;  // "S:/ACAD/SUPPORT/acad.lsp"
  bool directory = false;
  int attributes = 0;
  ino_t inode = 0;
  std::uint64_t size = 0;
  timespec changed = {};    // its ctime once made (or filled)
};

class Stage {
 public:
  // Makes the stage of the volume `tree` in `folder` (the image's) under a
  // hidden name of the image `image_name`, mode 0700. nullopt with *why
  // when it cannot be made (nothing left behind).
  static std::unique_ptr<Stage> make(const Directory& folder, const std::string& image_name,
                                     const FatTree& tree, std::uint32_t cluster_bytes,
                                     std::string* why);
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;
  // Removes the stage with all it holds.
  ~Stage();

  int fd() const { return fd_; }  // the stage's folder
  const std::vector<MirrorEntry>& mirror() const { return mirror_; }
  // The mirror entry of `path`, or nullptr.
  const MirrorEntry* find(const std::string& path) const;
  // The stage path of the directory open as `dir`, when it is one of the
  // image's (not one the run made).
  std::optional<std::string> path_of_directory(const Identity& dir) const;
  // Reads the bytes of placeholder `name` of the stage directory `dir`
  // from the image through `volume`; false, with *why, when mtools fails.
  bool fill(const MtoolsVolume& volume, const Directory& dir, const std::string& name,
            std::string* why);

 private:
  Stage() = default;
  bool add_directory(const FatTree& tree, int fd, const std::string& mtools_dir,
                     const std::string& path, std::string* why);

  int folder_fd_ = -1;  // the image's folder, its own descriptor
  int fd_ = -1;
  std::string name_;
  std::size_t volume_ = 0;
  std::vector<MirrorEntry> mirror_;
  std::map<std::string, std::size_t> by_path_;
  std::map<std::pair<dev_t, ino_t>, std::string> directories_;
};

}  // namespace dos
