// Runs a program on a pseudo-terminal emulated by libvterm: starting it,
// typing, signals and job control, and the waits.
#include "harness/pty_run.h"

#include "harness/pty_impl.h"

namespace harness {

namespace {

// Declared ahead of its definition because g_trouble_handler takes it as its initial value.
void print_trouble(const std::string& what);

// constinit sets the pointer before any dynamic initialisation runs, so a trouble reported that
// early still finds a handler.
constinit TroubleHandler g_trouble_handler = print_trouble;
int g_troubles = 0;

void print_trouble(const std::string& what) {
  ++g_troubles;
  std::fprintf(stderr, "harness: %s\n", what.c_str());
}

}  // namespace

void set_trouble_handler(TroubleHandler handler) {
  // A null handler stands for the default, so the pointer is never null and report_trouble can
  // call it unchecked.
  g_trouble_handler = handler != nullptr ? handler : print_trouble;
}

int trouble_count() { return g_troubles; }

namespace detail {

void report_trouble(const std::string& what) { g_trouble_handler(what); }

}  // namespace detail

PtyRun::PtyRun(RunOptions options) : impl_(std::make_unique<Impl>(std::move(options))) { impl_->start(); }

// Defined here, where pty_impl.h is included, because unique_ptr needs the complete Impl to delete
// it.
PtyRun::~PtyRun() = default;

// Keeps line_pending in step with the terminal's line buffer, for close_input. The last byte
// decides: "ab\r" leaves it false, "a\rb" leaves it true.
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
  // Once the child is reaped its pid may belong to another process, so the signal goes out only
  // while try_reap still fails.
  if (!impl_->try_reap()) ::kill(impl_->pid, sig);
}

int PtyRun::job() {
  // The id found is kept, so later calls do not depend on which group is in the foreground by
  // then.
  if (impl_->job > 0) return impl_->job;
  if (!impl_->options.job_control) {
    report_trouble("job() without job_control");
    return -1;
  }
  Deadline deadline(5000);
  while (!deadline.passed()) {
    const pid_t group = ::tcgetpgrp(impl_->master.get());
    // The parent's own group has the id impl_->pid. Another foreground group means that the job
    // has been given the terminal.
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
  // The program name stands in parentheses and may itself hold spaces or parentheses, so the
  // search is for the last one. In "42 (a) b) T 1" the state is two places after it. An unreadable
  // file gives an empty text and so '?'.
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
    // A stop writes nothing to the terminal by itself, so short slices keep the state check
    // frequent.
    impl_->pump(std::min(deadline.remaining_ms(), 20));
  }
}

void PtyRun::resume() {
  const int group = job();
  // A negative id addresses the whole process group.
  if (group > 0) ::kill(-group, SIGCONT);
}

PtyRun::termios_view PtyRun::modes() const {
  termios t{};
  ::tcgetattr(impl_->master.get(), &t);
  return view_of(t);
}

PtyRun::termios_view PtyRun::modes_found() const { return view_of(impl_->found); }

void PtyRun::set_modes_found() { ::tcsetattr(impl_->master.get(), TCSANOW, &impl_->found); }

void PtyRun::resize(int columns, int rows) { impl_->set_size(columns, rows); }

void PtyRun::others_write(std::string_view bytes) {
  const char* name = ::ptsname(impl_->master.get());
  // O_NOCTTY keeps the terminal from becoming the harness's own controlling terminal.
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

// The first Ctrl-D resets line_pending in type(), so a second call sends a single one.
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
    // The predicate is asked once more because it may depend on exited(), which can have become
    // true in this very line.
    if (impl_->eof && impl_->try_reap()) return pred(*this);  // nothing can change any more
    if (deadline.passed()) return false;
    impl_->pump(std::min(deadline.remaining_ms(), kPollSliceMs));
  }
}

bool PtyRun::wait_quiet(int quiet_ms, int timeout_ms) {
  Deadline deadline(timeout_ms);
  for (;;) {
    // Any output starts a new quiet period, while the overall deadline runs on. With quiet_ms 200
    // and output after 150 ms, success comes at 350 ms at the earliest. A closed terminal counts
    // as quiet.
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
      // The child's last output may still be in the terminal's buffer after its exit, so it is
      // read before the status is returned.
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

}  // namespace harness
