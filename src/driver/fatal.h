// The installer's one way of giving up.
#pragma once

#include <cstdint>

// Message codes.
constexpr std::int16_t kImproperInput = 1;
constexpr std::int16_t kHostNotFound = 2;
constexpr std::int16_t kSourceNotFound = 4;
constexpr std::int16_t kFileError = 5;

// Clears the screen in the normal colours, prints the lines of `code`,
// sets the normal cursor and ends the program with status 1.
[[noreturn]] void me(std::int16_t code);
