// The terminal behind the console: a screen drawn with ECMA-48 control
// sequences, or a plain transcript.
#pragma once

#include <memory>
#include <string>

#include "platform/console.h"

namespace dos {

// Standard output is a screen when it is a terminal and TERM is not "dumb".
bool is_screen(bool output_is_terminal, const char* term);

// Draws the model in the terminal's top-left corner on `fd`: only the cells
// that differ from what it last drew, then the cursor and its shape. DOS
// colour n is SGR 30+a (90+a from 8 on) and 40+a, a being n's low three
// bits with blue and red swapped.
std::unique_ptr<ConsoleSink> make_screen_sink(int fd);
// Writes the texts to `fd` in the order written, code page 437 as UTF-8,
// with a line break wherever the screen would start a new row.
std::unique_ptr<ConsoleSink> make_transcript_sink(int fd);

// The SGR parameters of a DOS colour pair, "93;44" for yellow on blue.
std::string sgr_colours(int fg, int bg);

// Terminal state for the run: the echo off outside reads, no "^C" echoed;
// everything put back by terminal_restore (async-signal-safe), which every
// way out of the program calls.
void terminal_init(int input_fd);
void terminal_restore();
// Echo on for a read, off after it.
void terminal_echo(bool on);
// Discards what the terminal holds unread.
void terminal_discard_input();
bool input_is_terminal();

// Columns and rows of the terminal on `fd`; false when unknown.
bool terminal_size(int fd, int* columns, int* rows);
// Asks a terminal smaller than 80 by 25 to grow (CSI 8;25;80 t) and
// measures again; false when it is still too small.
bool ensure_terminal_size(int fd);

}  // namespace dos
