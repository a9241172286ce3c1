#include "hook/block_writer.h"

#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <utility>

#include "hook/startup_block.h"
#include "platform/system/failure.h"

namespace setupkit {

namespace {

constexpr int kEofMark = 0x1A;

// Writes the block at the stream's position and to storage.
bool commit_block(dos::FILE* file, const HostLocation& location) {
  write_startup_block(file, location);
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

bool append_startup_block(dos::FILE* file, const HostLocation& location) {
  const long long length = dos::filelength(file);
  if (length < 0) return not_placed(file);
  bool eof_mark = false;
  if (length > 0) {
    if (dos::fseek(file, length - 1, SEEK_SET) != 0) return not_placed(file);
    const int last = dos::fgetc(file);
    if (last == EOF) return not_placed(file);
    eof_mark = last == kEofMark;
  }
  // The mark is replaced where it stands; otherwise the block goes to the
  // file's very end, also past what a writer that takes no lock has added
  // since the length was read.
  if (eof_mark ? dos::fseek(file, length - 1, SEEK_SET) != 0
               : dos::fappend(file) != 0) {
    return not_placed(file);
  }
  const long long before = dos::fwritten(file);
  if (commit_block(file, location)) return true;
  put_back(file, dos::fwritten(file) - before, eof_mark);
  return false;
}

bool write_startup_file(dos::FilePtr file, const dos::Directory& dir,
                        const std::string& name,
                        const HostLocation& location) {
  const std::optional<dos::Identity> created = dos::identity_of(file.get());
  const bool written = commit_block(file.get(), location);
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
