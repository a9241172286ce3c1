// Directories held by their descriptors.
//
// A tree that others can change while the installer works in it is
// resolved once, from a drive's root: every component is opened as a
// directory relative to the one before, never through a link, and from
// then on each entry is reached relative to a held descriptor, so that no
// later change of the tree can lead the installer outside it. Names are
// matched as DOS paths match them: an entry of exactly that spelling first,
// else the first case-blind match in byte order of names.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/os.h"

namespace dos {

// A held directory also knows what it is called, as a DOS path and as a
// path of this system, for the line that names what failed; nothing is
// ever opened by those names.
struct Volume;

class Directory {
 public:
  Directory() = default;
  Directory(int fd, std::string dos_path, std::string host_path)
      : fd_(fd), dos_path_(std::move(dos_path)), host_path_(std::move(host_path)) {}
  ~Directory();
  Directory(Directory&& other) noexcept;
  Directory& operator=(Directory&& other) noexcept;
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Lets the directory go; its names' storage is kept for the next one.
  void close();
  // Its own names ("C:\\ACAD", "C:\\" for a root), and those of its entry
  // `name`.
  const std::string& dos_path() const { return dos_path_; }
  const std::string& host_path() const { return host_path_; }
  std::string dos_path_of(std::string_view name) const;
  std::string host_path_of(std::string_view name) const;

 private:
  friend bool list_entries(const Directory& dir, std::vector<DirEntry>* out);
  // Holds `fd`, the subdirectory `name` of `parent` that DOS shows as
  // `dos_name` (empty: as `name`), in place of what it held.
  void hold_subdirectory(int fd, const Directory& parent, std::string_view name,
                         std::string_view dos_name);
  friend bool open_subdirectory_within(const Directory& parent, const std::string& name,
                                       const Volume& volume, Directory* sub,
                                       std::string_view dos_name);

  int fd_ = -1;
  mutable bool listed_ = false;  // a listing has moved the offset
  std::string dos_path_;   // "C:\ACAD", or "C:\" for a root
  std::string host_path_;
};

// Device and inode: what a held directory or file is.
struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const Identity&) const = default;
};
std::optional<Identity> identity_of(const Directory& dir);

// The volume that holds a directory: its file system and the mount it is
// reached through, so that a bind mount of a tree of the same file system
// is another volume. nullopt when it cannot be told.
struct Volume {
  dev_t device = 0;
  std::optional<std::uint64_t> mount;  // none where the kernel tells none
  bool operator==(const Volume&) const = default;
};
std::optional<Volume> volume_of(const Directory& dir);

// True when `dir` is the working directory itself, not another directory
// that has taken its path since.
bool is_working_directory(const Directory& dir);

// A name that a DOS path can hold: not empty, no "\", "/" or control byte.
// Any other name is a system entry in listings and is never joined into a
// DOS path.
bool is_dos_name(std::string_view name);

// The directory that the DOS path `dos_dir` ("C:\ACAD", "C:\" for a root)
// names: the drive's held folder (drive_folders.h), then each component
// opened below the one before as a directory, never through a link (ELOOP
// or ENOTDIR when one is a link, ENOENT when one is missing); ".." never
// climbs above the root. nullopt (errno set) when any of it fails.
// Failures of this and of every call below are recorded for the
// diagnostic line (failure.h).
std::optional<Directory> open_directory(std::string_view dos_dir);

// The directory that holds what the DOS path `dos_path` names, opened as
// open_directory does, and in *name the entry there that its last
// component names (match_entry), or the component as spelled when there is
// none: the name that a creation uses. nullopt (errno set) when the path
// has no last component or its directory cannot be opened.
std::optional<Directory> open_parent(std::string_view dos_path,
                                     std::string* name);

// The host path that a DOS path names, for the diagnostic line of what the
// run does not hold: the directories that open_directory would open, then
// the entry the last component names; each component takes the spelling
// of the entry it matches, and from the first that cannot be opened on
// every component keeps its own spelling. nullopt when the path has no
// drive letter and colon in front or names no drive. Nothing is recorded.
std::optional<std::string> resolve_path(std::string_view dos_path);

// The DOS rule for the entry that `name` names among `entries`, a listing
// in byte order of names: the entry of exactly that spelling, else the
// first that matches without regard to ASCII case; nullptr for none.
const DirEntry* match_listed(const std::vector<DirEntry>& entries, std::string_view name);

// The entry of `dir` that the DOS name `name` names: itself when an entry
// of that spelling exists, else the first case-blind match in byte order;
// nullopt when there is none.
std::optional<std::string> match_entry(const Directory& dir,
                                       std::string_view name);

// The subdirectory `name` of `parent`, never through a link.
std::optional<Directory> open_subdirectory(const Directory& parent,
                                           const std::string& name);

// The subdirectory `name` of `parent`, never through a link, held in *sub
// (whose names' storage is reused, so that a walk costs no allocation per
// directory), when it is on `volume`, the volume of `parent`: false, with
// errno EXDEV and nothing recorded, for one that another file system or
// mount (a bind mount) covers. The kernel tells that in the open itself
// where it can (RESOLVE_NO_XDEV), else the volume of what was opened does.
// Its DOS path ends in `dos_name`, the short name DOS shows for it, where
// that is not empty.
bool open_subdirectory_within(const Directory& parent, const std::string& name,
                              const Volume& volume, Directory* sub,
                              std::string_view dos_name = {});

// The stat of entry `name` of `dir`, a link seen as itself; 0 or -1.
int stat_entry(const Directory& dir, const std::string& name,
               struct stat* st);

// The stat of entry `name` of `dir`, a link seen as what it points to.
int stat_followed(const Directory& dir, const std::string& name,
                  struct stat* st);

// Creates subdirectory `name` (mode 0777 less the umask); 0 also when a
// directory (not a link to one) is there already, -1 (errno set) else.
int make_directory(const Directory& parent, const std::string& name);

// Removes entry `name` (a file, or a link itself); 0 or -1.
int remove_entry(const Directory& dir, const std::string& name);

// Removes the empty subdirectory `name` (never a link); 0 or -1.
int remove_directory(const Directory& parent, const std::string& name);

// Renames entry `from` of `dir` over `to`; 0 or -1.
int rename_entry(const Directory& dir, const std::string& from,
                 const std::string& to);

// Flushes the directory's entries to storage; 0 or -1.
int sync_directory(const Directory& dir);

// An exclusive lock of an open file or directory (flock), tried once: the
// caller decides whether to wait for a lock that another process holds.
enum class LockResult {
  kTaken,        // the lock is held
  kHeld,         // another process holds it
  kUnsupported,  // the file system takes no lock: go on without one
};
LockResult lock_exclusively(int fd);
void unlock(int fd);
// A shared lock of an open file or directory, for a look that no writer
// changes meanwhile, tried once as lock_exclusively is.
LockResult lock_shared(int fd);

// 0 when the running user may write entry `name` of `dir` ("." for `dir`
// itself: make and remove entries in it) as an open would judge it, -1
// (errno set) when not.
int may_write(const Directory& dir, const std::string& name);

// The room that the file system holding `dir` leaves the running user.
struct Room {
  unsigned long long free_bytes = 0;
  unsigned long long block = 0;  // what one file takes at least
};
std::optional<Room> room_of(const Directory& dir);

// The names of `dir` in byte order, each with its entry type (DT_REG,
// DT_DIR, DT_LNK, ... or DT_UNKNOWN); false (errno set) when it cannot be
// read. The first listing of a directory just opened costs no seek.
bool list_entries(const Directory& dir, std::vector<DirEntry>* out);

}  // namespace dos
