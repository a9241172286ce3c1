// The startup block written into a host startup file all or nothing.
//
// A host startup file is never left holding part of a block: the block is
// handed to the file in one write, flushed to storage and the file closed,
// and when any of these fails the file is put back as it was before.
#pragma once

#include "core/host_location.h"
#include "platform/stream.h"

namespace setupkit {

// Appends the startup block to the startup file `path`, open for update in
// text mode as `file`: at its end, or over its last byte when that is the
// DOS end-of-file mark 0x1A. True when the block is in the file, closed and
// on storage; false when it could not be written, the file then holding its
// former bytes again.
bool append_startup_block(dos::FilePtr file, const char* path,
                          const HostLocation& location);

// Writes the startup block into `file`, the startup file `path` that this
// run has just created in text mode. True when the block is in the file,
// closed and on storage; false when it could not be written, the file then
// removed.
bool write_startup_file(dos::FilePtr file, const char* path,
                        const HostLocation& location);

}  // namespace setupkit
