#include "platform/console/terminal.h"

#include <sys/ioctl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/console/frame_encoder.h"
#include "platform/console/screen_model.h"

namespace dos {

bool is_screen(bool output_is_terminal, const char* term) {
  return output_is_terminal && !(term && std::strcmp(term, "dumb") == 0);
}

bool no_colour(const char* value) { return value != nullptr && *value != '\0'; }

std::string sgr_colours(int fg, int bg) {
  return std::to_string(sgr_foreground(fg)) + ";" + std::to_string(sgr_background(bg));
}

void write_all(int fd, const char* s, std::size_t n) {
  while (n > 0) {
    const ssize_t done = ::write(fd, s, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      return;
    }
    s += done;
    n -= static_cast<std::size_t>(done);
  }
}

namespace {

// The terminal's modes before the run and the run's own.
struct termios g_saved;
struct termios g_run;
int g_fd = -1;
bool g_input = false;

// Two buffers for what gives the terminal back: the main flow fills the
// one not in use and then switches, so a signal handler always reads a
// whole one.
constexpr std::size_t kGiveBackRoom = 64;
char g_give_back[2][kGiveBackRoom];
std::atomic<int> g_give_back_length[2] = {0, 0};
std::atomic<int> g_give_back_in_use{-1};
std::atomic<int> g_give_back_fd{-1};

}  // namespace

void terminal_init(int input_fd, int output_fd) {
  g_input = isatty(input_fd) != 0;
  const int fd = g_input ? input_fd : isatty(output_fd) ? output_fd : -1;
  if (fd < 0 || tcgetattr(fd, &g_saved) != 0) {
    g_input = false;
    return;
  }
  g_fd = fd;
  g_run = g_saved;
  g_run.c_lflag &= ~(ECHO | ECHOCTL | ICANON | IEXTEN);
  g_run.c_lflag |= ISIG | NOFLSH;
  g_run.c_cc[VMIN] = 1;
  g_run.c_cc[VTIME] = 0;
  // Ctrl-\ is a key like any other, as on DOS; only Ctrl-C is a break.
  g_run.c_cc[VQUIT] = _POSIX_VDISABLE;
  tcsetattr(fd, TCSANOW, &g_run);
}

void terminal_restore() {
  if (g_fd >= 0) tcsetattr(g_fd, TCSANOW, &g_saved);
}

void terminal_resume() {
  if (g_fd >= 0) tcsetattr(g_fd, TCSANOW, &g_run);
}

void terminal_discard_input() {
  if (!g_input) return;
  // Read away what is there rather than flush it: a flush also drops keys
  // that the terminal has not yet looked at, among them a Ctrl-C, whose
  // break would be lost. Asking whether input is waiting has the terminal
  // take in what it holds first, so a Ctrl-C among it still breaks.
  char discarded[256];
  struct pollfd fd = {g_fd, POLLIN, 0};
  while (::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0 &&
         ::read(g_fd, discarded, sizeof discarded) > 0) {
  }
}

bool input_is_terminal() { return g_input; }

int terminal_eof_key() {
  if (g_fd < 0 || g_saved.c_cc[VEOF] == _POSIX_VDISABLE) return -1;
  return g_saved.c_cc[VEOF];
}

int terminal_erase_key() {
  if (g_fd < 0 || g_saved.c_cc[VERASE] == _POSIX_VDISABLE) return -1;
  return g_saved.c_cc[VERASE];
}

void set_give_back(int fd, const std::string& bytes) {
  g_give_back_fd = fd;
  const int in_use = g_give_back_in_use.load();
  const int next = in_use == 0 ? 1 : 0;
  const std::size_t n = bytes.size() < kGiveBackRoom ? bytes.size() : kGiveBackRoom;
  std::memcpy(g_give_back[next], bytes.data(), n);
  g_give_back_length[next].store(static_cast<int>(n));
  g_give_back_in_use.store(next);
}

void write_give_back() {
  const int in_use = g_give_back_in_use.load();
  const int fd = g_give_back_fd.load();
  if (in_use < 0 || fd < 0) return;
  write_all(fd, g_give_back[in_use],
            static_cast<std::size_t>(g_give_back_length[in_use].load()));
}

bool terminal_size(int fd, int* columns, int* rows) {
  struct winsize ws;
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) {
    return false;
  }
  *columns = ws.ws_col;
  *rows = ws.ws_row;
  return true;
}

bool ensure_terminal_size(int fd) {
  int columns = 0, rows = 0;
  if (!terminal_size(fd, &columns, &rows)) return true;
  if (columns >= kColumns && rows >= kRows) return true;
  const std::string grow = "\x1b[8;" + std::to_string(rows < kRows ? kRows : rows) +
                           ";" + std::to_string(columns < kColumns ? kColumns : columns) + "t";
  write_all(fd, grow.data(), grow.size());
  // A terminal that honours the request resizes shortly after it.
  for (int tries = 0; tries < 20; ++tries) {
    const struct timespec pause = {0, 25 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    if (terminal_size(fd, &columns, &rows) && columns >= kColumns &&
        rows >= kRows) {
      return true;
    }
  }
  return false;
}

}  // namespace dos
