/*
 * Turns DOS paths into open directory descriptors and does the file-system work relative to them.
 * A path is split into parts, then walk_components starts at the drive's held folder and matches
 * and opens one component after another; open_directory, open_parent and resolve_path differ in
 * how far they let it walk. A Directory owns its descriptor and carries a DOS and a host name for
 * display. Callers read the reason for a failure from errno, so it is saved around calls that may
 * change it. Directories on a disk image's stage also consult the overlay for room, order and
 * attributes.
 */
#include "platform/files/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/files/dos_names.h"
#include "platform/files/drive_folders.h"
#include "platform/files/drive_path.h"
#include "platform/files/image_overlay.h"
#include "platform/system/ascii_case.h"
#include "platform/system/failure.h"

namespace dos {
namespace {

// O_DIRECTORY makes the open fail on anything but a directory, and O_CLOEXEC keeps the descriptor
// out of programs that are started.
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

}  // namespace

Directory::~Directory() {
  if (fd_ >= 0) os().close(fd_);
}

// The source is left with -1, so just one of the two objects closes the descriptor. The listed_
// flag goes along because it describes that descriptor's read offset.
Directory::Directory(Directory&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      listed_(other.listed_),
      dos_path_(std::move(other.dos_path_)),
      host_path_(std::move(other.host_path_)) {}

Directory& Directory::operator=(Directory&& other) noexcept {
  // Without this test a self-assignment would close the very descriptor it is meant to keep.
  if (this != &other) {
    if (fd_ >= 0) os().close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    listed_ = other.listed_;
    dos_path_ = std::move(other.dos_path_);
    host_path_ = std::move(other.host_path_);
  }
  return *this;
}

std::string Directory::dos_path_of(std::string_view name) const {
  std::string path = dos_path_;
  // A root already ends in its separator: "C:\" and "ACAD" give "C:\ACAD", and "C:\ACAD" and "X"
  // give "C:\ACAD\X". An empty name leaves a trailing separator.
  if (!path.empty() && path.back() != '\\') path.push_back('\\');
  path.append(name);
  return path;
}

std::string Directory::host_path_of(std::string_view name) const {
  std::string path = host_path_;
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

std::optional<Identity> identity_of(const Directory& dir) {
  struct stat st;
  if (os().fstat(dir.fd(), &st) != 0) return std::nullopt;
  return Identity{st.st_dev, st.st_ino};
}

std::optional<Volume> volume_of(const Directory& dir) {
  Volume volume;
  if (os().volume(dir.fd(), &volume.device, &volume.mount) != 0) return std::nullopt;
  return volume;
}

bool is_working_directory(const Directory& dir) {
  struct stat here;
  const std::optional<Identity> what = identity_of(dir);
  return what && os().stat_working_directory(&here) == 0 &&
         *what == Identity{here.st_dev, here.st_ino};
}

bool is_dos_name(std::string_view name) {
  if (name.empty()) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and be
    // refused as control bytes.
    const auto byte = static_cast<unsigned char>(c);
    return c == '\\' || c == '/' || byte < 0x20 || byte == 0x7F;
  });
}

namespace {

// Subdirectory `name` of `parent`, never through a link: its descriptor,
// or -1 (errno set, the failure recorded when `record`).
int open_below(const Directory& parent, const std::string& name, bool record) {
  const int fd = os().open_beneath(parent.fd(), name.c_str(), kDirectoryFlags, 0);
  if (fd >= 0) return fd;
  // Kept at once, since the fstatat below may overwrite errno.
  int error = errno;
  // Without openat2 a link opened with O_NOFOLLOW and O_DIRECTORY is "not
  // a directory": it is a link all the same.
  struct stat st;
  if (error == ENOTDIR && os().fstatat(parent.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(st.st_mode)) {
    error = ELOOP;
  }
  errno = error;
  if (!record) return -1;
  if (error == ELOOP || error == EXDEV) {
    record_failure_text(parent.dos_path_of(name), parent.host_path_of(name),
                        "is a link, which the installer never enters");
  } else {
    record_failure(parent.dos_path_of(name), parent.host_path_of(name), error);
  }
  // Set again because recording the failure may have changed it.
  errno = error;
  return -1;
}

// The held folder of the drive of `dos_path` (drive_folders.h), opened
// again as a directory of its own (with its own offset for listings) and
// named with the drive letter as `dos_path` spells it.
std::optional<Directory> open_drive_folder(std::string_view dos_path,
                                           const DosPathParts& parts, bool record) {
  const std::string drive{dos_path.substr(0, 2)};
  const Directory* held = held_drive_folder(drive[0]);
  // Opening "." gives a new read offset; a duplicate of the held descriptor would share its
  // offset, and two listings would disturb each other.
  const int fd = held ? os().openat(held->fd(), ".", kDirectoryFlags, 0) : -1;
  if (fd < 0) {
    if (record) record_failure(drive + "\\", parts.root, errno);
    return std::nullopt;
  }
  return Directory(fd, drive + "\\", held->host_path());
}

// How far a walk from the drive's folder got: the last directory it
// opened (none when not even the folder could be had) and how many
// components below the folder it opened.
struct Walk {
  std::optional<Directory> dir;
  std::size_t opened = 0;
};

// The drive's held folder, then the first `count` components of `parts`,
// each matched (match_entry) and opened below the one before, never
// through a link, and named as spelled in `dos_path`; it stops (errno set, the failure recorded when `record`)
// at the first that cannot be had so.
Walk walk_components(std::string_view dos_path, const DosPathParts& parts,
                     std::size_t count, bool record) {
  Walk walk{open_drive_folder(dos_path, parts, record), 0};
  if (!walk.dir) return walk;
  for (; walk.opened < count; ++walk.opened) {
    const Directory& dir = *walk.dir;
    const std::string& component = parts.components[walk.opened];
    // The component is first turned into the spelling found on disk, since the open below takes
    // names literally.
    const std::optional<std::string> name = match_entry(dir, component);
    if (!name) {
      if (record) {
        record_failure(dir.dos_path_of(component), dir.host_path_of(component), ENOENT);
      }
      errno = ENOENT;
      return walk;
    }
    const int fd = open_below(dir, *name, record);
    // walk.dir is still the last directory that opened and walk.opened its depth, which is where
    // resolve_path goes on.
    if (fd < 0) return walk;
    // The DOS path as the caller composed it; the host path as found.
    walk.dir = Directory(fd, dir.dos_path_of(component), dir.host_path_of(*name));
  }
  return walk;
}

std::optional<Directory> open_components(std::string_view dos_path,
                                         const DosPathParts& parts,
                                         std::size_t count) {
  Walk walk = walk_components(dos_path, parts, count, true);
  if (walk.opened < count) return std::nullopt;
  // With a count of 0 the test above passes even when the drive's folder could not be opened;
  // walk.dir is empty then, so the caller still gets nullopt.
  return std::move(walk.dir);
}

}  // namespace

std::optional<std::string> resolve_path(std::string_view dos_path) {
  const std::optional<DosPathParts> parts = split_dos_path(dos_path);
  if (!parts) return std::nullopt;
  // The result only serves a message, so the errno of the failure being described must survive the
  // lookups here.
  const int saved = errno;
  const std::vector<std::string>& components = parts->components;
  // The last component may be a file or be missing, so it is matched by name below and not opened.
  const std::size_t last = components.empty() ? 0 : components.size() - 1;
  const Walk walk = walk_components(dos_path, *parts, last, false);
  std::string path = parts->root;
  // A disk image that cannot be used is named as its volume's root still.
  if (!walk.dir && !image_refusal(dos_path[0]).empty()) path += "::";
  std::size_t i = 0;
  if (walk.dir) {
    path = walk.dir->host_path_of("");
    // host_path_of("") ends in a slash, which is dropped unless the path is "/" itself.
    if (path.size() > 1) path.pop_back();
    i = walk.opened;
    // Where the walk stopped, the entry that the component names keeps its
    // spelling; all after it is as spelled.
    if (i < components.size()) {
      // Take C:\acad\support\x.lsp where only ACAD exists: the walk opens one component, this line
      // gives root/ACAD/support, and the loop below adds x.lsp as spelled.
      path = walk.dir->host_path_of(match_entry(*walk.dir, components[i]).value_or(components[i]));
      ++i;
    }
  }
  for (; i < components.size(); ++i) {
    if (path.back() != '/') path.push_back('/');
    path.append(components[i]);
  }
  if (parts->names_directory) path.push_back('/');
  errno = saved;
  return path;
}

std::optional<Directory> open_directory(std::string_view dos_dir) {
  const std::optional<DosPathParts> parts = split_dos_path(dos_dir);
  if (!parts) {
    record_failure(dos_dir, "", ENOENT);
    errno = ENOENT;
    return std::nullopt;
  }
  return open_components(dos_dir, *parts, parts->components.size());
}

std::optional<Directory> open_parent(std::string_view dos_path,
                                     std::string* name) {
  const std::optional<DosPathParts> parts = split_dos_path(dos_path);
  if (!parts || parts->components.empty()) {
    // A path that names just a root has no entry to return and gives EISDIR; one that cannot be
    // split gives ENOENT.
    errno = parts ? EISDIR : ENOENT;
    record_failure(dos_path, "", errno);
    return std::nullopt;
  }
  std::optional<Directory> dir =
      open_components(dos_path, *parts, parts->components.size() - 1);
  if (!dir) return std::nullopt;
  const std::string& last = parts->components.back();
  *name = match_entry(*dir, last).value_or(last);
  return dir;
}

std::optional<std::string> match_entry(const Directory& dir,
                                       std::string_view name) {
  const std::string exact(name);
  struct stat st;
  // One stat settles the usual case of an exact spelling without listing the directory. Links are
  // not followed, so a link whose target is gone still counts as an entry.
  if (os().fstatat(dir.fd(), exact.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    return exact;
  }
  std::vector<DirEntry> entries;
  if (!list_entries(dir, &entries)) return std::nullopt;
  const DirEntry* entry = match_listed(entries, name);
  if (entry == nullptr) return std::nullopt;
  return entry->name;
}

const DirEntry* match_listed(const std::vector<DirEntry>& entries, std::string_view name) {
  const DirEntry* found = nullptr;
  for (const DirEntry& entry : entries) {
    if (entry.name == name) return &entry;
    // The first case-blind match is kept while the search for an exact one goes on. With entries
    // "Acad" and "acad", the name "acad" gives the second and "ACAD" gives the first.
    if (found == nullptr && ascii_iequal(entry.name, name)) found = &entry;
  }
  return found;
}

std::optional<Directory> open_subdirectory(const Directory& parent,
                                           const std::string& name) {
  const int fd = open_below(parent, name, true);
  if (fd < 0) return std::nullopt;
  return Directory(fd, parent.dos_path_of(name), parent.host_path_of(name));
}

void Directory::close() {
  if (fd_ >= 0) os().close(fd_);
  fd_ = -1;
  // The next descriptor held here starts at offset 0, so its first listing needs no rewind.
  listed_ = false;
}

void Directory::hold_subdirectory(int fd, const Directory& parent, std::string_view name,
                                  std::string_view dos_name) {
  // Lets go of the old descriptor before taking ownership of `fd`, and clears listed_ for the new
  // one. The strings below are assigned in place to reuse their storage.
  close();
  fd_ = fd;
  dos_path_.assign(parent.dos_path_);
  if (!dos_path_.empty() && dos_path_.back() != '\\') dos_path_.push_back('\\');
  dos_path_.append(dos_name.empty() ? name : dos_name);
  host_path_.assign(parent.host_path_);
  if (!host_path_.empty() && host_path_.back() != '/') host_path_.push_back('/');
  host_path_.append(name);
}

bool open_subdirectory_within(const Directory& parent, const std::string& name,
                              const Volume& volume, Directory* sub, std::string_view dos_name) {
  int fd = os().open_within_mount(parent.fd(), name.c_str(), kDirectoryFlags);
  // True when the kernel itself judged the mount. Only ENOSYS leads to the plain open, which may
  // cross into another mount and so needs the volume comparison further down.
  const bool checked = fd >= 0 || errno != ENOSYS;
  if (!checked) fd = os().open_beneath(parent.fd(), name.c_str(), kDirectoryFlags, 0);
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP) {
      record_failure_text(parent.dos_path_of(name), parent.host_path_of(name),
                          "is a link, which the installer never enters");
    } else if (error != EXDEV) {
      record_failure(parent.dos_path_of(name), parent.host_path_of(name), error);
    }
    errno = error;
    return false;
  }
  // Held before the volume is known, because volume_of asks through the Directory; from here on
  // *sub owns the descriptor on every path.
  sub->hold_subdirectory(fd, parent, name, dos_name);
  if (checked) return true;
  const std::optional<Volume> where = volume_of(*sub);
  // A volume that cannot be told counts as a different one, so the subdirectory is let go.
  if (where && *where == volume) return true;
  sub->close();
  // Set after the close, which may change errno.
  errno = EXDEV;
  return false;
}

int stat_entry(const Directory& dir, const std::string& name,
               struct stat* st) {
  return os().fstatat(dir.fd(), name.c_str(), st, AT_SYMLINK_NOFOLLOW);
}

int stat_followed(const Directory& dir, const std::string& name,
                  struct stat* st) {
  return os().fstatat(dir.fd(), name.c_str(), st, 0);
}

// A directory made in an image's stage is on the image's volume too.
void register_on_stage(const Directory& parent, const std::string& name) {
  const std::optional<Identity> stage = stage_identity(parent);
  std::size_t volume = 0;
  struct stat st;
  // The new directory's identity is known only from a stat. If any step fails it is simply not
  // registered, and make_directory still reports success.
  if (!stage || !overlay_volume_of(*stage, &volume) || stat_entry(parent, name, &st) != 0) return;
  overlay_add_directory(Identity{st.st_dev, st.st_ino}, volume);
}

int make_directory(const Directory& parent, const std::string& name) {
  // Creating first and looking only after EEXIST leaves no gap between a check and the creation. A
  // directory that was there already is neither registered nor noted as made.
  if (os().mkdirat(parent.fd(), name.c_str(), 0777) == 0) {
    register_on_stage(parent, name);
    overlay_note_made(parent, name);
    return 0;
  }
  const int error = errno;
  struct stat st;
  if (error == EEXIST && stat_entry(parent, name, &st) == 0 &&
      S_ISDIR(st.st_mode)) {
    return 0;
  }
  record_failure(parent.dos_path_of(name), parent.host_path_of(name), error);
  errno = error;
  return -1;
}

int remove_entry(const Directory& dir, const std::string& name) {
  return os().unlinkat(dir.fd(), name.c_str(), 0);
}

int remove_directory(const Directory& parent, const std::string& name) {
  return os().unlinkat(parent.fd(), name.c_str(), AT_REMOVEDIR);
}

int rename_entry(const Directory& dir, const std::string& from,
                 const std::string& to) {
  // Both names are relative to the same descriptor, so the entry stays in this directory even if
  // its path has changed since.
  if (os().renameat(dir.fd(), from.c_str(), dir.fd(), to.c_str()) == 0) {
    overlay_note_made(dir, to);
    return 0;
  }
  record_failure(dir.dos_path_of(to), dir.host_path_of(to), errno);
  return -1;
}

int sync_directory(const Directory& dir) {
  if (os().fsync(dir.fd()) == 0) return 0;
  // The empty name makes the record show the directory itself with a trailing separator, as
  // "C:\ACAD\".
  record_failure(dir.dos_path_of(""), dir.host_path_of(""), errno);
  return -1;
}

LockResult lock_exclusively(int fd) {
  int rc;
  do {
    rc = os().flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return LockResult::kTaken;
  // Every error but EWOULDBLOCK counts as a file system without locks, a bad descriptor included.
  return errno == EWOULDBLOCK ? LockResult::kHeld : LockResult::kUnsupported;
}

void unlock(int fd) { os().flock(fd, LOCK_UN); }

LockResult lock_shared(int fd) {
  int rc;
  do {
    // Shared locks can be held side by side; kHeld here means that someone has the exclusive one.
    rc = os().flock(fd, LOCK_SH | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return LockResult::kTaken;
  return errno == EWOULDBLOCK ? LockResult::kHeld : LockResult::kUnsupported;
}

int may_write(const Directory& dir, const std::string& name) {
  // The image's own read-only mark is asked first, and gives the error that a refused open would
  // give.
  if (fat_read_only(dir, name)) {
    errno = EACCES;
    return -1;
  }
  // Making or removing entries in a directory takes search permission as well as write permission.
  const int mode = name == "." ? W_OK | X_OK : W_OK;
  return os().faccessat(dir.fd(), name.c_str(), mode);
}

std::optional<Room> room_of(const Directory& dir) {
  if (const std::optional<Identity> stage = stage_identity(dir)) {
    std::size_t volume = 0;
    overlay_volume_of(*stage, &volume);
    // Where the overlay has no figure for the volume, the host file system's figures below are
    // used.
    if (std::optional<Room> room = overlay_room(volume)) return room;
  }
  struct statvfs st;
  if (os().fstatvfs(dir.fd(), &st) != 0) return std::nullopt;
  // The block counts are in units of f_frsize; f_bsize stands in where that is 0. For example,
  // 1000 free blocks of 4096 bytes are 4096000 bytes of room.
  const unsigned long long unit = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
  // Blocks kept for root are room for root.
  const unsigned long long blocks = ::geteuid() == 0 ? st.f_bfree : st.f_bavail;
  return Room{blocks * unit, unit};
}

bool list_entries(const Directory& dir, std::vector<DirEntry>* out) {
  // An earlier listing left the offset at the end, and without the rewind this one would come back
  // empty.
  if (dir.listed_ && os().lseek(dir.fd(), 0, SEEK_SET) < 0) return false;
  // Set before the read, so that a listing that fails halfway is also rewound next time.
  dir.listed_ = true;
  if (!os().list_directory_fd(dir.fd(), out)) return false;
  // DOS numbers its made-up names in the folder's own order.
  assign_dos_names(out);
  const std::optional<Identity> stage = stage_identity(dir);
  if (!stage) {
    for (DirEntry& entry : *out) entry.hidden = entry.name[0] == '.';
    std::sort(out->begin(), out->end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return true;
  }
  // An image's directory lists in its order on disk, with the FAT
  // attributes; what the run made comes after, in the order made.
  for (DirEntry& entry : *out) {
    const OverlayEntry* known = overlay_entry(*stage, entry.name);
    // An entry the run made is in the overlay too, but has no attributes from the image, so it
    // gets 0 and the leading-dot rule.
    const bool image_entry = known != nullptr && !known->made;
    entry.fat_attributes = image_entry ? known->attributes : 0;
    // What the run made keeps the rule of folders: a new file in the
    // making has a hidden name.
    entry.hidden = image_entry ? (entry.fat_attributes & 0x02) != 0 : entry.name[0] == '.';
  }
  std::sort(out->begin(), out->end(), [&](const DirEntry& a, const DirEntry& b) {
    const OverlayEntry* x = overlay_entry(*stage, a.name);
    const OverlayEntry* y = overlay_entry(*stage, b.name);
    // Entries the overlay knows come first, by their order number; the others follow by name.
    // Names also break a tie of equal numbers, so the result does not depend on the order the host
    // listed them in.
    if ((x != nullptr) != (y != nullptr)) return x != nullptr;
    if (x != nullptr && x->order != y->order) return x->order < y->order;
    return a.name < b.name;
  });
  return true;
}

}  // namespace dos
