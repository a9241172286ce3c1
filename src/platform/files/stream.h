// DOS buffered file streams.
//
// fopen takes the DOS stream modes the installer uses: "rb" (read), "wb"
// (create or empty, write), "wt" (the same in text mode), "r+t" (read and
// write an existing file in text mode) and "r+b" (the same in binary mode). Text mode turns every line feed
// written into carriage return and line feed; POSIX has none of its own.
// Only regular files are opened, their type known before the open: a FIFO,
// socket or device counts as a file that cannot be opened, and is never
// opened. No mode goes through a symbolic link; writing modes take no file
// with more than one hard link either. New
// files get 0666 less the umask.
// Each stream carries an error and an end-of-file indication, as stdio's.
// Streams are buffered (64 KiB), but each buffer's worth of a large read,
// or of a large write in binary mode, goes between the caller's memory and
// the file without passing through the buffer: the system calls, bytes,
// positions, indications and the point where a failing write shows are
// those of the same transfer made a byte at a time.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/files/directory.h"

namespace dos {

class FILE;

// Closing a stream flushes it first; the deleter ignores the result.
struct FileCloser {
  void operator()(FILE* f) const;
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// nullptr when the file cannot be opened in that mode. The directory that
// holds it is reached from the drive's root, never through a link (see
// directory.h), and a link in the last name is not opened either (ELOOP).
FilePtr fopen(const char* dos_path, const char* mode);

// No DOS service: opens entry `name` of the held directory `dir`. Only a
// regular file is opened; its type is known before the open (anything
// else fails: EISDIR, or ENODEV for a special file), never through a link
// (ELOOP); a writing mode refuses a file with more than one hard link
// (EMLINK). Where there is no /proc, the name is opened again without
// following a link, blocking or taking a terminal, and checked before any
// read. "wbx" and "wtx" create a new file only, failing (EEXIST) when
// anything bears the name.
FilePtr fopen_at(const Directory& dir, const std::string& name,
                 const char* mode);

// The stream's descriptor, for a lock (directory.h).
int fileno(FILE* f);
// The DOS path of the stream's file, for the diagnostic line.
const std::string& name_of(FILE* f);
// The path of this system that the stream's file was opened by.
const std::string& host_name_of(FILE* f);
// What the open file is.
std::optional<Identity> identity_of(FILE* f);

// fgetc: the next byte, or EOF (-1) at the end or on an error (see
// feof/ferror). Reads go through the stream's buffer.
int fgetc(FILE* f);
// fread: up to n bytes; fewer at the end or on an error.
std::size_t fread(void* buf, std::size_t n, FILE* f);
// fputc / fwrite: buffered; a failure sets the error indication and shows
// when the buffer is handed to the file. Bytes that could not be written
// are dropped, so the file keeps exactly what was written before; the
// stream then takes no more bytes, and fsync and fclose report the loss,
// until clearerr.
int fputc(int c, FILE* f);
std::size_t fwrite(const void* buf, std::size_t n, FILE* f);
// Hands the buffer to the file, then to storage (fsync), after any flush that fwriteback started
// has ended; 0, or -1 when any of them failed.
int fsync(FILE* f);
// No DOS service: starts writing to storage the whole 64 KiB pieces already
// handed to the file since the last call, waiting for none of it
// (sync_file_range), and every 16 MiB has the storage flush what it holds
// so far, on a helper thread while the caller goes on (fdatasync), so that
// a later fsync has less left to wait for. The buffer is not flushed, so a
// failing write still shows where it would; nothing the stream reports
// changes, and a byte that fails to reach storage is reported by the next
// fsync or fclose.
void fwriteback(FILE* f);
// No DOS service: moves up to n bytes on from `in`'s position to `out`'s,
// as fread of them then fwrite would: the count written, fewer than n only
// at the source's end or on a failure, with the same indications set, and
// after a failure the destination keeps exactly the bytes before it. Between
// two binary streams the kernel moves the bytes (copy_file_range) where it
// can; elsewhere, or once it refuses, they pass through the source's buffer.
// A failure of the kernel's copy counts as the destination's when it is a
// lack of room (ENOSPC, EDQUOT, EFBIG), else as the source's.
std::size_t fcopy(FILE* in, FILE* out, std::size_t n);
// No DOS service: when `out` is an empty binary stream and both stand at
// their start with nothing buffered, makes `out` share the whole of `in`'s
// storage (a reflink), both positions then just after what it took: the
// count. -1 where no reflink can be made, `out` left empty (a destination
// that cannot be emptied again has its error indication set).
long long fclone(FILE* in, FILE* out);
// Flushes and closes; 0, or EOF when either failed, or when a flush that
// fwriteback started failed unreported. The stream is gone.
int fclose(FilePtr f);

// No DOS service: reads on from the stream's position, as fgetc would, but
// hands the bytes to `visit` where they lie instead of copying them out:
// what the buffer holds, then each read of the file (128 KiB at a time, into
// a buffer that every scan shares: one scan at a time). visit(data, n),
// n >= 1, returns kScanOn to be given the next bytes, or how many of the n
// it used (0 to n) to stop with the position just after them. fscan returns
// when visit stops, at the end of the file or on a read error, with the
// indications set as by a read. The holes of a sparse file (SEEK_DATA) are
// handed over as the zeros they hold without being read.
inline constexpr std::size_t kScanOn = static_cast<std::size_t>(-1);
using ScanVisitor =
    std::function<std::size_t(const unsigned char* data, std::size_t n)>;
void fscan(FILE* f, const ScanVisitor& visit);

// No DOS service: from now on each write of the stream goes to the file's
// end, wherever other writers have left it (O_APPEND), so that a writer
// that takes no lock loses nothing; 0 or -1.
int fappend(FILE* f);
// No DOS service: the bytes the stream has handed to its file since it was
// opened.
long long fwritten(FILE* f);

int fseek(FILE* f, long long offset, int whence);
long long ftell(FILE* f);
int ferror(FILE* f);
int feof(FILE* f);
void clearerr(FILE* f);

// No DOS service: the stat of the open file; 0 or -1.
int fstat(FILE* f, struct stat* st);
// No DOS service: gives the open file the permission bits, owner and group
// of `like`, the file it is made to replace; 0, or -1 when any of them
// cannot be had (the owner and group are set only where they differ).
int fkeep_owner(FILE* f, const struct stat& like);

// The length of the open file in bytes, or -1.
long long filelength(FILE* f);
// Sets the length of the open file (after flushing); 0 or -1.
int chsize(FILE* f, long long length);

}  // namespace dos
