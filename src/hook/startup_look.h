// Looks at the host startup files that change nothing: what a verification
// finds in them, and what a tagging would do.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/host_location.h"
#include "hook/startup_state.h"
#include "platform/files/directory.h"

namespace setupkit {

// One startup file that the tagging's walk meets, named as a DOS path and
// as the path of this system it stands for.
struct StartupFileLook {
  enum class Found {
    kTagged,
    kUntagged,
    kTaggedPastEnd,     // the block lies after the first 0x1A
    kEndsAfterMarker,   // the add-on's name ends the file: the tagging stops
    kNotReachable,      // never opened for the block (a link, ...): `reason`
    kUnreadable,        // cannot be read: the tagging stops there: `reason`
  };
  std::string dos_path;
  std::string host_path;
  Found found = Found::kNotReachable;
  std::string reason;
  // With writes asked for, of a file that wants the block: "" when the
  // running user may write it, else why not.
  std::string not_writable;
  // Nothing bears the name yet: the tagging would make the file.
  bool is_new = false;
};

// Every startup file that the tagging's walk meets below the held `host`
// directory of `location`, in the walk's order; each read through a descriptor of its own, nothing
// written or locked. With `writes`, each one that wants the block is also
// asked whether the running user may write it.
std::vector<StartupFileLook> look_at_startup_files(const dos::Directory& host,
                                                   const HostLocation& location,
                                                   bool writes);

// True for a file that the walk counts: when it counts none, the tagging
// makes a new startup file in the host directory.
bool counts_as_found(const StartupFileLook& look);

// What the tagging would do when the walk counted no startup file: make
// ACAD.LSP in the host directory (`is_new`, `not_writable` why it could
// not), or, when an entry of that name is there, take that one as the
// tagging would: a plain file is tagged, anything else (a link, a special
// or hard-linked file) stops the tagging (kUnreadable, `reason`).
StartupFileLook look_at_new_startup_file(const dos::Directory& host);

}  // namespace setupkit
