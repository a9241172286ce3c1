// Runs a program on a pseudo-terminal emulated by libvterm, or on pipes.
#include "harness/pty_run.h"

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

extern char** environ;

namespace harness {

namespace {

void print_trouble(const std::string& what);

constinit TroubleHandler g_trouble_handler = print_trouble;
int g_troubles = 0;

void print_trouble(const std::string& what) {
  ++g_troubles;
  std::fprintf(stderr, "harness: %s\n", what.c_str());
}

void report_trouble(const std::string& what) { g_trouble_handler(what); }

}  // namespace

void set_trouble_handler(TroubleHandler handler) {
  g_trouble_handler = handler != nullptr ? handler : print_trouble;
}

int trouble_count() { return g_troubles; }
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTypeTimeoutMs = 5000;
constexpr int kPollSliceMs = 10;   // how often a wait looks for the child's exit
constexpr int kDrainQuietMs = 20;  // after the exit: output still in flight arrives within this
constexpr int kMaxScreenSide = 1000;

class Deadline {
 public:
  explicit Deadline(int ms) : end_(Clock::now() + std::chrono::milliseconds(std::max(ms, 0))) {}
  int remaining_ms() const {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now()).count();
    return static_cast<int>(std::max<decltype(left)>(left, 0));
  }
  bool passed() const { return Clock::now() >= end_; }

 private:
  Clock::time_point end_;
};

std::runtime_error os_error(const std::string& what, int err) {
  return std::runtime_error(what + ": " + std::strerror(err));
}

// A file descriptor closed on destruction.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read_end, write_end;
};

Pipe make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw os_error("pipe", errno);
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

void set_nonblocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) throw os_error("fcntl", errno);
}

int decode_status(int wstatus) {
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
  return -1;
}

// Reaps the child once it has ended. Before that, while the zombie still
// reserves its process-group id, whatever it left running in its group is
// killed, so that no test leaves processes behind.
bool reap_if_ended(pid_t pid, bool block, int& status) {
  siginfo_t info{};
  int r;
  do {
    r = ::waitid(P_PID, pid, &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
  } while (r != 0 && errno == EINTR);
  if (r != 0) {  // not our child any more: nothing to wait for
    status = -1;
    return true;
  }
  if (info.si_pid == 0) return false;
  ::kill(-pid, SIGKILL);
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  status = decode_status(wstatus);
  return true;
}

void kill_and_reap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  int wstatus;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
}

// The path, argument and environment vectors for execve, built before the
// fork so that the child makes only async-signal-safe calls.
class ExecImage {
 public:
  explicit ExecImage(const RunOptions& options) : cwd_(options.cwd) {
    std::map<std::string, std::string> vars;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      std::string_view kv(*entry);
      auto eq = kv.find('=');
      if (eq != std::string_view::npos) vars[std::string(kv.substr(0, eq))] = std::string(kv.substr(eq + 1));
    }
    vars["TERM"] = "xterm-256color";
    for (const auto& name : options.unset_env) vars.erase(name);
    for (const auto& [name, value] : options.env) {
      // A preload of the run's own comes first; one the tests run under stays.
      const auto inherited = vars.find(name);
      vars[name] = name == "LD_PRELOAD" && inherited != vars.end() && !inherited->second.empty()
                       ? value + ":" + inherited->second
                       : value;
    }
    for (const auto& [name, value] : vars) env_.push_back(name + "=" + value);

    auto path = vars.find("PATH");
    path_ = resolve(options.program, path == vars.end() ? "/usr/bin:/bin" : path->second);
    args_.push_back(options.program);
    args_.insert(args_.end(), options.args.begin(), options.args.end());
    for (auto& a : args_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    for (auto& e : env_) envp_.push_back(e.data());
    envp_.push_back(nullptr);
  }

  const std::string& program() const { return args_.front(); }
  const std::string& cwd() const { return cwd_; }

  // In the child: default signal dispositions, an empty mask, the working
  // directory, exec. A failure is reported through report_fd as
  // {stage, errno}, stage 0 for the working directory and 1 for the exec.
  [[noreturn]] void exec(int report_fd) const {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    int failure[2] = {0, 0};
    if (!cwd_.empty() && ::chdir(cwd_.c_str()) != 0) {
      failure[1] = errno;
    } else {
      ::execve(path_.c_str(), argv_.data(), envp_.data());
      failure[0] = 1;
      failure[1] = errno;
    }
    [[maybe_unused]] ssize_t ignored = ::write(report_fd, failure, sizeof failure);
    ::_exit(127);
  }

  // In the child, the session's leader: the program in a process group of
  // its own, made the terminal's foreground group, below this process,
  // which waits for it as a shell waits for a job and ends as it ended.
  [[noreturn]] void exec_job(int report_fd) const {
    const pid_t job = ::fork();
    if (job == 0) {
      ::setpgid(0, 0);
      sigset_t ttou;
      sigemptyset(&ttou);
      sigaddset(&ttou, SIGTTOU);
      ::sigprocmask(SIG_BLOCK, &ttou, nullptr);
      ::tcsetpgrp(STDIN_FILENO, ::getpid());
      exec(report_fd);
    }
    ::close(report_fd);
    if (job < 0) ::_exit(127);
    ::setpgid(job, job);
    int wstatus = 0;
    while (::waitpid(job, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(wstatus)) {
      ::signal(WTERMSIG(wstatus), SIG_DFL);
      ::kill(::getpid(), WTERMSIG(wstatus));
    }
    ::_exit(WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 127);
  }

 private:
  static std::string resolve(const std::string& program, const std::string& path) {
    if (program.find('/') != std::string::npos) return program;
    std::istringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
      std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return program;
  }

  std::string cwd_;
  std::string path_;
  std::vector<std::string> args_, env_;
  std::vector<char*> argv_, envp_;
};

// Waits for the child's exec; throws, after reaping the child, when the
// working directory or the exec failed.
void await_exec(pid_t pid, Fd report, const ExecImage& image) {
  int failure[2];
  ssize_t n;
  do {
    n = ::read(report.get(), failure, sizeof failure);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof failure)) return;
  int wstatus;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (failure[0] == 0) throw os_error("cannot start " + image.program() + ": working directory " + image.cwd(), failure[1]);
  throw os_error("cannot start " + image.program(), failure[1]);
}

// What `stty sane` gives, at 38400 baud.
termios sane_termios() {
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

void append_utf8(std::string& out, char32_t c) {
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

constexpr uint32_t kWideRightHalf = static_cast<uint32_t>(-1);

std::string trim_right(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// Blocks SIGPIPE while writing to a pipe whose reader may be gone, so that
// the write fails with EPIPE instead of ending the test process; a SIGPIPE
// raised meanwhile is consumed.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &set_, &old_);
    sigset_t pending;
    ::sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~SigpipeBlock() {
    sigset_t pending;
    ::sigpending(&pending);
    if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
      timespec zero{};
      ::sigtimedwait(&set_, nullptr, &zero);
    }
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t set_, old_;
  bool was_pending_ = false;
};

}  // namespace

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

PtyRun::PtyRun(RunOptions options) : impl_(std::make_unique<Impl>(std::move(options))) { impl_->start(); }

PtyRun::~PtyRun() = default;

void PtyRun::type(std::string_view bytes) {
  for (char c : bytes) {
    switch (c) {
      case '\r':
      case '\n':
      case 0x03:  // the break flushes the line
      case 0x04:
      case 0x15:  // the line kill
        impl_->line_pending = false;
        break;
      default:
        impl_->line_pending = true;
    }
  }
  impl_->write_input(bytes);
}

void PtyRun::type_line(std::string_view line) {
  type(line);
  type("\r");
}

void PtyRun::ctrl_c() { type("\x03"); }

void PtyRun::send_signal(int sig) {
  if (!impl_->try_reap()) ::kill(impl_->pid, sig);
}

int PtyRun::job() {
  if (impl_->job > 0) return impl_->job;
  if (!impl_->options.job_control) {
    report_trouble("job() without job_control");
    return -1;
  }
  Deadline deadline(5000);
  while (!deadline.passed()) {
    const pid_t group = ::tcgetpgrp(impl_->master.get());
    if (group > 0 && group != impl_->pid) return impl_->job = group;
    impl_->pump(kPollSliceMs);
  }
  return -1;
}

namespace {
// The state letter of /proc/<pid>/stat ('T' stopped), '?' when unknown.
char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t end = text.rfind(')');
  return end != std::string::npos && end + 2 < text.size() ? text[end + 2] : '?';
}
}  // namespace

bool PtyRun::wait_stopped(int timeout_ms) {
  const int group = job();
  if (group <= 0) return false;
  Deadline deadline(timeout_ms);
  for (;;) {
    impl_->pump(0);
    if (process_state(group) == 'T') {
      impl_->pump(50);  // what it wrote before it stopped
      return true;
    }
    if (deadline.passed()) return false;
    impl_->pump(std::min(deadline.remaining_ms(), 20));
  }
}

void PtyRun::resume() {
  const int group = job();
  if (group > 0) ::kill(-group, SIGCONT);
}

PtyRun::termios_view PtyRun::modes() const {
  termios t{};
  ::tcgetattr(impl_->master.get(), &t);
  return termios_view{static_cast<unsigned>(t.c_lflag), static_cast<unsigned>(t.c_iflag),
                      static_cast<unsigned>(t.c_oflag)};
}

void PtyRun::resize(int columns, int rows) { impl_->set_size(columns, rows); }

void PtyRun::others_write(std::string_view bytes) {
  const char* name = ::ptsname(impl_->master.get());
  const int fd = name != nullptr ? ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC) : -1;
  if (fd < 0) {
    report_trouble(std::string("cannot open the terminal's slave side: ") + std::strerror(errno));
    return;
  }
  [[maybe_unused]] const ssize_t n = ::write(fd, bytes.data(), bytes.size());
  ::close(fd);
  impl_->pump(50);
}

bool PtyRun::pen_default() const {
  VTermValue fg, bg;
  vterm_state_get_penattr(impl_->state, VTERM_ATTR_FOREGROUND, &fg);
  vterm_state_get_penattr(impl_->state, VTERM_ATTR_BACKGROUND, &bg);
  return VTERM_COLOR_IS_DEFAULT_FG(&fg.color) && VTERM_COLOR_IS_DEFAULT_BG(&bg.color);
}

void PtyRun::close_input() { type(impl_->line_pending ? "\x04\x04" : "\x04"); }

bool PtyRun::wait_for_text(std::string_view utf8, int timeout_ms) {
  return wait_for(
      [utf8](const PtyRun& run) {
        for (int r = 1; r <= run.screen_rows(); ++r)
          if (run.row(r).find(utf8) != std::string::npos) return true;
        return false;
      },
      timeout_ms);
}

bool PtyRun::wait_for(std::function<bool(const PtyRun&)> pred, int timeout_ms) {
  Deadline deadline(timeout_ms);
  for (;;) {
    if (pred(*this)) return true;
    if (impl_->eof && impl_->try_reap()) return pred(*this);  // nothing can change any more
    if (deadline.passed()) return false;
    impl_->pump(std::min(deadline.remaining_ms(), kPollSliceMs));
  }
}

bool PtyRun::wait_quiet(int quiet_ms, int timeout_ms) {
  Deadline deadline(timeout_ms);
  for (;;) {
    Deadline quiet(quiet_ms);
    bool got = false;
    while (!got && !quiet.passed() && !impl_->eof) {
      if (deadline.passed()) return false;
      got = impl_->pump(std::min(quiet.remaining_ms(), deadline.remaining_ms()));
    }
    if (!got) return true;
  }
}

int PtyRun::wait_exit(int timeout_ms) {
  Deadline deadline(timeout_ms);
  for (;;) {
    if (impl_->try_reap()) {
      impl_->drain();
      return impl_->status;
    }
    if (deadline.passed()) {
      impl_->kill_now();
      impl_->drain();
      return -1;
    }
    impl_->pump(std::min(deadline.remaining_ms(), kPollSliceMs));
  }
}

bool PtyRun::exited() const { return impl_->try_reap(); }

std::string PtyRun::row(int r) const { return impl_->valid_row(r) ? impl_->row_text(r) : std::string(); }

std::string PtyRun::row_trimmed(int r) const { return trim_right(row(r)); }

std::string PtyRun::rows_text(int first, int last) const {
  std::string out;
  for (int r = first; r <= last; ++r) {
    if (r > first) out += '\n';
    out += row_trimmed(r);
  }
  return out;
}

ScreenCell PtyRun::cell(int col, int row) const {
  ScreenCell out{U' ', -1, -1, true, true};
  if (!impl_->valid_row(row)) return out;
  if (col < 1 || col > impl_->columns) {
    report_trouble("column " + std::to_string(col) + " outside the screen of " +
                   std::to_string(impl_->columns) + " columns");
    return out;
  }
  VTermScreenCell c = impl_->screen_cell(col, row);
  if (c.chars[0] != 0 && c.chars[0] != kWideRightHalf) out.ch = c.chars[0];
  out.fg_default = VTERM_COLOR_IS_DEFAULT_FG(&c.fg);
  out.bg_default = VTERM_COLOR_IS_DEFAULT_BG(&c.bg);
  if (!out.fg_default && VTERM_COLOR_IS_INDEXED(&c.fg)) out.fg = c.fg.indexed.idx;
  if (!out.bg_default && VTERM_COLOR_IS_INDEXED(&c.bg)) out.bg = c.bg.indexed.idx;
  return out;
}

int PtyRun::cursor_column() const {
  VTermPos pos;
  vterm_state_get_cursorpos(impl_->state, &pos);
  return pos.col + 1;
}

int PtyRun::cursor_row() const {
  VTermPos pos;
  vterm_state_get_cursorpos(impl_->state, &pos);
  return pos.row + 1;
}

bool PtyRun::cursor_visible() const { return impl_->cursor_visible; }

int PtyRun::screen_columns() const { return impl_->columns; }

int PtyRun::screen_rows() const { return impl_->rows; }

const std::string& PtyRun::raw_output() const { return impl_->raw; }

int PtyRun::bell_count() const { return impl_->bells; }

std::string PtyRun::screen_dump() const {
  std::ostringstream out;
  out << "screen " << impl_->columns << "x" << impl_->rows << ", cursor at column " << cursor_column() << " row "
      << cursor_row() << (impl_->cursor_visible ? " (visible)" : " (hidden)") << "\n";
  for (int r = 1; r <= impl_->rows; ++r) out << std::setw(2) << r << "|" << row_trimmed(r) << "\n";
  return out.str();
}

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
    image.exec(report.write_end.get());
  }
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
    pollfd fds[3] = {{in.write_end.get(), POLLOUT, 0}, {out.read_end.get(), POLLIN, 0}, {err.read_end.get(), POLLIN, 0}};
    if (::poll(fds, 3, deadline.remaining_ms()) <= 0) continue;
    if (fds[0].revents != 0) {
      ssize_t n = ::write(in.write_end.get(), input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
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
  int swapped = ((low & 1) << 2) | (low & 2) | ((low & 4) >> 2);
  return swapped + (dos_colour >= 8 ? 8 : 0);
}

}  // namespace harness
