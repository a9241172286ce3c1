// What a host startup file holds of the startup block, read without
// changing it.
#pragma once

#include <optional>

#include "platform/files/stream.h"

namespace setupkit {

// DOS reads a text file up to its first 0x1A; the tag marker counts only
// there.
enum class StartupState {
  kUntagged,           // no tag marker where DOS reads: the block is wanted
  kTagged,             // the tag marker before the first 0x1A
  kTaggedPastEnd,      // the tag marker only after the first 0x1A: DOS
                       // never reads that block
  kEndsAfterMarker,    // the add-on's name is the file's last bytes: the
                       // tagging cannot tell and stops there
};

// Scans `file` (open for reading, at its start) to its end, as the marker
// search does (the first occurrence that a forward scan reaches counts).
// nullopt when it cannot be read to its end.
std::optional<StartupState> read_startup_state(dos::FILE* file);

}  // namespace setupkit
