#include "hook/untagging.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "core/fatal_exit.h"
#include "core/host_paths.h"
#include "hook/block_removal.h"
#include "hook/startup_files.h"
#include "hook/tagging.h"
#include "platform/console/tone.h"
#include "platform/system/failure.h"
#include "platform/files/replacement.h"
#include "platform/files/stream.h"
#include "screen/lock_wait.h"

namespace setupkit {

namespace {

// A startup file larger than a FAT file can be is no startup file of DOS.
constexpr long long kMostFileBytes = 0xFFFFFFFFLL;

struct Walk {
  const ChangeRecord* record;
  bool dry;
  std::string startup;  // ACAD.LSP
  RunReport* report;
  bool left = false;
};

std::vector<StartupChange> changes_of(const ChangeRecord* record,
                                      const std::string& path) {
  std::vector<StartupChange> found;
  if (record == nullptr) return found;
  for (const StartupChange& change : record->changes()) {
    if (change.path == path) found.push_back(change);
  }
  return found;
}

// The whole file from its start, or nullopt when it cannot be read.
std::optional<std::string> read_all(dos::FILE* file) {
  const long long length = dos::filelength(file);
  if (length < 0 || length > kMostFileBytes) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(length), '\0');
  if (dos::fseek(file, 0, SEEK_SET) != 0) return std::nullopt;
  bytes.resize(dos::fread(bytes.data(), bytes.size(), file));
  if (dos::ferror(file) != 0) return std::nullopt;
  return bytes;
}

// A break or the limit ends the wait, and the run: the files put back so
// far stay so.
void lock_file(dos::FILE* file, const std::string& startup) {
  if (lock_or_wait(dos::fileno(file),
                   "Waiting for another program that holds " + startup + " locked . . .",
                   dos::name_of(file), dos::host_name_of(file)) != LockWaitEnd::kTaken) {
    fatal_exit(kFileError);
  }
}

bool still_named(const dos::Directory& dir, const std::string& name,
                 dos::FILE* file) {
  struct stat st;
  const std::optional<dos::Identity> open = dos::identity_of(file);
  return open && dos::stat_entry(dir, name, &st) == 0 &&
         dos::Identity{st.st_dev, st.st_ino} == *open;
}

// Moves what writers appended to `old` past `from` since it was read on to
// the end of `now` (the file that has taken its name), until the old file
// has stood still for a while: a writer that opened it by its name just
// before the name changed hands (a shell's >>) writes a moment later.
bool carry_over(dos::FILE* old, long long from, dos::FILE* now) {
  constexpr int kStillChecks = 10;  // a millisecond apart
  std::string chunk;
  for (int still = 0;;) {
    const long long end = dos::filelength(old);
    if (end < 0) return false;
    if (end <= from) {
      if (++still == kStillChecks) return true;
      dos::delay(1);
      continue;
    }
    still = 0;
    chunk.resize(static_cast<std::size_t>(end - from));
    if (dos::fseek(old, from, SEEK_SET) != 0) return false;
    chunk.resize(dos::fread(chunk.data(), chunk.size(), old));
    if (dos::ferror(old) != 0 || dos::fappend(now) != 0) return false;
    dos::fwrite(chunk.data(), chunk.size(), now);
    if (dos::ferror(now) != 0 || dos::fsync(now) != 0) return false;
    from += static_cast<long long>(chunk.size());
  }
}

// The reason of the failure in force, in words.
std::string failure_reason() {
  const dos::Failure* failure = dos::last_failure();
  if (failure == nullptr) return dos::reason_text(EIO);
  return failure->what.empty() ? dos::reason_text(failure->error) : failure->what;
}

// Gives the new file `out` the permission bits, owner and group of `old`.
bool keeps_owner(dos::FILE* old, dos::FILE* out) {
  struct stat st;
  return dos::fstat(old, &st) == 0 && dos::fkeep_owner(out, st) == 0;
}

// Gives `name` of `dir` (open and locked as `old`, read as `bytes`) the
// bytes `wanted` as a whole; the empty string, or why not.
std::string replace_startup_file(const dos::Directory& dir, const std::string& name,
                                 dos::FILE* old, long long read_size,
                                 const std::string& wanted) {
  std::string new_name;
  dos::FilePtr out = dos::create_replacement(dir, name, &new_name);
  if (!out) return failure_reason();
  // Writers that lock the file find the new one locked until it is whole.
  dos::lock_exclusively(dos::fileno(out.get()));
  dos::fwrite(wanted.data(), wanted.size(), out.get());
  bool done = dos::ferror(out.get()) == 0 &&
              keeps_owner(old, out.get()) &&
              dos::fsync(out.get()) == 0;
  std::string reason = done ? "" : failure_reason();
  if (done && !still_named(dir, name, old)) {
    done = false;
    reason = "was replaced by another program meanwhile";
  }
  if (done && dos::put_in_place(dir, new_name, name) != 0) {
    done = false;
    reason = failure_reason();
  }
  if (!done) {
    dos::fclose(std::move(out));
    dos::remove_entry(dir, new_name);
    return reason;
  }
  const bool carried = carry_over(old, read_size, out.get());
  if (dos::fclose(std::move(out)) != 0 || !carried) return failure_reason();
  return "";
}

void add(Walk* walk, const dos::Directory& dir, const std::string& name,
         FileResult result, std::string reason = "") {
  if (result == FileResult::kLeft) walk->left = true;
  walk->report->add({dir.dos_path_of(name), dir.host_path_of(name), result, std::move(reason)});
}

// The startup file `name` of `dir`, its path relative to the host
// directory `relative`.
void undo_startup_file(const dos::Directory& dir, const std::string& name,
                       const std::string& relative, Walk* walk) {
  bool writable = true;
  std::string not_writable;
  dos::FilePtr file;
  for (;;) {
    file = dos::fopen_at(dir, name, "r+t");
    if (!file) {
      const int error = errno;
      if (error == EACCES || error == EROFS || error == EPERM) {
        not_writable = "may not be written";
      } else if (error == EMLINK) {
        not_writable = "has more than one link, and nothing is written through a link";
      } else {
        return;  // a link, a special file, or gone since it was listed
      }
      writable = false;
    }
    // A dry run reads as a look does, leaving the access time, and locks
    // nothing.
    if (!file || walk->dry) {
      file = dos::fopen_at(dir, name, "rb");
      if (!file) return;
      break;
    }
    lock_file(file.get(), walk->startup);
    // A writer that gave the name a new file while this run waited: that
    // one is the startup file now.
    if (still_named(dir, name, file.get())) break;
  }
  const std::optional<std::string> bytes = read_all(file.get());
  if (!bytes) {
    add(walk, dir, name, FileResult::kLeft, "cannot be read");
    return;
  }
  const BlockRemoval removal = remove_blocks(*bytes, changes_of(walk->record, relative));
  if (removal.blocks == 0) {
    if (removal.changed_left) {
      add(walk, dir, name, FileResult::kLeft, "the block was changed");
    }
    return;
  }
  if (!writable) {
    add(walk, dir, name, FileResult::kLeft, not_writable);
    return;
  }
  if (walk->dry) {
    add(walk, dir, name,
        removal.remove_file ? FileResult::kWouldRemove : FileResult::kWouldRemoveBlock);
  } else if (removal.remove_file) {
    if (!still_named(dir, name, file.get()) || dos::remove_entry(dir, name) != 0 ||
        dos::sync_directory(dir) != 0) {
      add(walk, dir, name, FileResult::kLeft, failure_reason());
      return;
    }
    add(walk, dir, name, FileResult::kRemoved);
  } else {
    const std::string failed = replace_startup_file(
        dir, name, file.get(), static_cast<long long>(bytes->size()), removal.bytes);
    if (!failed.empty()) {
      add(walk, dir, name, FileResult::kLeft, failed);
      return;
    }
    add(walk, dir, name, FileResult::kBlockRemoved);
  }
  if (removal.changed_left) {
    add(walk, dir, name, FileResult::kLeft, "the block was changed");
  }
}

}  // namespace

bool remove_startup_blocks(const HostLocation& location, const dos::Directory& host,
                           const ChangeRecord* record, bool dry, RunReport* report) {
  const std::string startup = startup_file_name(startup_file_kinds().front());
  Walk walk{record, dry, startup, report};
  const std::string dir_part = host_dir_part(location);
  walk_startup_files(
      host, dir_part,
      [&](const dos::Directory& dir, const std::string& name, mode_t type,
          const std::string& relative) {
        // Links and special files the installer never tagged.
        if (type != S_IFREG) return false;
        if (!dry) dos::remove_replacements_of(dir, name);
        undo_startup_file(dir, name, relative + name, &walk);
        return true;
      });
  return !walk.left;
}

int remove_change_record(const dos::Directory& product) {
  struct stat st;
  if (dos::stat_entry(product, kChangeRecordName, &st) != 0) return 0;
  if (dos::remove_entry(product, kChangeRecordName) != 0) return -1;
  return dos::sync_directory(product);
}

}  // namespace setupkit
