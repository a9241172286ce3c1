// The startup block written into a host startup file all or nothing.
//
// A host startup file is never left holding part of a block: the block is
// handed to the file in one write and flushed to storage, and when that
// fails the file is put back as it was before, as far as this run wrote it.
#pragma once

#include <string>

#include "hook/startup_block.h"
#include "platform/files/directory.h"
#include "platform/files/stream.h"

namespace setupkit {

// Appends the startup block to the startup file `name` of `dir`, open for
// update in text mode as `file`, whose lock the caller holds: at its end (O_APPEND, so
// that the end is the file's own even after a writer that takes no lock),
// or over its last byte when that is the DOS end-of-file mark 0x1A, taken
// now. True when the block is in the file and on storage; false when it
// could not be written, the file then put back: the bytes this write
// added cut, and the 0x1A restored, only while the file's end is still
// where this write left it (bytes that someone else added after it are
// never cut). The stream is closed; a close that fails counts as a failed
// write, and the file is put back through its name.
bool append_startup_block(dos::FilePtr file, const dos::Directory& dir,
                          const std::string& name, const StartupBlock& block);

// Puts the startup block in front of the DOS end-of-file mark 0x1A at
// offset `at` of the startup file `name` of `dir`, open for update as
// `file` under the caller's lock: what DOS reads of a text file ends at its
// first 0x1A, so the block goes there, and that byte and everything after
// it follow the block unchanged. The file is written anew beside the old
// one (with its owner, group and permission bits) and renamed over it, so that the name holds the old bytes or the new ones at every
// moment; bytes that a writer without a lock appends to the old file
// meanwhile are carried over, also those that arrive while the name
// changes hands, under the new file's lock. The stream is closed. True
// when the new file holds the block and is on storage; false when it could
// not be made, the old file then untouched and nothing left beside it, or
// when a step after the rename failed, the name then given the old file's
// bytes back the same way. A new file that a run cut short left beside the
// startup file is removed first.
// With `final_mark`, the 0x1A at `at` ended the file when it was read: the
// block takes its place, unless a writer without a lock has appended to the
// file since (the mark then stays, and what came after it follows it); so
// a line appended meanwhile is never overwritten.
bool insert_startup_block(const dos::Directory& dir, const std::string& name,
                          dos::FilePtr file, long long at,
                          const StartupBlock& block, bool final_mark = false);

// Writes the startup block into `file`, the new startup file `name` of
// `dir` that this run has just created in text mode, and closes it. True
// when the block is in the file, closed and on storage; false when it could
// not be written, the file then removed (while the name is still that
// file's).
bool write_startup_file(dos::FilePtr file, const dos::Directory& dir,
                        const std::string& name,
                        const StartupBlock& block);

}  // namespace setupkit
