#include "hook/block_writer.h"

#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <utility>

#include "hook/startup_block.h"
#include "platform/files/replacement.h"
#include "platform/system/failure.h"

namespace setupkit {

namespace {

constexpr int kEofMark = 0x1A;

// Writes the block at the stream's position and to storage.
bool commit_block(dos::FILE* file, const StartupBlock& block) {
  write_startup_block(file, block);
  return dos::ferror(file) == 0 && dos::fsync(file) == 0;
}

// Gives the file back its former bytes: cuts the `written` bytes that this
// run handed to it from `start` on and, where the block took the place of
// the final end-of-file mark, puts the mark back; only when the file still
// ends where those bytes end, so that bytes someone else added after them
// are never cut.
void put_back(dos::FILE* file, long long written, bool eof_mark) {
  dos::clearerr(file);
  const long long end = dos::ftell(file);
  if (written <= 0 || end < written || dos::filelength(file) != end) return;
  const long long start = end - written;
  if (dos::chsize(file, start) == 0 && eof_mark &&
      dos::fseek(file, start, SEEK_SET) == 0) {
    dos::fputc(kEofMark, file);
  }
  dos::fsync(file);
}

// How much one copy between the old and the new file moves at most.
constexpr std::size_t kCopyStep = std::size_t{1} << 22;

// Copies from `from`'s position to its end, wherever that is now.
bool copy_to_end(dos::FILE* from, dos::FILE* to) {
  dos::clearerr(from);
  for (;;) {
    const std::size_t put = dos::fcopy(from, to, kCopyStep);
    if (dos::ferror(from) != 0 || dos::ferror(to) != 0) return false;
    if (put < kCopyStep) return true;
  }
}

// The new file: the old one's bytes before `at`, the block, the rest; then
// what a writer without a lock added to the old file until it stands
// still. True when all of it is on storage.
bool fill_new_file(dos::FILE* file, dos::FILE* out, long long at,
                   const std::string& block, const struct stat& old, bool final_mark) {
  if (dos::fseek(file, 0, SEEK_SET) != 0 ||
      dos::fcopy(file, out, static_cast<std::size_t>(at)) != static_cast<std::size_t>(at) ||
      dos::fwrite(block.data(), block.size(), out) != block.size() ||
      !copy_to_end(file, out) || dos::fkeep_owner(out, old) != 0 || dos::fsync(out) != 0) {
    return false;
  }
  for (;;) {
    const long long length = dos::filelength(file);
    if (length < 0) return false;
    if (length <= dos::ftell(file)) {
      // The mark that ended the file still does: the block takes its place.
      // The new file is no one else's yet, so cutting it loses nothing; a
      // byte appended to the old file from now on is carried over after it.
      if (!final_mark || length != at + 1) return true;
      return dos::chsize(out, at + static_cast<long long>(block.size())) == 0 &&
             dos::fsync(out) == 0;
    }
    if (!copy_to_end(file, out) || dos::fsync(out) != 0) return false;
  }
}

// The name given back the old file's bytes, all of them (what writers
// without a lock added to it included), by another new file renamed over
// the one that holds the block. The failure that made it necessary stays
// the one that the diagnostic line tells.
void put_old_file_back(const dos::Directory& dir, const std::string& name, dos::FILE* file,
                       const struct stat& old) {
  const dos::Failure* failed = dos::last_failure();
  const std::optional<dos::Failure> cause =
      failed ? std::optional<dos::Failure>(*failed) : std::nullopt;
  std::string made;
  if (dos::FilePtr out = dos::create_replacement(dir, name, &made)) {
    dos::clearerr(file);
    const bool filled = dos::fseek(file, 0, SEEK_SET) == 0 && copy_to_end(file, out.get()) &&
                        dos::fkeep_owner(out.get(), old) == 0 && dos::fsync(out.get()) == 0;
    if (dos::fclose(std::move(out)) != 0 || !filled ||
        dos::put_in_place(dir, made, name) != 0) {
      struct stat st;
      if (dos::stat_entry(dir, made, &st) == 0) dos::remove_entry(dir, made);
    }
  }
  if (!cause) return;
  if (cause->what.empty()) {
    dos::record_failure(cause->dos_path, cause->host_path, cause->error);
  } else {
    dos::record_failure_text(cause->dos_path, cause->host_path, cause->what);
  }
}

// The block's place in the file could not be found: false, and, when the
// stream recorded no failure of its own (the file shrank under the run, say),
// the reason for the diagnostic line.
bool not_placed(dos::FILE* file) {
  if (dos::ferror(file) == 0) {
    dos::record_failure_text(dos::name_of(file), dos::host_name_of(file),
                             "changed in length while the installer worked on it");
  }
  return false;
}

}  // namespace

bool insert_startup_block(const dos::Directory& dir, const std::string& name,
                          dos::FilePtr file, long long at,
                          const StartupBlock& block, bool final_mark) {
  struct stat old;
  if (dos::fstat(file.get(), &old) != 0) return false;
  dos::remove_replacements_of(dir, name);
  std::string made;
  dos::FilePtr out = dos::create_replacement(dir, name, &made);
  if (!out) return false;
  const bool filled =
      fill_new_file(file.get(), out.get(), at, block.file_bytes(), old, final_mark);
  if (dos::fclose(std::move(out)) != 0 || !filled || dos::rename_entry(dir, made, name) != 0) {
    dos::remove_entry(dir, made);
    // The line that says what failed names the startup file.
    dos::retell_failure(dir.dos_path_of(made), dir.dos_path_of(name), dir.host_path_of(name));
    return false;
  }
  // Bytes appended to the old file while the name changed hands follow
  // those of writers that already found the new one, under its lock.
  bool kept = false;
  if (dos::FilePtr now = dos::fopen_at(dir, name, "r+b")) {
    dos::lock_exclusively(dos::fileno(now.get()));
    const bool late = dos::fappend(now.get()) == 0 && copy_to_end(file.get(), now.get());
    const bool synced = dos::fsync(now.get()) == 0 && dos::sync_directory(dir) == 0;
    kept = dos::fclose(std::move(now)) == 0 && late && synced;
  }
  if (!kept) put_old_file_back(dir, name, file.get(), old);
  // Nothing of this run went through the old stream: its close decides nothing.
  dos::fclose(std::move(file));
  return kept;
}

bool append_startup_block(dos::FilePtr file, const dos::Directory& dir,
                          const std::string& name, const StartupBlock& block) {
  const long long length = dos::filelength(file.get());
  if (length < 0) return not_placed(file.get());
  bool eof_mark = false;
  if (length > 0) {
    if (dos::fseek(file.get(), length - 1, SEEK_SET) != 0) return not_placed(file.get());
    const int last = dos::fgetc(file.get());
    if (last == EOF) return not_placed(file.get());
    eof_mark = last == kEofMark;
  }
  // The mark is replaced where it stands; otherwise the block goes to the
  // file's very end, also past what a writer that takes no lock has added
  // since the length was read.
  if (eof_mark ? dos::fseek(file.get(), length - 1, SEEK_SET) != 0
               : dos::fappend(file.get()) != 0) {
    return not_placed(file.get());
  }
  const long long before = dos::fwritten(file.get());
  if (!commit_block(file.get(), block)) {
    put_back(file.get(), dos::fwritten(file.get()) - before, eof_mark);
    return false;
  }
  const long long written = dos::fwritten(file.get()) - before;
  const long long end = dos::ftell(file.get());
  if (dos::fclose(std::move(file)) == 0) return true;
  // A close that fails may have lost what was written: the file is put
  // back through its name.
  dos::FilePtr again = dos::fopen_at(dir, name, "r+b");
  if (again && dos::fseek(again.get(), end, SEEK_SET) == 0) {
    put_back(again.get(), written, eof_mark);
  }
  return false;
}

bool write_startup_file(dos::FilePtr file, const dos::Directory& dir,
                        const std::string& name,
                        const StartupBlock& block) {
  const std::optional<dos::Identity> created = dos::identity_of(file.get());
  const bool written = commit_block(file.get(), block);
  const bool closed = dos::fclose(std::move(file)) == 0;
  if (written && closed) return true;
  struct stat st;
  if (created && dos::stat_entry(dir, name, &st) == 0 &&
      dos::Identity{st.st_dev, st.st_ino} == *created) {
    dos::remove_entry(dir, name);
  }
  return false;
}

}  // namespace setupkit
