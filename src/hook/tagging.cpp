#include "hook/tagging.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/fatal_exit.h"
#include "core/host_paths.h"
#include "core/names.h"
#include "hook/block_writer.h"
#include "hook/marker_search.h"
#include "hook/startup_files.h"
#include "platform/console/console.h"
#include "platform/system/failure.h"
#include "platform/files/find.h"
#include "platform/files/stream.h"
#include "platform/files/wildcard.h"
#include "screen/lock_wait.h"

namespace setupkit {

namespace {

// The most bytes a FAT file can hold.
constexpr long long kFatFileMost = 0xFFFFFFFFLL;
// Why a startup file too large for DOS is not tagged.
constexpr char kTooLarge[] = "is larger than a FAT file can be";

// Stays at the largest count rather than wrap round to 0, which would make
// a tree full of startup files look as if it held none.
std::int16_t add_counts(std::int16_t a, std::int16_t b) {
  const int sum = a + b;
  constexpr int kMost = std::numeric_limits<std::int16_t>::max();
  return static_cast<std::int16_t>(sum > kMost ? kMost : sum);
}

// The entry's type from the listing, or from its stat (a link as itself)
// where the file system does not say.
mode_t type_of(const dos::Directory& dir, const dos::DirEntry& entry) {
  switch (entry.type) {
    case DT_REG: return S_IFREG;
    case DT_DIR: return S_IFDIR;
    case DT_LNK: return S_IFLNK;
    case DT_FIFO: return S_IFIFO;
    case DT_SOCK: return S_IFSOCK;
    case DT_CHR: return S_IFCHR;
    case DT_BLK: return S_IFBLK;
    case DT_UNKNOWN: break;
    default: return 0;
  }
  struct stat st;
  if (dos::stat_entry(dir, entry.name, &st) != 0) return 0;
  return st.st_mode & S_IFMT;
}

// What the walk reuses from one directory to the next: per depth a held
// directory and its listing, and one DOS directory part, so that the
// common directory costs no allocation.
struct Walk {
  struct Level {
    dos::Directory dir;
    std::vector<dos::DirEntry> entries;
  };
  const dos::Volume& volume;
  const StartupFileVisitor& visit;
  const UnreachedVisitor& unreached;
  std::string dir_part;       // of the directory listed last, ending in "\\"
  std::string relative;       // its path below the walk's first directory
  std::deque<Level> levels;   // references stay put as it grows

  Level& level(std::size_t depth) {
    while (levels.size() <= depth) levels.emplace_back();
    return levels[depth];
  }
};

// Why DOS cannot reach into subdirectory `entry`, below a directory part
// of `part` characters; nullptr when it can.
const char* out_of_reach(const dos::DirEntry& entry, std::size_t part) {
  const std::string& shown = entry.dos_name.empty() ? entry.name : entry.dos_name;
  if (!dos::is_dos_name(entry.name)) return "its folder's name holds a byte that DOS cannot show";
  // A directory part longer than its room is one that DOS could not reach.
  if (part + shown.size() + 1 > kDirRoom) {
    return "its DOS path is longer than DOS allows (a folder of at most 65 characters)";
  }
  return nullptr;
}

// One directory of the walk and everything below it: the startup files of
// the directory first, then each subdirectory in byte order of names. Below
// a directory that DOS cannot reach (`unreachable` says why), the startup
// files are only named to the unreached visitor.
std::int16_t walk_tree(Walk& walk, const dos::Directory& dir, std::size_t depth,
                       const char* unreachable) {
  std::vector<dos::DirEntry>& entries = walk.level(depth).entries;
  if (!dos::list_entries(dir, &entries)) {
    if (walk.unreached) {
      walk.unreached(dir, "", "its folder cannot be listed (" + dos::reason_text(errno) + ")");
    }
    return 0;
  }

  std::int16_t count = 0;
  for (const dos::DirEntry& entry : entries) {
    if (startup_file_kind_of(entry.name) == nullptr) continue;
    // The walk draws nothing: after fg or a resize the screen comes back
    // here, not only when the walk is done.
    dos::redraw_if_asked();
    if (unreachable != nullptr) {
      walk.unreached(dir, entry.name, unreachable);
    } else if (walk.visit(dir, entry.name, type_of(dir, entry), walk.relative)) {
      count = add_counts(count, 1);
    }
  }

  const std::size_t part = walk.dir_part.size();
  for (const dos::DirEntry& entry : entries) {
    // Hidden names and names with an extension (as DOS shows them) are not
    // visited; links and special files are system entries.
    const std::string& shown = entry.dos_name.empty() ? entry.name : entry.dos_name;
    if (entry.hidden || !dos::wildcard_match("*", shown) ||
        type_of(dir, entry) != S_IFDIR) {
      continue;
    }
    // What DOS cannot reach is walked only to name what it holds.
    const char* why = unreachable != nullptr ? unreachable : out_of_reach(entry, part);
    if (why != nullptr && !walk.unreached) continue;
    dos::redraw_if_asked();
    // As a DOS drive is one volume, the walk stays on one file system and
    // in one mount of it: a bind mount brings in a tree from elsewhere.
    dos::Directory& sub = walk.level(depth + 1).dir;
    if (!dos::open_subdirectory_within(dir, entry.name, walk.volume, &sub, entry.dos_name)) {
      if (errno != EXDEV && errno != ELOOP && errno != ENOENT && walk.unreached) {
        walk.unreached(dir, entry.name,
                       "its folder cannot be listed (" + dos::reason_text(errno) + ")");
      }
      continue;
    }
    const std::size_t below = walk.relative.size();
    walk.dir_part.append(shown).push_back('\\');
    walk.relative.append(entry.name).push_back('\\');
    count = add_counts(count, walk_tree(walk, sub, depth + 1, why));
    sub.close();
    walk.dir_part.resize(part);
    walk.relative.resize(below);
  }
  return count;
}

// The startup file `name` of `dir`, open for update, or for reading only
// when its user may not write it (*writable then false). nullptr (errno
// set) when it cannot be opened: a link, a special file and a hard-linked
// file never are (ELOOP, ENODEV, EMLINK).
dos::FilePtr open_startup_file(const dos::Directory& dir,
                               const std::string& name, bool* writable) {
  *writable = true;
  dos::FilePtr file = dos::fopen_at(dir, name, "r+t");
  if (file) return file;
  if (errno != EACCES && errno != EROFS && errno != EPERM) return nullptr;
  *writable = false;
  return dos::fopen_at(dir, name, "rb");
}

// The host directory's startup file, when the walk found no other, is
// never read when it is a link, a special file or a hard-linked file,
// whatever it leads to: its type is read without opening it, and the run
// ends with code 5 before anything is opened or created.
void refuse_unless_plain(const dos::Directory& dir, const std::string& name) {
  struct stat st;
  if (dos::stat_entry(dir, name, &st) != 0) return;
  const char* why = nullptr;
  if (S_ISLNK(st.st_mode)) {
    why = "is a link, which the installer never reads";
  } else if (!S_ISREG(st.st_mode)) {
    why = "is not a regular file, which the installer never opens";
  } else if (st.st_nlink > 1) {
    why = "has more than one link, which the installer never reads";
  } else if (st.st_size > kFatFileMost) {
    why = kTooLarge;
  }
  if (why == nullptr) return;
  dos::record_failure_text(dir.dos_path_of(name), dir.host_path_of(name), why);
  fatal_exit(kFileError);
}

// True when entry `name` of `dir` is still the file open as `file`.
bool still_named(const dos::Directory& dir, const std::string& name, dos::FILE* file) {
  struct stat st;
  const std::optional<dos::Identity> open = dos::identity_of(file);
  return open && dos::stat_entry(dir, name, &st) == 0 &&
         dos::Identity{st.st_dev, st.st_ino} == *open;
}

bool is_not_a_startup_file(int error) {
  return error == ELOOP || error == EMLINK || error == ENODEV ||
         error == ENOENT || error == EISDIR || error == EFBIG;
}


}  // namespace

void tag_startup_files(const HostLocation& location, const dos::Directory& host,
                       RunReport* report) {
  const std::string dir_part = host_dir_part(location);
  const std::optional<dos::Directory> product = open_product_directory(host);
  std::optional<ChangeRecord> record;
  if (product) record.emplace(*product);
  ChangeRecord* noted = record ? &*record : nullptr;
  const StartupBlock block = make_startup_block(location);
  if (tag_startup_files_below(host, dir_part, block, report, noted) != 0) {
    return;
  }

  const std::string wanted = startup_file_name(startup_file_kinds().front());
  const std::string name =
      dos::match_entry(host, wanted).value_or(wanted);
  refuse_unless_plain(host, name);
  // Noted before the file is made, so that a run cut short just after
  // leaves a file the record claims; not when something bears the name.
  const StartupChange made{.created = true, .path = name};
  struct stat st;
  const bool free = dos::stat_entry(host, name, &st) != 0 && errno == ENOENT;
  if (record && free && !record->note(made)) fatal_exit(kFileError);
  dos::FilePtr file = dos::fopen_at(host, name, "wtx");
  if (!file && errno == EEXIST) {
    // One that the walk did not list (made by someone else since) is
    // tagged, never emptied, and is not this run's; one that is no startup
    // file to tag is refused.
    if (record && !record->forget(made)) fatal_exit(kFileError);
    refuse_unless_plain(host, name);
    const ChangeNote note{noted, name};
    if (!tag_startup_file(host, name, block, report,
                          noted != nullptr ? &note : nullptr)) {
      fatal_exit(kFileError);
    }
    return;
  }
  if (!file) fatal_exit(kFileError);
  if (!write_startup_file(std::move(file), host, name, block)) {
    fatal_exit(kFileError);
  }
  report->add({host.dos_path_of(name), host.host_path_of(name),
               FileResult::kCreated, ""});
}

std::int16_t walk_startup_files(const dos::Directory& top,
                                const std::string& dir_part,
                                const StartupFileVisitor& visit,
                                const std::string& relative,
                                const UnreachedVisitor& unreached) {
  const std::optional<dos::Volume> volume = dos::volume_of(top);
  if (!volume) return 0;
  Walk walk{*volume, visit, unreached, dir_part, relative, {}};
  walk.dir_part.reserve(kDirRoom);
  walk.relative.reserve(kDirRoom);
  return walk_tree(walk, top, 0, nullptr);
}

std::int16_t tag_startup_files_below(const dos::Directory& directory,
                                     const std::string& dir_part,
                                     const StartupBlock& block, RunReport* report,
                                     ChangeRecord* record, const std::string& relative) {
  // What the walk meets but does not tag is named in the report.
  const auto not_tagged = [&](const dos::Directory& dir, const std::string& name,
                              const std::string& reason) {
    report->add({dir.dos_path_of(name), dir.host_path_of(name), FileResult::kNotTagged, reason});
  };
  return walk_startup_files(
      directory, dir_part,
      [&](const dos::Directory& dir, const std::string& name, mode_t type,
          const std::string& below) {
        const ChangeNote note{record, below + name};
        if (type == S_IFREG) {
          if (tag_startup_file(dir, name, block, report, record != nullptr ? &note : nullptr)) {
            return true;
          }
          if (errno == EFBIG) {
            not_tagged(dir, name, kTooLarge);
            return false;
          }
        }
        not_tagged(dir, name, not_tagged_reason(dir, name));
        return false;
      },
      relative, not_tagged);
}

std::string not_tagged_reason(const dos::Directory& dir, const std::string& name) {
  struct stat st;
  if (dos::stat_entry(dir, name, &st) != 0) return dos::reason_text(errno);
  if (S_ISLNK(st.st_mode)) return dos::reason_text(ELOOP);
  if (!S_ISREG(st.st_mode)) return "is not a regular file, which the installer never opens";
  if (st.st_nlink > 1) return dos::reason_text(EMLINK);
  if (st.st_size > kFatFileMost) return kTooLarge;
  // A plain file again: another took the name while the walk went on.
  return "was replaced while the installer walked the tree";
}

bool tag_startup_file(const dos::Directory& dir, const std::string& name,
                      const StartupBlock& block, RunReport* report,
                      const ChangeNote* note) {
  bool writable = true;
  dos::FilePtr file;
  for (;;) {
    file = open_startup_file(dir, name, &writable);
    if (!file) {
      if (is_not_a_startup_file(errno)) return false;
      exit_cannot_open_input();
    }
    // Cooperating writers wait while the scan and the block go through; a
    // file that another program holds is waited for, and the screen says so.
    // A break or the limit ends the wait, and the run: the files tagged so
    // far keep their blocks.
    const StartupFileKind* kind = startup_file_kind_of(name);
    if (lock_or_wait(dos::fileno(file.get()),
                     "Waiting for another program that holds " +
                         startup_file_name(kind ? *kind : startup_file_kinds().front()) +
                         " locked . . .",
                     dir.dos_path_of(name), dir.host_path_of(name)) != LockWaitEnd::kTaken) {
      fatal_exit(kFileError);
    }
    // A run that put a block in front of a 0x1A while this one waited has
    // given the name a new file: that one is the startup file now.
    if (still_named(dir, name, file.get())) break;
  }
  // What DOS could not hold is not read.
  if (dos::filelength(file.get()) > kFatFileMost) {
    dos::record_failure_text(dir.dos_path_of(name), dir.host_path_of(name), kTooLarge);
    errno = EFBIG;
    return false;
  }
  const StartupText text = read_startup_text(names::tag_marker, file.get());
  FileRecord record{dir.dos_path_of(name), dir.host_path_of(name), FileResult::kAlreadyTagged,
                    ""};
  if (!text.tagged) {
    if (!writable) fatal_exit(kFileError);
    // The block goes where DOS stops reading: at the end, in place of a
    // single final 0x1A, or in front of the first 0x1A.
    const long long length = dos::filelength(file.get());
    const bool replaces_mark = text.eof_mark >= 0 && text.eof_mark == length - 1;
    // Noted before the block; a file this installation made and a cut run
    // left empty is still the one it made.
    if (note != nullptr) {
      if (length < 0) fatal_exit(kFileError);
      const StartupChange change{.length_before = length,
                                 .ended_in_eof_mark = replaces_mark,
                                 .path = note->path};
      const bool made_here = length == 0 && note->record->created(note->path);
      if (!made_here && !note->record->note(change)) fatal_exit(kFileError);
    }
    // A final 0x1A is replaced by way of a new file too, so that a line
    // that a writer without a lock appends meanwhile is kept.
    const bool put =
        text.eof_mark < 0
            ? append_startup_block(std::move(file), dir, name, block)
            : insert_startup_block(dir, name, std::move(file), text.eof_mark, block,
                                   replaces_mark);
    if (!put) fatal_exit(kFileError);
    record.result = FileResult::kTagged;
  }
  report->add(std::move(record));
  return true;
}

}  // namespace setupkit
