// DOS standard input: buffered console input, a line at a time.
//
// A line is taken from standard input when a read needs one. On a terminal
// it is read key by key through the installer's own line input (see
// line_editor.h), which echoes each key into the console; a stop or a
// resize while it waits draws the console again. A line from a file or
// pipe is shown at the cursor as if typed. Characters a read does not
// consume stay pending for the next read. The terminal's own echo is
// always off.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace dos {

// Reads the rest of the pending line, or the next line, up to and not
// including its line end, which is consumed and dropped. At most `room` + 1
// characters are kept, so that a caller can tell a line longer than its
// room; the rest of the line is consumed all the same. nullopt at the end
// of input before any character.
std::optional<std::string> gets(std::size_t room);

// One character (a line end is '\n'), leaving the rest of its line pending;
// EOF (-1) at the end of input or when the read fails.
int getchar();

// Discards the pending rest of the current line; on a terminal also what
// the terminal holds unread. (DOS's flushall also flushed every open
// stream; the installer holds none open when it calls it.)
void flushall();

// Reading from file descriptor `fd` from now on (tests); 0 is the default.
void set_input_fd(int fd);

}  // namespace dos
