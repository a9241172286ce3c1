// Moving bytes between two streams in the kernel (copy_file_range), sharing
// a file's storage (a reflink), and writing to storage in the background.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/files/kernel_copy_refused.h"
#include "platform/files/stream.h"
#include "platform/files/stream_file.h"
#include "platform/system/os.h"

namespace dos {

// Takes up to n bytes in three stages: what is already buffered, then the kernel's copy, then the
// buffer again for whatever the kernel would not take. Returns the bytes `out` accepted, fewer
// than n at the end or on an error.
std::size_t FILE::copy_to(FILE& out, std::size_t n) {
  if (!readable_) {
    errno = EBADF;
    fail();
    return 0;
  }
  std::size_t done = 0;
  // These bytes come before the descriptor's position, where the kernel would start, so they must
  // go first.
  while (done < n && read_end_ > read_pos_) {
    if (!pass_buffer(out, n, &done)) return done;
  }
  if (done < n && !text_ && !out.text_ && !kernel_refused_ && !eof_) {
    // The bytes `out` still holds have to reach its file before the kernel adds any behind them.
    if (!out.begin_writing() || !out.write_out()) return done;
    if (!copy_in_kernel(out, n, &done)) return done;
  }
  while (done < n) {
    if (read_end_ == read_pos_ && !fill()) break;
    if (!pass_buffer(out, n, &done)) break;
  }
  return done;
}

// Returns the size shared, 0 for an empty file, or -1. Both streams must be unused and `out`
// empty, as a clone replaces whole files.
long long FILE::clone_to(FILE& out) {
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
  // A clone moves neither position, so both are set to the end, as after a copy.
  if (os().fstat(out.fd_, &st) != 0 ||
      os().lseek(out.fd_, st.st_size, SEEK_SET) < 0 ||
      os().lseek(fd_, st.st_size, SEEK_SET) < 0) {
    out.fail();
    out.lost_ = true;
    return -1;
  }
  return static_cast<long long>(st.st_size);
}

void FILE::start_writeback() {
  const off_t end = os().lseek(fd_, 0, SEEK_CUR);
  // Rounded down to whole buffers: with 64 KiB ones, 200000 gives 196608.
  const off_t whole = end - end % static_cast<off_t>(kBufferSize);
  if (end < 0 || whole <= writeback_from_) return;
  os().start_writeback(fd_, writeback_from_, whole - writeback_from_);
  writeback_from_ = whole;
  // While a flush runs, flush_from_ stays put, so a later call starts the next.
  if (whole - flush_from_ >= kFlushEvery && !flushing_) start_flush(whole);
}

// Waits for the flush, then reports its failure once, clearing it.
bool FILE::finish_flush() {
  if (flusher_.joinable()) flusher_.join();
  return !flush_failed_.exchange(false);
}

bool FILE::pass_buffer(FILE& out, std::size_t n, std::size_t* done) {
  const std::size_t take = std::min(n - *done, read_end_ - read_pos_);
  const std::size_t put = out.write(buffer_.get() + read_pos_, take);
  // Moves only past what `out` took, so the rest stays readable.
  read_pos_ += put;
  *done += put;
  return put == take;
}

// True only when the kernel refuses and the buffer must carry on; false when the copy is complete,
// ended or failed.
bool FILE::copy_in_kernel(FILE& out, std::size_t n, std::size_t* done) {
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
    if (errno == EINTR) continue;
    if (kernel_copy_refused(errno)) {
      kernel_refused_ = true;
      return true;
    }
    // Lack of space, quota or size is the output's failure; others are charged to the input.
    switch (errno) {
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

void FILE::start_flush(off_t upto) {
  // A finished thread stays joinable until joined.
  if (flusher_.joinable()) flusher_.join();
  flush_from_ = upto;
  // Set before the thread starts, or it could overwrite the thread's own reset.
  flushing_ = true;
  flusher_ = start_quiet_thread([this] {
    if (os().fdatasync(fd_) != 0) flush_failed_ = true;
    flushing_ = false;
  });
  if (!flusher_.joinable()) flushing_ = false;
}

void fwriteback(FILE* f) { f->start_writeback(); }

std::size_t fcopy(FILE* in, FILE* out, std::size_t n) {
  return in->copy_to(*out, n);
}

long long fclone(FILE* in, FILE* out) { return in->clone_to(*out); }

}  // namespace dos
