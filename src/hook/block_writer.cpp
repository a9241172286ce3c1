#include "hook/block_writer.h"

#include <cstdio>
#include <utility>

#include "hook/startup_block.h"
#include "platform/find.h"

namespace setupkit {

namespace {

constexpr int kEofMark = 0x1A;

// Writes the block at the stream's position, to storage, and closes the
// stream whatever happened.
bool commit_block(dos::FilePtr file, const HostLocation& location) {
  write_startup_block(file.get(), location);
  const bool written =
      dos::ferror(file.get()) == 0 && dos::fsync(file.get()) == 0;
  const bool closed = dos::fclose(std::move(file)) == 0;
  return written && closed;
}

// Gives the file back its former length and, where the block took its
// place, the final end-of-file mark. Opened anew, as the failed stream may
// be closed already.
void put_back(const char* path, long long length, bool eof_mark) {
  dos::FilePtr file = dos::fopen(path, "r+t");
  if (!file) return;
  if (dos::chsize(file.get(), length) == 0 && eof_mark &&
      dos::fseek(file.get(), length - 1, SEEK_SET) == 0) {
    dos::fputc(kEofMark, file.get());
  }
  dos::fsync(file.get());
}

}  // namespace

bool append_startup_block(dos::FilePtr file, const char* path,
                          const HostLocation& location) {
  const long long length = dos::filelength(file.get());
  if (length < 0) return false;
  bool eof_mark = false;
  if (length > 0) {
    if (dos::fseek(file.get(), length - 1, SEEK_SET) != 0) return false;
    const int last = dos::fgetc(file.get());
    if (last == EOF) return false;
    eof_mark = last == kEofMark;
  }
  if (dos::fseek(file.get(), eof_mark ? length - 1 : length, SEEK_SET) != 0) {
    return false;
  }
  if (commit_block(std::move(file), location)) return true;
  put_back(path, length, eof_mark);
  return false;
}

bool write_startup_file(dos::FilePtr file, const char* path,
                        const HostLocation& location) {
  if (commit_block(std::move(file), location)) return true;
  dos::remove(path);
  return false;
}

}  // namespace setupkit
