// The state of a run on a pseudo-terminal: the child, the master side, and
// the libvterm screen that its output is fed to. For pty_run.cpp and
// pty_screen.cpp only.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "harness/child_process.h"
#include "harness/pty_run.h"

namespace harness::detail {

inline constexpr int kTypeTimeoutMs = 5000;
inline constexpr int kMaxScreenSide = 1000;

// What `stty sane` gives, at 38400 baud.
inline termios sane_termios() {
  termios t{};
  t.c_iflag = BRKINT | ICRNL | IXON | IMAXBEL | IUTF8;
  t.c_oflag = OPOST | ONLCR;
  t.c_cflag = CS8 | CREAD | HUPCL;
  t.c_lflag = ISIG | ICANON | IEXTEN | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE;
  t.c_cc[VINTR] = 0x03;
  t.c_cc[VQUIT] = 0x1c;
  t.c_cc[VERASE] = 0x7f;
  t.c_cc[VKILL] = 0x15;
  t.c_cc[VEOF] = 0x04;
  t.c_cc[VTIME] = 0;
  t.c_cc[VMIN] = 1;
  t.c_cc[VSTART] = 0x11;
  t.c_cc[VSTOP] = 0x13;
  t.c_cc[VSUSP] = 0x1a;
  t.c_cc[VREPRINT] = 0x12;
  t.c_cc[VDISCARD] = 0x0f;
  t.c_cc[VWERASE] = 0x17;
  t.c_cc[VLNEXT] = 0x16;
  cfsetispeed(&t, B38400);
  cfsetospeed(&t, B38400);
  return t;
}

inline void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

inline PtyRun::termios_view view_of(const termios& t) {
  PtyRun::termios_view view{static_cast<unsigned>(t.c_lflag), static_cast<unsigned>(t.c_iflag),
                            static_cast<unsigned>(t.c_oflag), static_cast<unsigned>(t.c_cflag),
                            {}};
  static_assert(NCCS <= view.cc.size());
  std::copy(t.c_cc, t.c_cc + NCCS, view.cc.begin());
  return view;
}

inline constexpr uint32_t kWideRightHalf = static_cast<uint32_t>(-1);

inline std::string trim_right(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}


}  // namespace harness::detail

namespace harness {

// The harness's own helpers, in the two files that include this one.
using namespace detail;

struct PtyRun::Impl {
  RunOptions options;
  pid_t pid = -1;
  Fd master;
  bool reaped = false;
  int status = -1;
  bool eof = false;  // every slave end is closed: no more output will come
  bool line_pending = false;
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  VTermState* state = nullptr;
  bool cursor_visible = true;
  int bells = 0;
  int rows = 0, columns = 0;
  std::string raw;
  std::string replies;  // the terminal's answers (status reports), for the child's input
  bool resize_pending = false;
  int resize_rows = 0, resize_columns = 0;
  pid_t job = -1;  // with job_control: the program's process group
  termios found{};  // the terminal's modes before the program started

  explicit Impl(RunOptions o) : options(std::move(o)), rows(options.rows), columns(options.columns) {}

  ~Impl() {
    if (job > 0) ::kill(-job, SIGKILL);
    if (pid > 0 && !reaped) kill_and_reap(pid);
    if (vt != nullptr) vterm_free(vt);
  }

  void start() {
    if (rows < 1 || columns < 1 || rows > kMaxScreenSide || columns > kMaxScreenSide)
      throw std::runtime_error("pty size out of range");
    vt = vterm_new(rows, columns);
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(vt, &Impl::on_output, this);
    screen = vterm_obtain_screen(vt);
    state = vterm_obtain_state(vt);
    static const VTermScreenCallbacks callbacks = [] {
      VTermScreenCallbacks c{};
      c.settermprop = &Impl::on_settermprop;
      c.bell = &Impl::on_bell;
      return c;
    }();
    static const VTermParserCallbacks fallbacks = [] {
      VTermParserCallbacks c{};
      c.csi = &Impl::on_csi;
      return c;
    }();
    vterm_screen_set_callbacks(screen, &callbacks, this);
    vterm_screen_set_unrecognised_fallbacks(screen, &fallbacks, this);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    if (!options.earlier_output.empty()) {
      vterm_input_write(vt, options.earlier_output.data(), options.earlier_output.size());
    }

    ExecImage image(options);
    Pipe report = make_pipe();
    termios tio = sane_termios();
    winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    int master_fd = -1;
    found = modes_as_set(tio, size);
    pid = ::forkpty(&master_fd, nullptr, &tio, &size);
    if (pid < 0) throw os_error("forkpty", errno);
    if (pid == 0) {
      if (options.job_control) image.exec_job(report.write_end.get());
      image.exec(report.write_end.get());
    }
    master = Fd(master_fd);
    ::fcntl(master.get(), F_SETFD, FD_CLOEXEC);
    set_nonblocking(master.get());
    report.write_end.reset();
    try {
      await_exec(pid, std::move(report.read_end), image);
    } catch (...) {
      reaped = true;
      throw;
    }
  }

  // The modes that a terminal set up with `tio` holds, as the system keeps
  // them: those of a pty of its own made the same way.
  static termios modes_as_set(const termios& tio, const winsize& size) {
    termios t = tio, copy = tio;
    winsize w = size;
    int master_fd = -1, slave_fd = -1;
    if (::openpty(&master_fd, &slave_fd, nullptr, &copy, &w) != 0) throw os_error("openpty", errno);
    ::tcgetattr(master_fd, &t);
    ::close(slave_fd);
    ::close(master_fd);
    return t;
  }

  static int on_settermprop(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Impl*>(user)->cursor_visible = value->boolean != 0;
    return 1;
  }

  static int on_bell(void* user) {
    ++static_cast<Impl*>(user)->bells;
    return 1;
  }

  static void on_output(const char* bytes, size_t len, void* user) {
    static_cast<Impl*>(user)->replies.append(bytes, len);
  }

  // CSI 8;<rows>;<cols> t, the window operation that asks for a text area
  // size; a missing or zero size keeps the present one.
  static int on_csi(const char* leader, const long args[], int argcount, const char* intermed, char command,
                    void* user) {
    auto* self = static_cast<Impl*>(user);
    if (command != 't' || (leader != nullptr && leader[0] != '\0') || (intermed != nullptr && intermed[0] != '\0') ||
        argcount < 1 || CSI_ARG(args[0]) != 8)
      return 0;
    auto side = [&](int index, int current) {
      if (argcount <= index || CSI_ARG_IS_MISSING(args[index]) || CSI_ARG(args[index]) == 0) return current;
      return static_cast<int>(std::min<long>(CSI_ARG(args[index]), kMaxScreenSide));
    };
    if (self->options.honour_resize) {
      self->resize_pending = true;
      self->resize_rows = side(1, self->rows);
      self->resize_columns = side(2, self->columns);
    }
    return 1;
  }

  void apply_resize() {
    resize_pending = false;
    set_size(resize_columns, resize_rows);
  }

  void set_size(int new_columns, int new_rows) {
    if (new_rows == rows && new_columns == columns) return;
    rows = new_rows;
    columns = new_columns;
    vterm_set_size(vt, rows, columns);
    winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    ::ioctl(master.get(), TIOCSWINSZ, &size);
  }

  // With resizing honoured, the output is fed up to each 't' (the final
  // byte of the request, never part of a UTF-8 sequence), so that what
  // follows a request lands on the resized screen.
  void feed(const char* bytes, size_t len) {
    if (!options.honour_resize) {
      vterm_input_write(vt, bytes, len);
      return;
    }
    while (len > 0) {
      const char* t = static_cast<const char*>(std::memchr(bytes, 't', len));
      size_t part = t == nullptr ? len : static_cast<size_t>(t - bytes) + 1;
      vterm_input_write(vt, bytes, part);
      if (resize_pending) apply_resize();
      bytes += part;
      len -= part;
    }
  }

  void send_replies() {
    size_t done = 0;
    while (done < replies.size()) {
      ssize_t n = ::write(master.get(), replies.data() + done, replies.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;  // the child reads nothing or is gone: the answer is dropped
      }
    }
    replies.clear();
  }

  // Reads what is there; true when anything was.
  bool read_available() {
    bool got = false;
    char buffer[16384];
    for (;;) {
      ssize_t n = ::read(master.get(), buffer, sizeof buffer);
      if (n > 0) {
        got = true;
        raw.append(buffer, static_cast<size_t>(n));
        feed(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) break;
      eof = true;  // EIO: the slave side is closed
      break;
    }
    if (!replies.empty()) send_replies();
    return got;
  }

  // Waits up to timeout_ms for output and reads it; true when any came.
  bool pump(int timeout_ms) {
    if (eof) {
      if (timeout_ms > 0) ::poll(nullptr, 0, timeout_ms);
      return false;
    }
    pollfd p{master.get(), POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    return read_available();
  }

  // The output the child wrote before it ended.
  void drain() {
    while (!eof) {
      pollfd p{master.get(), POLLIN, 0};
      if (::poll(&p, 1, kDrainQuietMs) <= 0) break;
      read_available();
    }
  }

  bool try_reap() {
    if (!reaped && reap_if_ended(pid, false, status)) reaped = true;
    return reaped;
  }

  void kill_now() {
    kill_and_reap(pid);
    reaped = true;
    status = -1;
  }

  void write_input(std::string_view bytes) {
    Deadline deadline(kTypeTimeoutMs);
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(master.get(), bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && errno == EAGAIN) {
        if (deadline.passed()) {
          report_trouble("typing blocked: the child does not read its input\n" + raw);
          return;
        }
        pump(kPollSliceMs);
      } else if (n < 0 && errno == EIO) {
        return;  // the child has closed its terminal: the keys are lost
      } else {
        report_trouble(std::string("typing failed: ") + std::strerror(errno));
        return;
      }
    }
  }

  bool valid_row(int r) const {
    if (r >= 1 && r <= rows) return true;
    report_trouble("row " + std::to_string(r) + " outside the screen of " + std::to_string(rows) + " rows");
    return false;
  }

  VTermScreenCell screen_cell(int col, int row) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen, VTermPos{row - 1, col - 1}, &c);
    return c;
  }

  std::string row_text(int r) const {
    std::string out;
    for (int col = 1; col <= columns; ++col) {
      VTermScreenCell c = screen_cell(col, r);
      if (c.chars[0] == kWideRightHalf) continue;
      if (c.chars[0] == 0) {
        out += ' ';
        continue;
      }
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i) append_utf8(out, c.chars[i]);
    }
    return out;
  }
};

}  // namespace harness
