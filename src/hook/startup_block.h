// The AutoLISP startup block that makes the host load the add-on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/host_location.h"
#include "platform/files/stream.h"

namespace setupkit {

// Writes the startup block at the stream's position, with one fwrite: ten
// lines each begun by a line feed (CR LF in a text-mode stream), naming the
// add-on below the host directory of `location`. Whether it reached the
// file shows in the stream's error indication and when it is flushed.
void write_startup_block(dos::FILE* stream,  // DOS: write_lisp
                         const HostLocation& location);
// The bytes that the block for `location` takes in a file, CR LF counted.
std::size_t startup_block_size(const HostLocation& location);

// The block's bytes as a text-mode stream hands them to the file: each
// line feed as carriage return and line feed, for a binary stream.
std::string startup_block_file_bytes(const HostLocation& location);
// The same for the add-on path written as the AutoLISP literal `literal`
// (each backslash doubled), whatever host it names.
std::string block_as_written(std::string_view literal);

}  // namespace setupkit
