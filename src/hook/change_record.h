// The record of what the installation did to each startup file.
//
// Removing a startup block gives a file back byte for byte only when it is
// known what the block took the place of: a file the installer created
// goes as a whole, and a block that replaced the DOS end-of-file mark 0x1A
// that ended the file gives the mark back. So, before each change of a
// startup file that needs it to be undone, the installation notes it in
// STARTUP.LST in the product directory (CR LF lines, one per change):
//   CREATED SUPPORT\ACAD.LSP          the file was made holding the block
//   TAGGED 1234 1A SUPPORT\ACAD.LSP   the block went into a file of 1234
//                                     bytes, in place of the 0x1A that
//                                     ended it (its only one)
//   TAGGED 50 - ACAD.LSP              ... at its end, or in front of its
//                                     first 0x1A
// each path relative to the host directory, its names as listed. The
// record is written whole as a new file renamed over the old one, flushed
// to storage with its directory, under the host directory's lock.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/host_paths.h"
#include "platform/files/directory.h"

namespace setupkit {

struct StartupChange {
  bool created = false;
  long long length_before = 0;  // for a tagged file
  bool ended_in_eof_mark = false;  // the block replaced the final 0x1A
  std::string path;  // relative to the host directory, "\" between names
  bool operator==(const StartupChange&) const = default;
};

class ChangeRecord {
 public:
  // The record of the product directory `product` (held by the caller for
  // the record's life), as it stands; an absent or unreadable record holds
  // no change.
  explicit ChangeRecord(const dos::Directory& product);

  const std::vector<StartupChange>& changes() const { return changes_; }
  // Notes `change` (once: a change noted before is not noted again); true
  // when the record holds it on storage.
  bool note(const StartupChange& change);
  // Takes back the note `change`; true when the record is on storage
  // without it.
  bool forget(const StartupChange& change);
  // True when `path` is noted as a file the installation made.
  bool created(const std::string& path) const;

 private:
  bool save();

  const dos::Directory& product_;
  std::vector<StartupChange> changes_;
};

// The record's text and its reading, apart for tests.
std::string record_text(const std::vector<StartupChange>& changes);
std::vector<StartupChange> parse_record(const std::string& text);

// The product directory below the held host directory `host`, when it is
// there and a directory itself.
std::optional<dos::Directory> open_product_directory(const dos::Directory& host);

}  // namespace setupkit
