// The installer's one way of giving up.
#pragma once

#include <cstdint>

namespace setupkit {

// The codes of the fatal messages.
enum MessageCode : std::int16_t {
  kImproperInput = 1,
  kHostNotFound = 2,
  kSourceNotFound = 4,
  kFileError = 5,
};

// Clears the screen in the normal colours, prints the lines of `code`,
// sets the normal cursor and ends the program with status 1.
[[noreturn]] void fatal_exit(MessageCode code);  // DOS: me

}  // namespace setupkit
