// End-to-end runs of the installer as a user sees it.
//
// On DOS the installer owned the 80 by 25 colour text screen and the
// keyboard. Here it runs on a pseudo-terminal whose output is interpreted
// by libvterm, an emulation of an xterm-like terminal, so that a test can
// read back what a user would see (characters, indexed colours, the cursor
// and its visibility, bells) and type as a user would, with the terminal's
// own line discipline (echo, line editing, Ctrl-C as SIGINT, Ctrl-D as end
// of input). A second mode runs the program without a terminal, its
// standard streams on pipes, for the transcript behaviour.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#ifndef SETUPKIT_BINARY
#error "SETUPKIT_BINARY must name the installer executable"
#endif

namespace harness {

// How the harness reports a trouble of its own (typing that blocks, a row,
// column or colour out of range): the handler in force gets a description.
// The default writes it to standard error and counts it; the tests install
// one that fails the running test (tests/support/harness_troubles.cpp).
using TroubleHandler = void (*)(const std::string& what);
void set_trouble_handler(TroubleHandler handler);  // nullptr: the default
// The troubles that the default handler has reported.
int trouble_count();

struct RunOptions {
  std::string program = SETUPKIT_BINARY;  // a path, or a name looked up in the child's PATH
  std::vector<std::string> args;          // argv[1..]
  std::string cwd;                        // the child's working directory, "" = inherit
  // The child gets the parent's environment with TERM=xterm-256color, less
  // unset_env, then env on top (so env wins over unset_env).
  std::map<std::string, std::string> env;
  std::vector<std::string> unset_env;
  int columns = 80, rows = 25;  // pty size
  // Grow or shrink the pty (and the emulated screen) when the child writes
  // CSI 8;<rows>;<cols> t, as a terminal that honours the request does.
  bool honour_resize = false;
  // Runs the program as a shell runs a job: in a process group of its own,
  // the terminal's foreground group, below a parent that stays in the
  // session (so that Ctrl-Z stops it, as the group is not orphaned). The
  // parent ends with the program's status.
  bool job_control = false;
  // What the terminal shows before the program starts (fed to the emulated
  // screen only): earlier text of the shell.
  std::string earlier_output;
};

// One screen cell. fg/bg are xterm palette indices 0..255 for indexed
// colours (SGR 93 -> 11, 44 -> 4, 37 -> 7, 40 -> 0); -1 for the terminal's
// default colour (then fg_default/bg_default is set) and for direct RGB.
// ch is U+0020 for a cell never written.
struct ScreenCell {
  char32_t ch;
  int fg;
  int bg;
  bool fg_default;
  bool bg_default;
};

class PtyRun {
 public:
  // Starts the program on a new pty with sane termios (ICANON, ECHO, ISIG,
  // ICRNL, OPOST|ONLCR, IUTF8) as its controlling terminal, in a session of
  // its own, with default signal dispositions and an empty signal mask.
  // Throws std::runtime_error when the pty, the working directory or the
  // exec fails.
  explicit PtyRun(RunOptions options);
  // Kills what is left of the child's process group (SIGKILL) and reaps it.
  ~PtyRun();
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  // Keyboard input, written to the pty master. Keys typed after the child
  // has closed its terminal are lost, as on a real terminal.
  void type(std::string_view bytes);
  void type_line(std::string_view line);  // bytes + "\r" (Enter)
  void ctrl_c();                          // 0x03: the line discipline makes SIGINT
  void send_signal(int sig);              // to the child itself, while it has not been reaped
  // With job_control: the program's process (and group) id; waits until it
  // is the terminal's foreground group. -1 when it does not become that.
  int job();
  // With job_control: until the program has stopped (state T), pumping its
  // output meanwhile; and SIGCONT to its group, as fg sends it.
  bool wait_stopped(int timeout_ms = 5000);
  void resume();
  // The terminal's modes as the program left them (tcgetattr on the master),
  // and as the terminal had them before the program started.
  struct termios_view {
    unsigned lflag, iflag, oflag, cflag;
    std::array<unsigned char, 32> cc;  // the control characters, VMIN and VTIME
    bool operator==(const termios_view&) const = default;
  };
  termios_view modes() const;
  termios_view modes_found() const;
  // Sets the modes found again, as a shell does for itself when a job stops.
  void set_modes_found();
  // The terminal's window size changes (TIOCSWINSZ, SIGWINCH to the
  // foreground group), as when the user resizes the window.
  void resize(int columns, int rows);
  // Writes `bytes` to the terminal as another program of the session would
  // (the shell reporting a stopped job): through the slave side.
  void others_write(std::string_view bytes);
  // End of input: Ctrl-D at the start of a line. When a partial line has
  // been typed, a first Ctrl-D hands it to the reader and a second one makes
  // the end of input, as a user presses it twice. Works while ICANON is on.
  void close_input();

  // Every wait pumps the child's output into the emulated screen and ends
  // at its time-out at the latest. A wait for a condition also ends as soon
  // as nothing can change any more: the terminal is closed and the child
  // has been reaped.
  bool wait_for_text(std::string_view utf8, int timeout_ms = 5000);  // anywhere on a row
  bool wait_for(std::function<bool(const PtyRun&)> pred, int timeout_ms = 5000);
  bool wait_quiet(int quiet_ms = 200, int timeout_ms = 5000);  // no output for quiet_ms
  // Until the child exits and its output is drained: WEXITSTATUS, 128+sig
  // when killed by a signal, -1 on time-out (the child is then killed).
  // Stragglers left in the child's process group are killed when it exits.
  int wait_exit(int timeout_ms = 10000);
  bool exited() const;

  std::string row(int r) const;          // 1-based, UTF-8, the full width, trailing blanks kept
  std::string row_trimmed(int r) const;  // trailing blanks removed
  std::string rows_text(int first, int last) const;  // trimmed rows joined with '\n'
  ScreenCell cell(int col, int row) const;           // 1-based (column, row)
  int cursor_column() const;  // 1-based
  int cursor_row() const;     // 1-based
  bool cursor_visible() const;  // DECTCEM as the terminal tracks it
  // The colours that text written now would get: the pen's; true when
  // both are the terminal's defaults.
  bool pen_default() const;
  int screen_columns() const;   // the current pty size (changes with honour_resize)
  int screen_rows() const;
  const std::string& raw_output() const;  // every byte the child wrote
  int bell_count() const;  // BELs that were not the terminator of an OSC string
  std::string screen_dump() const;  // size, cursor and numbered rows, for failure messages

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

struct PipedResult {
  int status;  // as wait_exit: exit status, 128+sig, -1 on time-out
  std::string out;
  std::string err;
};

// Runs the program without a terminal: in a new session (so it has no
// controlling terminal), standard input a pipe fed `input` and then closed,
// standard output and error captured through pipes. columns, rows and
// honour_resize do not apply. Throws std::runtime_error when the start fails.
PipedResult run_piped(const RunOptions& options, std::string_view input,
                      int timeout_ms = 10000);

// The palette index a terminal shows for DOS colour 0..15 written as the
// installer writes it (low three bits with blue and red swapped, +8 from 8
// on): DOS 14 -> 11, 1 -> 4, 7 -> 7, 0 -> 0. -1 (and a test failure) for a
// value outside 0..15.
int dos_colour_to_palette(int dos_colour);

}  // namespace harness
