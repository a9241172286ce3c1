// The terminal behind the console: a screen drawn with ECMA-48 control
// sequences, or a plain transcript; the terminal's modes for the run and
// what gives the terminal back, on every way out and at every stop.
#pragma once

#include <cstddef>
#include <string>

namespace dos {

// Standard output is a screen when it is a terminal and TERM is not "dumb".
bool is_screen(bool output_is_terminal, const char* term);

// NO_COLOR set and not empty.
bool no_colour(const char* value);

// True when the terminfo entry of `term` has bce: erased cells take the
// selected background. Without a terminfo library in the build, or for a
// name it does not know: the table below.
bool erases_in_background(const char* term);
// The table: xterm, linux, rxvt, vte, konsole, gnome, foot, alacritty,
// kitty and each of their "NAME-..." variants, and any name ending in
// "-bce".
bool erases_in_background_by_name(const char* term);

// The SGR parameters of a DOS colour pair, "93;44" for yellow on blue.
std::string sgr_colours(int fg, int bg);

// The terminal for the run: `input_fd` when it is a terminal, else
// `output_fd` when that is one. Its modes are saved; the run's modes are
// set: no echo (the installer echoes what it reads), no line editing of
// the terminal's own (the installer's line input does it), a break that
// discards no queued output (NOFLSH) and is never echoed, Ctrl-\ an
// ordinary key. terminal_restore puts the saved modes back and
// terminal_resume the run's; both are async-signal-safe.
void terminal_init(int input_fd, int output_fd);
void terminal_restore();
void terminal_resume();
// Discards what the terminal holds unread.
void terminal_discard_input();
// Standard input is the run's terminal: read key by key.
bool input_is_terminal();
// The saved modes' end-of-file key (Ctrl-D) and erase key, or -1.
int terminal_eof_key();
int terminal_erase_key();

// What gives the terminal back, written at every end and at a stop: the
// default attributes, the cursor shown at the start of the line after the
// last text. The screen sink keeps it up to date for its `fd`; writing it
// is async-signal-safe.
void set_give_back(int fd, const std::string& bytes);
void write_give_back();

// Columns and rows of the terminal on `fd`; false when unknown.
bool terminal_size(int fd, int* columns, int* rows);
// Asks a terminal smaller than 80 by 25 to grow (CSI 8;25;80 t) and
// measures again; false when it is still too small.
bool ensure_terminal_size(int fd);

// Writes all of `n` bytes at `s` to `fd`, retrying after interruptions;
// async-signal-safe.
void write_all(int fd, const char* s, std::size_t n);

}  // namespace dos
