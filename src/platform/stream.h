// DOS buffered file streams.
//
// fopen takes the DOS stream modes the installer uses: "rb" (read), "wb"
// (create or empty, write), "wt" (the same in text mode) and "r+t" (read and
// write an existing file in text mode). Text mode turns every line feed
// written into carriage return and line feed; POSIX has none of its own.
// Only regular files are opened, and opening never blocks: a FIFO, socket or
// device counts as a file that cannot be opened. Writing modes never go
// through a link at the last component. New files get 0666 less the umask.
// Each stream carries an error and an end-of-file indication, as stdio's.
// Streams are buffered (64 KiB), but each buffer's worth of a large read,
// or of a large write in binary mode, goes between the caller's memory and
// the file without passing through the buffer: the system calls, bytes,
// positions, indications and the point where a failing write shows are
// those of the same transfer made a byte at a time.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace dos {

class FILE;

// Closing a stream flushes it first; the deleter ignores the result.
struct FileCloser {
  void operator()(FILE* f) const;
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// nullptr when the file cannot be opened in that mode.
FilePtr fopen(const char* dos_path, const char* mode);

// fgetc: the next byte, or EOF (-1) at the end or on an error (see
// feof/ferror). Reads go through the stream's buffer.
int fgetc(FILE* f);
// fread: up to n bytes; fewer at the end or on an error.
std::size_t fread(void* buf, std::size_t n, FILE* f);
// fputc / fwrite: buffered; a failure sets the error indication and shows
// when the buffer is handed to the file. Bytes that could not be written
// are dropped, so the file keeps exactly what was written before; the
// stream then takes no more bytes, and fflush, fsync and fclose report the
// loss, until clearerr.
int fputc(int c, FILE* f);
std::size_t fwrite(const void* buf, std::size_t n, FILE* f);
// Hands the buffer to the file; 0 or EOF.
int fflush(FILE* f);
// fflush, then to storage (fsync); 0 or -1.
int fsync(FILE* f);
// Flushes and closes; 0, or EOF when either failed. The stream is gone.
int fclose(FilePtr f);

int fseek(FILE* f, long long offset, int whence);
long long ftell(FILE* f);
int ferror(FILE* f);
int feof(FILE* f);
void clearerr(FILE* f);

// The length of the open file in bytes, or -1.
long long filelength(FILE* f);
// Sets the length of the open file (after flushing); 0 or -1.
int chsize(FILE* f, long long length);

// Device and inode of what a DOS path names (links followed), to tell when
// two paths are one file.
struct FileIdentity {
  dev_t device;
  ino_t inode;
  bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> file_identity(const char* dos_path);

}  // namespace dos
