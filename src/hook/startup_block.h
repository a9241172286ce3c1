// The AutoLISP startup block that makes the host load the add-on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/host_location.h"
#include "platform/files/stream.h"

namespace setupkit {

// The block of a run, made once from the host location and handed to every
// startup file as these bytes: ten lines each begun by a line feed, naming
// the add-on below the host directory.
struct StartupBlock {
  std::string text;  // "\n" line ends, as a text-mode stream takes them

  // The bytes as a text-mode stream hands them to the file: each line feed
  // as carriage return and line feed, for a binary stream.
  std::string file_bytes() const;
  // The bytes that the block takes in a file, CR LF counted.
  std::size_t file_size() const;
};
StartupBlock make_startup_block(const HostLocation& location);

// The block's bytes as they reach a file (CR LF) for the add-on path
// written as the AutoLISP literal `literal` (each backslash doubled),
// whatever host it names.
std::string block_as_written(std::string_view literal);

// Writes `block` at the stream's position, with one fwrite (CR LF line
// ends in a text-mode stream). Whether it reached the file shows in the
// stream's error indication and when it is flushed.
void write_startup_block(dos::FILE* stream,  // DOS: write_lisp
                         const StartupBlock& block);

}  // namespace setupkit
