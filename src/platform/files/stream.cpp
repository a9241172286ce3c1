// Buffered reading and writing of a stream, and the stream calls that go
// through the buffer.
#include "platform/files/stream.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files/stream_file.h"
#include "platform/system/failure.h"
#include "platform/system/os.h"

namespace dos {

// errno must still hold the reason when this is called, which is why callers without a failed
// system call set EBADF or EIO first.
void FILE::fail() {
  error_ = true;
  record_failure(dos_path_, host_path_, errno);
}

int FILE::getc() {
  if (read_end_ == read_pos_ && !fill()) return EOF;
  return buffer_[read_pos_++];
}

std::size_t FILE::read(unsigned char* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    if (read_end_ == read_pos_) {
      // With the buffer empty and at least a buffer's worth wanted, the read skips the buffer. If
      // reads come back full, a request for 150000 bytes takes two of 65536 straight into `out`
      // and the last 18928 through fill().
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

void FILE::scan(const ScanVisitor& visit) {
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
  // A hole is looked for at the start and after a read of zeros only.
  bool zeros = true;
  for (;;) {
    if (zeros && pass_hole(visit)) return;
    const std::size_t n = read_some(chunk, kScanRead);
    if (n == 0) return;
    // True when the first byte is zero and each byte equals the next one, that is, when the whole
    // chunk is zeros.
    zeros = chunk[0] == 0 && std::memcmp(chunk, chunk + 1, n - 1) == 0;
    const std::size_t used = visit(chunk, n);
    if (used == kScanOn) continue;
    // After a full read of 131072 bytes, a visitor that used 100000 leaves 31072, which fit the
    // stream's buffer and are copied there, as the next scan reuses the chunk. One that used 10
    // leaves 131062, too many, so the offset goes back instead.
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

bool FILE::pass_hole(const ScanVisitor& visit) {
  static const unsigned char kZeros[kScanRead] = {};
  if (eof_) return false;
  const off_t at = os().lseek(fd_, 0, SEEK_CUR);
  if (at < 0) return false;
  off_t data = os().lseek(fd_, at, SEEK_DATA);
  if (data < 0) {
    // ENXIO: no data after `at`, a hole to the end; anything else: the file
    // system tells no holes, and the bytes are read.
    struct stat st;
    if (errno != ENXIO || os().fstat(fd_, &st) != 0) return false;
    data = st.st_size;
  }
  off_t passed = 0;
  // The zeros are handed over in pieces of at most kScanRead: a hole of 300000 bytes comes as
  // 131072, 131072 and 37856.
  while (at + passed < data) {
    const auto n = static_cast<std::size_t>(
        std::min<off_t>(static_cast<off_t>(kScanRead), data - at - passed));
    const std::size_t used = visit(kZeros, n);
    if (used != kScanOn) {
      if (os().lseek(fd_, at + passed + static_cast<off_t>(std::min(used, n)), SEEK_SET) < 0) {
        fail();
      }
      return true;
    }
    passed += static_cast<off_t>(n);
  }
  // Needed for a hole that runs to the end: the failed SEEK_DATA left the offset where it was, and
  // the next read must start at the end to find it.
  if (data != at && os().lseek(fd_, data, SEEK_SET) < 0) fail();
  return false;
}

std::size_t FILE::write(const unsigned char* in, std::size_t n) {
  if (!begin_writing()) return 0;
  return text_ ? write_text(in, n) : write_binary(in, n);
}

int FILE::putc(unsigned char c) {
  if (!begin_writing()) return EOF;
  if (text_) return write_text(&c, 1) == 1 ? c : EOF;
  // A full buffer waits for the byte after it, so a failing write shows at that byte, which is
  // then not taken.
  if (write_len_ == kBufferSize && !write_out()) return EOF;
  buffer()[write_len_++] = c;
  return c;
}

bool FILE::settle() {
  // Pending writes and read-ahead don't occur together: begin_writing gives read-ahead back before
  // taking bytes, and read_some writes pending bytes out before reading. Handling one of them is
  // therefore enough.
  if (write_len_ > 0) return write_out();
  const off_t ahead = static_cast<off_t>(read_end_ - read_pos_);
  read_pos_ = read_end_ = 0;
  if (ahead > 0 && os().lseek(fd_, -ahead, SEEK_CUR) < 0) {
    fail();
    return false;
  }
  return true;
}

int FILE::seek(long long offset, int whence) {
  // The file's offset is past the stream's position by the read-ahead. With 65536 bytes read and
  // 100 consumed, a seek of +10 becomes 10 - 65436, which lands on 110.
  if (whence == SEEK_CUR) {
    offset -= static_cast<long long>(read_end_ - read_pos_);
  }
  read_pos_ = read_end_ = 0;
  if (!write_out()) return -1;
  if (os().lseek(fd_, static_cast<off_t>(offset), whence) < 0) return -1;
  eof_ = false;
  return 0;
}

long long FILE::tell() const {
  const off_t pos = os().lseek(fd_, 0, SEEK_CUR);
  if (pos < 0) return -1;
  return static_cast<long long>(pos) + static_cast<long long>(write_len_) -
         static_cast<long long>(read_end_ - read_pos_);
}

bool FILE::append() {
  // Pending bytes go out before O_APPEND is set, or they would land at the file's end instead of
  // the position they were written for.
  if (!settle()) return false;
  const int status = os().fcntl(fd_, F_GETFL, 0);
  return status >= 0 && os().fcntl(fd_, F_SETFL, status | O_APPEND) == 0;
}

void FILE::clear() {
  error_ = false;
  eof_ = false;
  lost_ = false;
}

unsigned char* FILE::buffer() {
  if (!buffer_) {
    buffer_ = std::make_unique_for_overwrite<unsigned char[]>(kBufferSize);
  }
  return buffer_.get();
}

unsigned char* FILE::scan_buffer() {
  alignas(64) static unsigned char bytes[kScanRead];
  return bytes;
}

std::size_t FILE::write_text(const unsigned char* in, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const bool newline = in[i] == '\n';
    // A line feed needs room for two bytes, so with 65535 buffered the buffer goes out first and
    // the pair stays together. The count returned is of input bytes, without the added carriage
    // returns.
    if (write_len_ + (newline ? 2 : 1) > kBufferSize && !write_out()) {
      return i;
    }
    if (newline) buffer()[write_len_++] = '\r';
    buffer()[write_len_++] = in[i];
  }
  return n;
}

std::size_t FILE::write_binary(const unsigned char* in, std::size_t n) {
  if (write_len_ + n <= kBufferSize) {
    if (n > 0) std::memcpy(buffer() + write_len_, in, n);
    write_len_ += n;
    return n;
  }
  // With 10000 bytes buffered and n = 200000, 55536 top up the buffer, two blocks of 65536 go
  // straight from `in`, and the last 13392 stay buffered.
  std::size_t taken = 0;
  if (write_len_ > 0) {
    taken = kBufferSize - write_len_;
    std::memcpy(buffer() + write_len_, in, taken);
    write_len_ = kBufferSize;
    if (!write_out()) return taken;
  }
  // The comparison is strict so that a last block of exactly kBufferSize stays pending, as it
  // would with putc.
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

std::size_t FILE::write_fully(const unsigned char* data, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t put = os().write(fd_, data + done, n - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A write that takes nothing sets no errno, and retrying it could loop forever, so it counts
      // as an I/O error.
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

bool FILE::write_out() {
  const std::size_t pending = write_len_;
  // Emptied before the write, so that bytes that fail are not sent again by a later flush.
  write_len_ = 0;
  return pending == 0 || write_fully(buffer_.get(), pending) == pending;
}

std::size_t FILE::read_some(unsigned char* out, std::size_t room) {
  if (!readable_) {
    errno = EBADF;
    fail();
    return 0;
  }
  // The end is remembered: later reads return 0 without asking the file, even if it has grown,
  // until seek or clear resets it.
  if (eof_) return 0;
  // Reads and writes share one buffer, so pending bytes must leave it before fill() reads over
  // them.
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

bool FILE::fill() {
  const std::size_t n = read_some(buffer(), kBufferSize);
  read_pos_ = 0;
  read_end_ = n;
  return n > 0;
}

bool FILE::begin_writing() {
  if (!writable_) {
    errno = EBADF;
    fail();
    return false;
  }
  // Refused without a new record, since the write that lost the bytes has already recorded its
  // failure.
  if (lost_) return false;
  return read_end_ == read_pos_ || settle();
}

void FileCloser::operator()(FILE* f) const { fclose(FilePtr(f)); }

int fileno(FILE* f) { return f->fd(); }

const std::string& name_of(FILE* f) { return f->dos_path(); }

const std::string& host_name_of(FILE* f) { return f->host_path(); }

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
  // Collected before the system's fsync, which may succeed although the background flush failed,
  // its error having been reported to the helper.
  const bool flushed_before = f->finish_flush();
  if (os().fsync(f->fd()) == 0 && flushed_before) return 0;
  if (!flushed_before) errno = EIO;
  f->fail();
  return -1;
}

int fclose(FilePtr f) {
  if (!f) return EOF;
  // Each step runs whatever the one before it gave, so the descriptor is closed and the stream
  // deleted even after a failed flush. release() keeps the deleter from calling fclose again.
  const bool flushed = f->flush();
  const bool flushed_before = f->finish_flush();
  const bool closed = os().close(f->fd()) == 0;
  if (!flushed_before) errno = EIO;
  if (!flushed_before || !closed) f->fail();
  delete f.release();
  return flushed && flushed_before && closed ? 0 : EOF;
}

int fappend(FILE* f) { return f->append() ? 0 : -1; }

long long fwritten(FILE* f) { return f->written(); }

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
  // Owner before mode, because a change of owner can clear the set-user-ID and set-group-ID bits
  // that fchmod then restores.
  if ((now.st_uid != like.st_uid || now.st_gid != like.st_gid) &&
      os().fchown(f->fd(), like.st_uid, like.st_gid) != 0) {
    return -1;
  }
  return os().fchmod(f->fd(), like.st_mode & 07777);
}

long long filelength(FILE* f) {
  struct stat st;
  // Settling first makes the size include bytes still in the buffer.
  if (!f->settle() || os().fstat(f->fd(), &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

int chsize(FILE* f, long long length) {
  // Pending bytes must reach the file before the cut; written later, they could lengthen it again.
  if (!f->settle()) return -1;
  return os().ftruncate(f->fd(), static_cast<off_t>(length)) == 0 ? 0 : -1;
}

}  // namespace dos
