// Runs a program on pipes, without a terminal.
#include "harness/child_process.h"
#include "harness/pty_run.h"

namespace harness {

using namespace detail;

// Runs a program with its three standard streams on pipes, feeding the input and collecting both
// outputs in one poll loop so that neither side can block the other for good. It then waits for
// the exit under the same deadline; when that passes, the child's group is killed and the status
// is -1. A separate helper turns DOS colour numbers into palette numbers.
PipedResult run_piped(const RunOptions& options, std::string_view input, int timeout_ms) {
  ExecImage image(options);
  Pipe in = make_pipe(), out = make_pipe(), err = make_pipe(), report = make_pipe();
  SigpipeBlock sigpipe_block;
  pid_t pid = ::fork();
  if (pid < 0) throw os_error("fork", errno);
  if (pid == 0) {
    ::setsid();
    ::dup2(in.read_end.get(), STDIN_FILENO);
    ::dup2(out.write_end.get(), STDOUT_FILENO);
    ::dup2(err.write_end.get(), STDERR_FILENO);
    // The pipe ends close on exec and only the three copies stay open; exec also lifts the SIGPIPE
    // block inherited here.
    image.exec(report.write_end.get());
  }
  // Copies kept here would hold back the end of file that await_exec and the read loop wait for.
  in.read_end.reset();
  out.write_end.reset();
  err.write_end.reset();
  report.write_end.reset();
  await_exec(pid, std::move(report.read_end), image);

  PipedResult result{-1, "", ""};
  Deadline deadline(timeout_ms);
  size_t written = 0;
  if (input.empty()) in.write_end.reset();
  for (Fd* fd : {&in.write_end, &out.read_end, &err.read_end})
    if (fd->open()) set_nonblocking(fd->get());
  while ((out.read_end.open() || err.read_end.open()) && !deadline.passed()) {
    // A closed Fd gives -1, which poll skips with revents 0.
    pollfd fds[3] = {{in.write_end.get(), POLLOUT, 0}, {out.read_end.get(), POLLIN, 0}, {err.read_end.get(), POLLIN, 0}};
    if (::poll(fds, 3, deadline.remaining_ms()) <= 0) continue;
    if (fds[0].revents != 0) {
      ssize_t n = ::write(in.write_end.get(), input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      // Closing tells the child that its input has ended; a write error such as EPIPE just stops
      // the feeding.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) in.write_end.reset();
    }
    std::pair<Fd*, std::string*> readers[2] = {{&out.read_end, &result.out}, {&err.read_end, &result.err}};
    for (int i = 0; i < 2; ++i) {
      if (fds[i + 1].revents == 0) continue;
      char buffer[16384];
      ssize_t n = ::read(readers[i].first->get(), buffer, sizeof buffer);
      if (n > 0) {
        readers[i].second->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        readers[i].first->reset();
      }
    }
  }
  in.write_end.reset();
  for (;;) {
    // Looked at before the deadline, so a child that has already ended keeps its own status.
    if (reap_if_ended(pid, false, result.status)) return result;
    if (deadline.passed()) {
      kill_and_reap(pid);
      result.status = -1;
      return result;
    }
    ::poll(nullptr, 0, std::min(deadline.remaining_ms(), kPollSliceMs));
  }
}

int dos_colour_to_palette(int dos_colour) {
  if (dos_colour < 0 || dos_colour > 15) {
    report_trouble("DOS colour " + std::to_string(dos_colour) + " outside 0..15");
    return -1;
  }
  int low = dos_colour & 7;
  // Swaps bits 0 and 2: 14 has low 6, binary 110, which becomes 011, or 3, and the bright 8 makes
  // it 11.
  int swapped = ((low & 1) << 2) | (low & 2) | ((low & 4) >> 2);
  return swapped + (dos_colour >= 8 ? 8 : 0);
}

}  // namespace harness
