/*
 * Classifies startup files without changing them, for the files that the tagging's walk meets and
 * for the one it would make if there were none. Each look starts as kNotReachable, and the checks
 * go from cheap to costly: entry type, link count, opening, size, then content. Only a file that
 * wants the block is asked about write permission. Both public functions clear the recorded
 * failure before they return, because a problem met while looking is reported in the look itself.
 */
#include "hook/startup_files.h"
#include "hook/startup_look.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "core/host_paths.h"
#include "core/names.h"
#include "hook/tagging.h"
#include "platform/system/failure.h"
#include "platform/files/stream.h"

namespace setupkit {

namespace {

// The most bytes a FAT file can hold.
constexpr long long kFatFileMost = 0xFFFFFFFFLL;

using Found = StartupFileLook::Found;

// `found` keeps its default, kNotReachable, so a caller that returns early has only the reason to
// fill in.
StartupFileLook named(const dos::Directory& dir, const std::string& name) {
  StartupFileLook look;
  look.dos_path = dir.dos_path_of(name);
  look.host_path = dir.host_path_of(name);
  return look;
}

std::string reason_for_type(mode_t type) {
  if (type == S_IFLNK) return dos::reason_text(ELOOP);
  return "is not a regular file, which the installer never opens";
}

// The switch has no default, so a compiler can warn when a new state is not handled.
Found found_of(StartupState state) {
  switch (state) {
    case StartupState::kTagged: return Found::kTagged;
    case StartupState::kUntagged: return Found::kUntagged;
    case StartupState::kTaggedPastEnd: return Found::kTaggedPastEnd;
    case StartupState::kEndsAfterMarker: return Found::kEndsAfterMarker;
  }
  return Found::kUntagged;
}

// A tag after the first 0x1A does not count, since DOS stops reading there; such a file needs the
// block as much as an untagged one.
bool wants_block(Found found) {
  return found == Found::kUntagged || found == Found::kTaggedPastEnd;
}

// Reads the state of the open startup file into `look`.
void read_into(StartupFileLook* look, dos::FILE* file) {
  // The size is checked before any content is read. A file of exactly 0xFFFFFFFF bytes still
  // passes; one byte more does not.
  if (dos::filelength(file) > kFatFileMost) {
    look->found = Found::kNotReachable;
    look->reason = "is larger than a FAT file can be";
    return;
  }
  const std::optional<StartupState> state = read_startup_state(file);
  look->found = state ? found_of(*state) : Found::kUnreadable;
  if (!state) look->reason = dos::reason_text(EIO);
}

void ask_writable(StartupFileLook* look, const dos::Directory& dir,
                  const std::string& name) {
  // The state is tested first, so a tagged or unreadable file is never asked about. errno is read
  // straight after may_write, before another call can change it.
  if (wants_block(look->found) && dos::may_write(dir, name) != 0) {
    look->not_writable = dos::reason_text(errno);
  }
}

StartupFileLook look_at(const dos::Directory& dir, const std::string& name,
                        mode_t type, bool writes) {
  StartupFileLook look = named(dir, name);
  struct stat st;
  // What the tagging never opens it names as not tagged, and why.
  if (type != S_IFREG || dos::stat_entry(dir, name, &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_nlink > 1) {
    look.reason = not_tagged_reason(dir, name);
    return look;
  }
  dos::FilePtr file = dos::fopen_at(dir, name, "rb");
  if (!file) {
    // Saved at once, because later calls may overwrite errno.
    const int error = errno;
    // These errors mean that the entry vanished or turned into a link, device or directory after
    // the check above. It is then not counted, like any other unreachable entry. Another error,
    // such as EACCES, gives kUnreadable, which does count.
    const bool gone = error == ENOENT || error == ELOOP || error == ENODEV ||
                      error == EISDIR;
    look.found = gone ? Found::kNotReachable : Found::kUnreadable;
    look.reason = dos::reason_text(error);
    return look;
  }
  read_into(&look, file.get());
  if (writes) ask_writable(&look, dir, name);
  return look;
}

}  // namespace

std::vector<StartupFileLook> look_at_startup_files(const dos::Directory& host,
                                                   const HostLocation& location,
                                                   bool writes) {
  const std::string dir_part = host_dir_part(location);
  std::vector<StartupFileLook> looks;
  walk_startup_files(host, dir_part,
                     [&](const dos::Directory& dir, const std::string& name, mode_t type,
                         const std::string&) {
                       looks.push_back(look_at(dir, name, type, writes));
                       // The walk learns from this result whether the file counts, so the look has
                       // to be complete before it is returned.
                       return counts_as_found(looks.back());
                     });
  // What was found is forgotten: a look records no failure of the run.
  dos::clear_failure();
  return looks;
}

bool counts_as_found(const StartupFileLook& look) {
  return look.found != Found::kNotReachable;
}

StartupFileLook look_at_new_startup_file(const dos::Directory& host) {
  const std::string wanted = startup_file_name(startup_file_kinds().front());
  // An entry that already matches is used under its own spelling; the standard name serves only
  // when none does.
  const std::string name = dos::match_entry(host, wanted).value_or(wanted);
  StartupFileLook look = named(host, name);
  struct stat st;
  if (dos::stat_entry(host, name, &st) != 0) {
    look.found = Found::kUntagged;
    look.is_new = true;
    // Making a file takes write permission on the directory, so "." is asked about and not the
    // missing name.
    if (dos::may_write(host, ".") != 0) look.not_writable = dos::reason_text(errno);
    dos::clear_failure();
    return look;
  }
  // One that the walk did not take (made since, or no file to tag) stops
  // the tagging unless it is a plain file; a link is never read.
  if (S_ISLNK(st.st_mode)) {
    look.found = Found::kUnreadable;
    look.reason = "is a link, which the installer never reads";
  } else if (!S_ISREG(st.st_mode)) {
    look.found = Found::kUnreadable;
    look.reason = reason_for_type(st.st_mode & S_IFMT);
  } else if (st.st_nlink > 1) {
    look.found = Found::kUnreadable;
    look.reason = dos::reason_text(EMLINK);
  } else if (dos::FilePtr file = dos::fopen_at(host, name, "rb")) {
    read_into(&look, file.get());
    ask_writable(&look, host, name);
  } else {
    look.found = Found::kUnreadable;
    look.reason = dos::reason_text(errno);
  }
  dos::clear_failure();
  return look;
}

}  // namespace setupkit
