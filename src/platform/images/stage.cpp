/*
 * Builds a directory tree of empty-looking placeholders from a volume's listing, and later fills
 * single files with their bytes from the image. make() creates the root folder and the overlay
 * volume, then add_directory() descends the listing, recording each entry in the mirror and in the
 * overlay. fill() finds its entry through the directory's identity and the mirror's paths, and
 * renews the recorded change time so that filling does not look like a change. The destructor
 * undoes whatever part of this was done.
 */
#include "platform/images/stage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/files/image_overlay.h"
#include "platform/files/unpredictable_name.h"
#include "platform/images/leftovers.h"
#include "platform/system/os.h"

namespace dos {
namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::string join(const std::string& dir, const std::string& name) {
  return dir.empty() ? name : dir + "/" + name;
}

bool fail(std::string* why, const std::string& what) {
  *why = what + ": " + std::strerror(errno);
  return false;
}

}  // namespace

std::unique_ptr<Stage> Stage::make(const Directory& folder, const std::string& image_name,
                                   const FatTree& tree, std::uint32_t cluster_bytes,
                                   std::string* why) {
  // Owned from the start, so that each early return below runs the destructor on what has been
  // made so far.
  std::unique_ptr<Stage> made(new Stage);
  Stage& stage = *made;
  // Opening "." gives the stage a descriptor of its own, which the destructor can still use after
  // `folder` is closed.
  stage.folder_fd_ = os().openat(folder.fd(), ".", kDirectoryFlags, 0);
  if (stage.folder_fd_ < 0) {
    fail(why, "its folder cannot be opened");
    return nullptr;
  }
  stage.name_ = unpredictable_name(leftover_prefix(image_name));
  if (os().mkdirat(stage.folder_fd_, stage.name_.c_str(), 0700) != 0) {
    fail(why, "no folder for its stage can be made beside it");
    // Nothing was made under this name, and the destructor removes the tree of any name that is
    // not empty.
    stage.name_.clear();
    return nullptr;
  }
  stage.fd_ = os().openat(stage.folder_fd_, stage.name_.c_str(), kDirectoryFlags, 0);
  if (stage.fd_ < 0) {
    fail(why, "its stage cannot be opened");
    return nullptr;
  }
  // Comes before add_directory(), which registers each directory under this volume.
  stage.volume_ = overlay_add_volume(Room{tree.free_bytes, cluster_bytes});
  if (!stage.add_directory(tree, stage.fd_, "S:/", "", why)) return nullptr;
  return made;
}

bool Stage::add_directory(const FatTree& tree, int fd, const std::string& mtools_dir,
                          const std::string& path, std::string* why) {
  struct stat st;
  if (os().fstat(fd, &st) != 0) return fail(why, "its stage cannot be read");
  // Kept apart from `st`, which the loop overwrites for each entry while the entries still have to
  // be registered under this directory.
  const Identity id{st.st_dev, st.st_ino};
  overlay_add_directory(id, volume_);
  directories_[{st.st_dev, st.st_ino}] = path;
  const auto listed = tree.directories.find(mtools_dir);
  // A directory without a listing is taken as an empty one.
  if (listed == tree.directories.end()) return true;
  for (const FatEntry& entry : listed->second) {
    MirrorEntry mirror{join(path, entry.name), mtools_path_of(mtools_dir, entry.mtools_name),
                       entry.directory, entry.attributes, 0, entry.size, {}};
    const char* name = entry.name.c_str();
    if (entry.directory) {
      if (os().mkdirat(fd, name, 0700) != 0) return fail(why, "its directory " + mirror.path);
      const int sub = os().openat(fd, name, kDirectoryFlags, 0);
      if (sub < 0) return fail(why, "its directory " + mirror.path);
      // The status is taken before the descent, so a directory's recorded change time is older
      // than its contents. The recursion also puts children into the mirror ahead of their parent.
      const bool made = os().fstat(sub, &st) == 0 &&
                        add_directory(tree, sub, mirror.mtools_path, mirror.path, why);
      os().close(sub);
      if (!made) return false;
    } else {
      // O_EXCL makes a name that occurs twice in the listing fail here instead of sharing one
      // placeholder.
      const int file = os().openat(fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (file < 0) return fail(why, "its file " + mirror.path);
      const timespec times[2] = {{entry.mtime, 0}, {entry.mtime, 0}};
      // The order matters: setting the size changes the modification time, and both steps change
      // the ctime, so the time is set second and the status read last.
      const bool made = os().ftruncate(file, static_cast<off_t>(entry.size)) == 0 &&
                        ::futimens(file, times) == 0 && os().fstat(file, &st) == 0;
      os().close(file);
      if (!made) return fail(why, "its file " + mirror.path);
    }
    mirror.inode = st.st_ino;
    mirror.changed = st.st_ctim;
    overlay_add_entry(id, entry.name, entry.attributes, entry.directory ? 0 : st.st_ino);
    // An index and not a pointer, as the vector moves its entries when it grows. It is the
    // position that the next line fills.
    by_path_[mirror.path] = mirror_.size();
    mirror_.push_back(std::move(mirror));
  }
  return true;
}

const MirrorEntry* Stage::find(const std::string& path) const {
  const auto found = by_path_.find(path);
  return found == by_path_.end() ? nullptr : &mirror_[found->second];
}

std::optional<std::string> Stage::path_of_directory(const Identity& dir) const {
  const auto found = directories_.find({dir.device, dir.inode});
  if (found == directories_.end()) return std::nullopt;
  // For the root this is an empty string, which is not the same as no value.
  return found->second;
}

// Must be called before the run writes to the file: nothing here records an earlier fill, and a
// second one would write the image's bytes over the file again.
bool Stage::fill(const MtoolsVolume& volume, const Directory& dir, const std::string& name,
                 std::string* why) {
  const std::optional<Identity> id = identity_of(dir);
  const std::optional<std::string> dir_path = id ? path_of_directory(*id) : std::nullopt;
  const auto found = dir_path ? by_path_.find(join(*dir_path, name)) : by_path_.end();
  // A name that the mirror does not hold has no bytes on the image, so there is nothing to fill
  // and this is a success.
  if (found == by_path_.end()) return true;
  MirrorEntry& entry = mirror_[found->second];
  const int file = os().openat(dir.fd(), name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0);
  struct stat st;
  // The inode tells the placeholder from another file that was since put under its name; such a
  // file is not written to.
  if (file < 0 || os().fstat(file, &st) != 0 || st.st_ino != entry.inode) {
    *why = std::string("its placeholder cannot be opened: ") + std::strerror(errno);
    if (file >= 0) os().close(file);
    return false;
  }
  const std::vector<std::string> args = {"mcopy", "-n", entry.mtools_path, "-"};
  MtoolsRun run;
  bool filled = run_mtools(volume, args, &run, file);
  if (!filled) *why = "mtools: " + mtools_complaint(args, run);
  // The file keeps its time on the image and its size.
  const timespec times[2] = {st.st_mtim, st.st_mtim};
  if (filled && (os().fstat(file, &st) != 0 || static_cast<std::uint64_t>(st.st_size) != entry.size)) {
    *why = "mtools gave " + std::to_string(st.st_size) + " bytes of " + std::to_string(entry.size);
    filled = false;
  }
  // Writing moved the modification time, so the earlier one is set again. The status is read after
  // that because setting the time changes the ctime once more.
  if (filled && (::futimens(file, times) != 0 || os().fstat(file, &st) != 0)) {
    filled = fail(why, "its placeholder cannot be filled");
  }
  os().close(file);
  // Without this the comparison with the mirror would see a new ctime on every file that was
  // merely opened.
  if (filled) entry.changed = st.st_ctim;
  return filled;
}

Stage::~Stage() {
  if (fd_ >= 0) {
    os().close(fd_);
    overlay_remove_volume(volume_);
  }
  if (folder_fd_ >= 0) {
    // Needs folder_fd_ still open, since the name is looked up from it.
    if (!name_.empty()) remove_tree(folder_fd_, name_);
    os().close(folder_fd_);
  }
}

}  // namespace dos
