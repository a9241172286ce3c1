#include "platform/stream.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/directory.h"
#include "platform/failure.h"
#include "platform/os.h"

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

  // Sets the error indication and records the failure, errno its reason.
  void fail() {
    error_ = true;
    record_failure(dos_path_, host_path_, errno);
  }

  int getc() {
    if (read_end_ == read_pos_ && !fill()) return EOF;
    return buffer_[read_pos_++];
  }

  // What the buffer holds comes first; once it is empty, each buffer's
  // worth of the request is read straight into `out`, by the read that
  // would have filled the buffer.
  std::size_t read(unsigned char* out, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
      if (read_end_ == read_pos_) {
        if (n - done >= kBufferSize) {
          const std::size_t got = read_some(out + done, kBufferSize);
          if (got == 0) break;
          done += got;
          continue;
        }
        if (!fill()) break;
      }
      const std::size_t take = std::min(n - done, read_end_ - read_pos_);
      std::memcpy(out + done, buffer_.get() + read_pos_, take);
      read_pos_ += take;
      done += take;
    }
    return done;
  }

  // What fscan does: the buffer's bytes, then reads of kScanRead bytes
  // into the scan's own buffer, until `visit` stops or the reads end.
  // Where `visit` stops in the scan's buffer, the bytes after the ones it
  // used become the stream's read-ahead when they fit in its buffer, else
  // the offset is set back to them.
  void scan(const ScanVisitor& visit) {
    if (read_end_ > read_pos_) {
      const std::size_t n = read_end_ - read_pos_;
      const std::size_t used = visit(buffer_.get() + read_pos_, n);
      if (used != kScanOn) {
        read_pos_ += std::min(used, n);
        return;
      }
      read_pos_ = read_end_;
    }
    unsigned char* chunk = scan_buffer();
    for (;;) {
      const std::size_t n = read_some(chunk, kScanRead);
      if (n == 0) return;
      const std::size_t used = visit(chunk, n);
      if (used == kScanOn) continue;
      const std::size_t left = n - std::min(used, n);
      if (left <= kBufferSize) {
        if (left > 0) std::memcpy(buffer(), chunk + (n - left), left);
        read_pos_ = 0;
        read_end_ = left;
      } else if (os().lseek(fd_, -static_cast<off_t>(left), SEEK_CUR) < 0) {
        fail();
      }
      return;
    }
  }

  // What fcopy does.
  std::size_t copy_to(FILE& out, std::size_t n) {
    if (!readable_) {
      errno = EBADF;
      fail();
      return 0;
    }
    std::size_t done = 0;
    while (done < n && read_end_ > read_pos_) {
      if (!pass_buffer(out, n, &done)) return done;
    }
    if (done < n && !text_ && !out.text_ && !kernel_refused_ && !eof_) {
      if (!out.begin_writing() || !out.write_out()) return done;
      if (!copy_in_kernel(out, n, &done)) return done;
    }
    while (done < n) {
      if (read_end_ == read_pos_ && !fill()) break;
      if (!pass_buffer(out, n, &done)) break;
    }
    return done;
  }

  // What fclone does.
  long long clone_to(FILE& out) {
    struct stat st;
    if (!readable_ || eof_ || text_ || read_end_ != read_pos_ ||
        write_len_ != 0 || !out.writable_ || out.text_ || out.lost_ ||
        out.write_len_ != 0 || os().lseek(fd_, 0, SEEK_CUR) != 0 ||
        os().lseek(out.fd_, 0, SEEK_CUR) != 0 ||
        os().fstat(out.fd_, &st) != 0 || st.st_size != 0) {
      return -1;
    }
    if (os().clone_file(fd_, out.fd_) != 0) {
      // A reflink that failed part way may have taken some of the file.
      if (os().fstat(out.fd_, &st) != 0 ||
          (st.st_size != 0 && os().ftruncate(out.fd_, 0) != 0)) {
        out.fail();
        out.lost_ = true;
      }
      return -1;
    }
    if (os().fstat(out.fd_, &st) != 0 ||
        os().lseek(out.fd_, st.st_size, SEEK_SET) < 0 ||
        os().lseek(fd_, st.st_size, SEEK_SET) < 0) {
      out.fail();
      out.lost_ = true;
      return -1;
    }
    return static_cast<long long>(st.st_size);
  }

  void start_writeback() {
    const off_t end = os().lseek(fd_, 0, SEEK_CUR);
    const off_t whole = end - end % static_cast<off_t>(kBufferSize);
    if (end < 0 || whole <= writeback_from_) return;
    os().start_writeback(fd_, writeback_from_, whole - writeback_from_);
    writeback_from_ = whole;
    if (whole - flush_from_ >= kFlushEvery && !flushing_) start_flush(whole);
  }

  // Waits for a flush in the background to end; false when one failed
  // since the last call.
  bool finish_flush() {
    if (flusher_.joinable()) flusher_.join();
    return !flush_failed_.exchange(false);
  }

  // Takes `n` bytes for the file; text mode writes each line feed as
  // carriage return and line feed. The count of bytes taken.
  std::size_t write(const unsigned char* in, std::size_t n) {
    if (!begin_writing()) return 0;
    return text_ ? write_text(in, n) : write_binary(in, n);
  }

  int putc(unsigned char c) {
    if (!begin_writing()) return EOF;
    if (text_) return write_text(&c, 1) == 1 ? c : EOF;
    if (write_len_ == kBufferSize && !write_out()) return EOF;
    buffer()[write_len_++] = c;
    return c;
  }

  // Hands pending bytes to the file; false when bytes were lost, now or
  // by an earlier failed write since clearerr.
  bool flush() { return write_out() && !lost_; }

  // Leaves the file's offset at the stream's position: pending writes are
  // written out, read-ahead is given back.
  bool settle() {
    if (write_len_ > 0) return write_out();
    const off_t ahead = static_cast<off_t>(read_end_ - read_pos_);
    read_pos_ = read_end_ = 0;
    if (ahead > 0 && os().lseek(fd_, -ahead, SEEK_CUR) < 0) {
      fail();
      return false;
    }
    return true;
  }

  int seek(long long offset, int whence) {
    if (whence == SEEK_CUR) {
      offset -= static_cast<long long>(read_end_ - read_pos_);
    }
    read_pos_ = read_end_ = 0;
    if (!write_out()) return -1;
    if (os().lseek(fd_, static_cast<off_t>(offset), whence) < 0) return -1;
    eof_ = false;
    return 0;
  }

  long long tell() const {
    const off_t pos = os().lseek(fd_, 0, SEEK_CUR);
    if (pos < 0) return -1;
    return static_cast<long long>(pos) + static_cast<long long>(write_len_) -
           static_cast<long long>(read_end_ - read_pos_);
  }

  long long written() const { return written_; }

  // Every later write goes to the file's end (O_APPEND), after pending
  // bytes are written out.
  bool append() {
    if (!settle()) return false;
    const int status = os().fcntl(fd_, F_GETFL, 0);
    return status >= 0 && os().fcntl(fd_, F_SETFL, status | O_APPEND) == 0;
  }

  int error() const { return error_ ? 1 : 0; }
  int eof() const { return eof_ ? 1 : 0; }
  void clear() {
    error_ = false;
    eof_ = false;
    lost_ = false;
  }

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
  bool pass_buffer(FILE& out, std::size_t n, std::size_t* done) {
    const std::size_t take = std::min(n - *done, read_end_ - read_pos_);
    const std::size_t put = out.write(buffer_.get() + read_pos_, take);
    read_pos_ += put;
    *done += put;
    return put == take;
  }

  // The kernel's part of fcopy, from both descriptors' offsets; true when
  // the rest is left to the buffer: the kernel refused the call itself (no
  // such call, not between these files), from then on for good.
  bool copy_in_kernel(FILE& out, std::size_t n, std::size_t* done) {
    while (*done < n) {
      const ssize_t moved = os().copy_range(fd_, out.fd_, n - *done);
      if (moved > 0) {
        *done += static_cast<std::size_t>(moved);
        out.written_ += moved;
        continue;
      }
      if (moved == 0) {
        eof_ = true;
        return false;
      }
      switch (errno) {
        case EINTR:
          continue;
        case ENOSYS:
        case EXDEV:
        case EINVAL:
        case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
        case ENOTSUP:
#endif
        case EBADF:
        case EPERM:
        case ETXTBSY:
        case EOVERFLOW:
          kernel_refused_ = true;
          return true;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
          out.fail();
          out.lost_ = true;
          return false;
        default:
          fail();
          return false;
      }
    }
    return false;
  }

  // Flushes the file to storage (fdatasync) on a helper thread while the
  // stream goes on, so that the storage works on the bytes so far, and the
  // fsync at the end waits only for the rest; a failure is kept for the
  // next fsync or fclose to report (the file's writeback error is reported
  // once, to the helper).
  void start_flush(off_t upto) {
    if (flusher_.joinable()) flusher_.join();
    flush_from_ = upto;
    flushing_ = true;
    flusher_ = start_quiet_thread([this] {
      if (os().fdatasync(fd_) != 0) flush_failed_ = true;
      flushing_ = false;
    });
    if (!flusher_.joinable()) flushing_ = false;
  }

  // The buffer is made on first use: a stream whose reads and writes all
  // go straight to the file never needs one.
  unsigned char* buffer() {
    if (!buffer_) {
      buffer_ = std::make_unique_for_overwrite<unsigned char[]>(kBufferSize);
    }
    return buffer_.get();
  }

  // One buffer for every scan: there is one scan at a time, and a small
  // file's scan, which needs few of its bytes, makes no allocation.
  static unsigned char* scan_buffer() {
    alignas(64) static unsigned char bytes[kScanRead];
    return bytes;
  }

  std::size_t write_text(const unsigned char* in, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const bool newline = in[i] == '\n';
      if (write_len_ + (newline ? 2 : 1) > kBufferSize && !write_out()) {
        return i;
      }
      if (newline) buffer()[write_len_++] = '\r';
      buffer()[write_len_++] = in[i];
    }
    return n;
  }

  // What a byte-at-a-time buffered write does, without its copying: each
  // full buffer is handed to the file when the byte after it comes, so each
  // whole buffer's worth but the last goes to the file straight from `in`,
  // by the write that would have written the buffer, and the last, full or
  // not, stays buffered. A failure shows where it did: the count is that of
  // the bytes before the one that handed the failing buffer to the file.
  std::size_t write_binary(const unsigned char* in, std::size_t n) {
    if (write_len_ + n <= kBufferSize) {
      if (n > 0) std::memcpy(buffer() + write_len_, in, n);
      write_len_ += n;
      return n;
    }
    std::size_t taken = 0;
    if (write_len_ > 0) {
      taken = kBufferSize - write_len_;
      std::memcpy(buffer() + write_len_, in, taken);
      write_len_ = kBufferSize;
      if (!write_out()) return taken;
    }
    while (n - taken > kBufferSize) {
      if (write_fully(in + taken, kBufferSize) != kBufferSize) {
        return taken + kBufferSize;
      }
      taken += kBufferSize;
    }
    std::memcpy(buffer(), in + taken, n - taken);
    write_len_ = n - taken;
    return n;
  }

  // Writes `n` bytes, a short write continued; the count written. On a
  // failure the stream loses the rest and takes no more until clearerr.
  std::size_t write_fully(const unsigned char* data, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
      const ssize_t put = os().write(fd_, data + done, n - done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        if (put == 0) errno = EIO;
        fail();
        lost_ = true;
        break;
      }
      done += static_cast<std::size_t>(put);
      written_ += put;
    }
    return done;
  }

  // Writes the pending bytes. Bytes that cannot be written are dropped, so
  // the file keeps exactly what was written before.
  bool write_out() {
    const std::size_t pending = write_len_;
    write_len_ = 0;
    return pending == 0 || write_fully(buffer_.get(), pending) == pending;
  }

  // One read into `out` (after pending writes): the count, or 0 at the end
  // or on an error, with the indication set.
  std::size_t read_some(unsigned char* out, std::size_t room) {
    if (!readable_) {
      errno = EBADF;
      fail();
      return 0;
    }
    if (eof_) return 0;
    if (!write_out()) return 0;
    ssize_t n;
    do {
      n = os().read(fd_, out, room);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      if (n == 0) {
        eof_ = true;
      } else {
        fail();
      }
      return 0;
    }
    return static_cast<std::size_t>(n);
  }

  // Refills the read buffer; false at the end or on an error.
  bool fill() {
    const std::size_t n = read_some(buffer(), kBufferSize);
    read_pos_ = 0;
    read_end_ = n;
    return n > 0;
  }

  bool begin_writing() {
    if (!writable_) {
      errno = EBADF;
      fail();
      return false;
    }
    if (lost_) return false;
    return read_end_ == read_pos_ || settle();
  }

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

namespace {

struct Mode {
  int flags;
  bool readable;
  bool writable;
  bool text;
  bool empties;
  bool exclusive;  // a new file only: fails when anything bears the name
};

std::optional<Mode> parse_mode(std::string_view mode) {
  if (mode == "rb") return Mode{O_RDONLY, true, false, false, false, false};
  if (mode == "wb") return Mode{O_WRONLY, false, true, false, true, false};
  if (mode == "wt") return Mode{O_WRONLY, false, true, true, true, false};
  if (mode == "wbx") return Mode{O_WRONLY, false, true, false, true, true};
  if (mode == "wtx") return Mode{O_WRONLY, false, true, true, true, true};
  if (mode == "r+t") return Mode{O_RDWR, true, true, true, false, false};
  if (mode == "r+b") return Mode{O_RDWR, true, true, false, false, false};
  return std::nullopt;
}

int close_failed(int fd) {
  const int saved = errno;
  os().close(fd);
  errno = saved;
  return -1;
}

// A new file, nothing of that name there before (not even a link).
int create_new(const Directory& dir, const char* name, const Mode& mode) {
  return os().openat(dir.fd(), name,
                     mode.flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     0666);
}

// The file that `handle` (an O_PATH descriptor) stands for, opened with
// `flags`: through its /proc entry, which opens that very file; without
// /proc, by its name again, kept only when it is still that file.
int reopen(int handle, const struct stat& known, const Directory& dir,
           const char* name, int flags, bool follow) {
  int fd = os().reopen(handle, flags | O_CLOEXEC | O_NOCTTY);
  if (fd >= 0 || errno != ENOENT) return fd;
  fd = os().openat(dir.fd(), name,
                   flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK |
                       (follow ? 0 : O_NOFOLLOW),
                   0);
  if (fd < 0) return -1;
  struct stat st;
  if (os().fstat(fd, &st) != 0) return close_failed(fd);
  if (st.st_dev != known.st_dev || st.st_ino != known.st_ino) {
    errno = EAGAIN;
    return close_failed(fd);
  }
  const int status = os().fcntl(fd, F_GETFL, 0);
  if (status < 0 || os().fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
    return close_failed(fd);
  }
  return fd;
}

// Opens an existing entry, only when it is a regular file: its type is
// read from a descriptor that opens nothing (O_PATH), so no device or FIFO
// is ever opened. A writing mode takes no link, symbolic (ELOOP) or hard
// (EMLINK).
int open_existing(const Directory& dir, const char* name, const Mode& mode,
                  Links links) {
  const bool follow = links == Links::kFollowed && !mode.writable;
  const int handle = os().openat(
      dir.fd(), name, O_PATH | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW), 0);
  if (handle < 0) return -1;
  struct stat st;
  if (os().fstat(handle, &st) != 0) return close_failed(handle);
  if (S_ISLNK(st.st_mode)) {
    errno = ELOOP;
    return close_failed(handle);
  }
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
    return close_failed(handle);
  }
  if (mode.writable && st.st_nlink > 1) {
    errno = EMLINK;
    return close_failed(handle);
  }
  const int fd = reopen(handle, st, dir, name, mode.flags, follow);
  const int saved = errno;
  os().close(handle);
  errno = saved;
  return fd;
}

int open_in(const Directory& dir, const std::string& name, const Mode& mode,
            Links links) {
  if (mode.exclusive) return create_new(dir, name.c_str(), mode);
  int fd = open_existing(dir, name.c_str(), mode, links);
  // A writing mode creates the file when nothing bears its name.
  if (fd < 0 && errno == ENOENT && mode.empties) {
    fd = create_new(dir, name.c_str(), mode);
    if (fd < 0 && errno == EEXIST) errno = EAGAIN;
  }
  if (fd >= 0 && mode.empties && !mode.exclusive &&
      os().ftruncate(fd, 0) != 0) {
    return close_failed(fd);
  }
  return fd;
}

}  // namespace

void FileCloser::operator()(FILE* f) const { fclose(FilePtr(f)); }

FilePtr fopen(const char* dos_path, const char* mode) {
  std::string name;
  const std::optional<Directory> dir = open_parent(dos_path, &name);
  if (!dir) {
    record_failure(dos_path, errno);
    return nullptr;
  }
  return fopen_at(*dir, name, mode, Links::kFollowed);
}

FilePtr fopen_at(const Directory& dir, const std::string& name,
                 const char* mode, Links links) {
  const std::optional<Mode> parsed = parse_mode(mode);
  if (!parsed) {
    errno = EINVAL;
    return nullptr;
  }
  const std::string dos_path = dir.dos_path_of(name);
  const std::string host_path = dir.host_path_of(name);
  const int fd = open_in(dir, name, *parsed, links);
  if (fd < 0) {
    const int error = errno;
    if (error == ENODEV) {
      record_failure_text(dos_path, "is not a regular file, which the installer never opens");
    } else if (error == EMLINK) {
      record_failure_text(dos_path, "has more than one link, and nothing is written through a link");
    } else {
      record_failure(dos_path, host_path, error);
    }
    errno = error;
    return nullptr;
  }
  return FilePtr(new FILE(fd, parsed->readable, parsed->writable, parsed->text,
                          dos_path, host_path));
}

int fileno(FILE* f) { return f->fd(); }

const std::string& name_of(FILE* f) { return f->dos_path(); }

std::optional<Identity> identity_of(FILE* f) {
  struct stat st;
  if (os().fstat(f->fd(), &st) != 0) return std::nullopt;
  return Identity{st.st_dev, st.st_ino};
}

int fgetc(FILE* f) { return f->getc(); }

std::size_t fread(void* buf, std::size_t n, FILE* f) {
  return f->read(static_cast<unsigned char*>(buf), n);
}

int fputc(int c, FILE* f) { return f->putc(static_cast<unsigned char>(c)); }

std::size_t fwrite(const void* buf, std::size_t n, FILE* f) {
  return f->write(static_cast<const unsigned char*>(buf), n);
}

int fsync(FILE* f) {
  if (!f->flush()) return -1;
  const bool flushed_before = f->finish_flush();
  if (os().fsync(f->fd()) == 0 && flushed_before) return 0;
  if (!flushed_before) errno = EIO;
  f->fail();
  return -1;
}

int fclose(FilePtr f) {
  if (!f) return EOF;
  const bool flushed = f->flush();
  const bool flushed_before = f->finish_flush();
  const bool closed = os().close(f->fd()) == 0;
  if (!flushed_before) errno = EIO;
  if (!flushed_before || !closed) f->fail();
  delete f.release();
  return flushed && flushed_before && closed ? 0 : EOF;
}

void fwriteback(FILE* f) { f->start_writeback(); }

int fappend(FILE* f) { return f->append() ? 0 : -1; }

long long fwritten(FILE* f) { return f->written(); }

std::size_t fcopy(FILE* in, FILE* out, std::size_t n) {
  return in->copy_to(*out, n);
}

long long fclone(FILE* in, FILE* out) { return in->clone_to(*out); }

void fscan(FILE* f, const ScanVisitor& visit) { f->scan(visit); }

int fseek(FILE* f, long long offset, int whence) {
  return f->seek(offset, whence);
}

long long ftell(FILE* f) { return f->tell(); }

int ferror(FILE* f) { return f->error(); }

int feof(FILE* f) { return f->eof(); }

void clearerr(FILE* f) { f->clear(); }

int fstat(FILE* f, struct stat* st) { return os().fstat(f->fd(), st); }

int fkeep_owner(FILE* f, const struct stat& like) {
  struct stat now;
  if (os().fstat(f->fd(), &now) != 0) return -1;
  if ((now.st_uid != like.st_uid || now.st_gid != like.st_gid) &&
      os().fchown(f->fd(), like.st_uid, like.st_gid) != 0) {
    return -1;
  }
  return os().fchmod(f->fd(), like.st_mode & 07777);
}

long long filelength(FILE* f) {
  struct stat st;
  if (!f->settle() || os().fstat(f->fd(), &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

int chsize(FILE* f, long long length) {
  if (!f->settle()) return -1;
  return os().ftruncate(f->fd(), static_cast<off_t>(length)) == 0 ? 0 : -1;
}

}  // namespace dos
