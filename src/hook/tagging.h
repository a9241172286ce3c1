// The tagging of every host startup file.
//
// Every startup file (ACAD.LSP, any case) in the host directory and below
// it gets the startup block unless it carries the tag marker; a tree
// without one gets a new one in the host directory. The walk works on the
// held host directory's descriptor and descends by opening each
// subdirectory relative to its parent, never through a link: it lists
// plain files and directories only, stays on the file system of the
// directory it starts in, visits no directory whose name has an extension,
// is hidden or cannot be written as a DOS name, and none whose directory
// part would not fit the 65 characters of a DOS path. A startup file with
// more than one hard link is a system entry and is skipped. Each startup
// file is opened once: its scan and its block go through that descriptor,
// under an exclusive lock of the file. Failures end the program: code 5
// through fatal_exit, or the marker search's own exit.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

#include "core/host_location.h"
#include "hook/startup_block.h"
#include "core/run_report.h"
#include "hook/change_record.h"
#include "platform/files/directory.h"
#include "platform/files/stream.h"

namespace setupkit {

// What the walk meets: each entry of a visited directory named like a
// startup file, with its type (S_IFREG, S_IFLNK, ... as the listing or a
// stat that sees a link as itself tells it; 0 when it is gone) and the
// path of its directory relative to the walk's top ("" for the top, else
// ending in "\\"). The visitor returns true for a startup file that
// counts as found.
using StartupFileVisitor =
    std::function<bool(const dos::Directory& dir, const std::string& name,
                       mode_t type, const std::string& relative)>;
// What DOS cannot reach, which the walk names when asked: a startup file
// `name` of `dir` below a folder out of DOS's reach (its DOS path longer
// than DOS allows, a name with a byte DOS cannot show), or, `name` empty or
// the folder's own, a folder that cannot be listed; `reason` says which.
using UnreachedVisitor = std::function<void(const dos::Directory& dir, const std::string& name,
                                            const std::string& reason)>;
// Walks the tree of `top`, whose DOS directory part (ending in a separator)
// is `dir_part`, as the tagging does; returns how many the visitor counted.
// `relative` is the path of `top` that the visitor's paths begin with. The
// paths are those DOS uses: a long-named folder by the short name DOS shows
// for it, its length measured so. With `unreached`, the folders that DOS
// cannot reach are walked too, only to name their startup files to it.
std::int16_t walk_startup_files(const dos::Directory& top,
                                const std::string& dir_part,
                                const StartupFileVisitor& visit,
                                const std::string& relative = "",
                                const UnreachedVisitor& unreached = {});

// Tags every startup file of the host tree held by `host`, or creates one
// there. Each startup file tagged, already tagged or created goes into
// *report. When
// the product directory is there, each change is noted in its change
// record (change_record.h) before it is made; code 5 when the record
// cannot be written.
void tag_startup_files(const HostLocation& location,  // DOS: fix_lsp
                       const dos::Directory& host, RunReport* report);

// Where a change of a startup file is noted: the record, and the file's
// path relative to the host directory.
struct ChangeNote {
  ChangeRecord* record;
  std::string path;
};

// Why the walk does not tag the startup file `name` of `dir`, which it
// met: a link, a special file, one with more than one hard link, one gone.
std::string not_tagged_reason(const dos::Directory& dir, const std::string& name);

// Tags the startup files in and below `directory`, whose DOS directory part
// (ending in a separator) is `dir_part`; returns how many it found, tagged
// ones included. Each one it meets but does not tag goes into *report as
// not tagged, with the reason. With a record, each change is noted in it, the paths
// relative to the host directory beginning with `relative` ("" for the
// host directory itself, else ending in "\").
std::int16_t tag_startup_files_below(  // DOS: find_and_tag_lsp
    const dos::Directory& directory, const std::string& dir_part,
    const StartupBlock& block, RunReport* report,
    ChangeRecord* record = nullptr, const std::string& relative = "");
// Tags the startup file `name` of `dir` (the name as listed, so that names
// differing only in case are files of their own) unless it carries the tag
// marker; the block is written all or nothing, under the file's lock. It
// returns false for what is no startup file to tag: a link, a special file,
// one with more than one hard link, one gone since it was listed; none of
// them is ever opened. A file that cannot be read at all ends the run with
// the marker search's own message. With a note, the change is noted before
// the block is written (code 5 when that fails).
bool tag_startup_file(const dos::Directory& dir,  // DOS: modify_lsp
                      const std::string& name, const StartupBlock& block,
                      RunReport* report, const ChangeNote* note = nullptr);

}  // namespace setupkit
