// The stream behind the DOS stream calls of stream.h, for the files that
// make it: its buffering (stream.cpp), its transfers between two files and
// to storage (stream_transfer.cpp); stream_open.cpp opens one.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "platform/files/stream.h"

namespace dos {

class FILE {
 public:
  FILE(int fd, bool readable, bool writable, bool text, std::string dos_path,
       std::string host_path)
      : fd_(fd), readable_(readable), writable_(writable), text_(text),
        dos_path_(std::move(dos_path)), host_path_(std::move(host_path)) {}
  FILE(const FILE&) = delete;
  FILE& operator=(const FILE&) = delete;

  int fd() const { return fd_; }
  const std::string& dos_path() const { return dos_path_; }
  const std::string& host_path() const { return host_path_; }

  // Sets the error indication and records the failure, errno its reason.
  void fail();

  int getc();

  // What the buffer holds comes first; once it is empty, each buffer's
  // worth of the request is read straight into `out`, by the read that
  // would have filled the buffer.
  std::size_t read(unsigned char* out, std::size_t n);

  // What fscan does: the buffer's bytes, then reads of kScanRead bytes
  // into the scan's own buffer, until `visit` stops or the reads end.
  // Where `visit` stops in the scan's buffer, the bytes after the ones it
  // used become the stream's read-ahead when they fit in its buffer, else
  // the offset is set back to them.
  void scan(const ScanVisitor& visit);

  // What fcopy does.
  std::size_t copy_to(FILE& out, std::size_t n);

  // What fclone does.
  long long clone_to(FILE& out);

  void start_writeback();

  // Waits for a flush in the background to end; false when one failed
  // since the last call.
  bool finish_flush();

  // Takes `n` bytes for the file; text mode writes each line feed as
  // carriage return and line feed. The count of bytes taken.
  std::size_t write(const unsigned char* in, std::size_t n);

  int putc(unsigned char c);

  // Hands pending bytes to the file; false when bytes were lost, now or
  // by an earlier failed write since clearerr.
  bool flush() { return write_out() && !lost_; }

  // Leaves the file's offset at the stream's position: pending writes are
  // written out, read-ahead is given back.
  bool settle();

  int seek(long long offset, int whence);

  long long tell() const;

  long long written() const { return written_; }

  // Every later write goes to the file's end (O_APPEND), after pending
  // bytes are written out.
  bool append();

  int error() const { return error_ ? 1 : 0; }
  int eof() const { return eof_ ? 1 : 0; }
  void clear();

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;
  // What a scan reads at a time: reads of this size cost the least for a
  // large file, and small files cost one read, as through the buffer.
  static constexpr std::size_t kScanRead = 128 * 1024;
  // Taken by the file since the last flush in the background, before
  // fwriteback starts the next.
  static constexpr off_t kFlushEvery = 16 << 20;

  // Hands the buffer's bytes, up to what a copy of n still takes, to `out`
  // (fcopy's pieces); false when `out` took fewer.
  bool pass_buffer(FILE& out, std::size_t n, std::size_t* done);

  // The kernel's part of fcopy, from both descriptors' offsets; true when
  // the rest is left to the buffer: the kernel refused the call itself (no
  // such call, not between these files), from then on for good.
  bool copy_in_kernel(FILE& out, std::size_t n, std::size_t* done);

  // Flushes the file to storage (fdatasync) on a helper thread while the
  // stream goes on, so that the storage works on the bytes so far, and the
  // fsync at the end waits only for the rest; a failure is kept for the
  // next fsync or fclose to report (the file's writeback error is reported
  // once, to the helper).
  void start_flush(off_t upto);

  // The buffer is made on first use: a stream whose reads and writes all
  // go straight to the file never needs one.
  unsigned char* buffer();

  // One buffer for every scan: there is one scan at a time, and a small
  // file's scan, which needs few of its bytes, makes no allocation.
  static unsigned char* scan_buffer();
  // For a scan: when the file's offset stands in a hole of a sparse file,
  // hands the hole's zeros to `visit` without reading them; true when
  // visit stopped in it, the offset then just after what it used.
  bool pass_hole(const ScanVisitor& visit);

  std::size_t write_text(const unsigned char* in, std::size_t n);

  // What a byte-at-a-time buffered write does, without its copying: each
  // full buffer is handed to the file when the byte after it comes, so each
  // whole buffer's worth but the last goes to the file straight from `in`,
  // by the write that would have written the buffer, and the last, full or
  // not, stays buffered. A failure shows where it did: the count is that of
  // the bytes before the one that handed the failing buffer to the file.
  std::size_t write_binary(const unsigned char* in, std::size_t n);

  // Writes `n` bytes, a short write continued; the count written. On a
  // failure the stream loses the rest and takes no more until clearerr.
  std::size_t write_fully(const unsigned char* data, std::size_t n);

  // Writes the pending bytes. Bytes that cannot be written are dropped, so
  // the file keeps exactly what was written before.
  bool write_out();

  // One read into `out` (after pending writes): the count, or 0 at the end
  // or on an error, with the indication set.
  std::size_t read_some(unsigned char* out, std::size_t room);

  // Refills the read buffer; false at the end or on an error.
  bool fill();

  bool begin_writing();

  int fd_;
  bool readable_;
  bool writable_;
  bool text_;
  std::string dos_path_;   // what the failure record names
  std::string host_path_;
  bool error_ = false;
  bool eof_ = false;
  bool lost_ = false;  // bytes were dropped after a failed write
  long long written_ = 0;  // bytes handed to the file since the open
  bool kernel_refused_ = false;  // fcopy's kernel copy was refused
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t read_pos_ = 0;
  std::size_t read_end_ = 0;
  std::size_t write_len_ = 0;
  off_t writeback_from_ = 0;  // the end of what fwriteback started
  off_t flush_from_ = 0;      // where the last flush in the background began
  std::atomic<bool> flushing_{false};
  std::atomic<bool> flush_failed_{false};
  std::jthread flusher_;  // last member: joined before the others go
};

}  // namespace dos
