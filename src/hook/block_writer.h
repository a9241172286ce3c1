// The startup block written into a host startup file all or nothing.
//
// A host startup file is never left holding part of a block: the block is
// handed to the file in one write and flushed to storage, and when that
// fails the file is put back as it was before, as far as this run wrote it.
#pragma once

#include <string>

#include "core/host_location.h"
#include "platform/files/directory.h"
#include "platform/files/stream.h"

namespace setupkit {

// Appends the startup block to the startup file open for update in text
// mode as `file`, whose lock the caller holds: at its end (O_APPEND, so
// that the end is the file's own even after a writer that takes no lock),
// or over its last byte when that is the DOS end-of-file mark 0x1A, taken
// now. True when the block is in the file and on storage; false when it
// could not be written, the file then put back: the bytes this write
// added cut, and the 0x1A restored, only while the file's end is still
// where this write left it (bytes that someone else added after it are
// never cut). The stream stays open.
bool append_startup_block(dos::FILE* file, const HostLocation& location);

// Writes the startup block into `file`, the new startup file `name` of
// `dir` that this run has just created in text mode, and closes it. True
// when the block is in the file, closed and on storage; false when it could
// not be written, the file then removed (while the name is still that
// file's).
bool write_startup_file(dos::FilePtr file, const dos::Directory& dir,
                        const std::string& name,
                        const HostLocation& location);

}  // namespace setupkit
