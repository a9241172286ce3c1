// Taking startup blocks out of a startup file's bytes.
//
// Only a block exactly as the installer writes it is taken out, whatever
// add-on path it names (a host tree moved to another drive letter or
// directory is cleaned too); every other byte stays. What the installation
// noted of the file (change_record.h) gives back what a block took the
// place of.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "hook/change_record.h"

namespace setupkit {

struct BlockSpan {
  std::size_t offset;
  std::size_t size;
};

// Every startup block in `bytes`, in order, none overlapping.
std::vector<BlockSpan> find_startup_blocks(std::string_view bytes);

// True when `bytes` holds something that loads the add-on or is left of a
// block: the block's comment line, or the tag marker.
bool mentions_the_addon(std::string_view bytes);

struct BlockRemoval {
  std::string bytes;       // the file's bytes without its blocks
  int blocks = 0;          // how many were taken out
  bool remove_file = false;  // the installer made the file: it goes whole
  bool changed_left = false;  // something of a block is left (changed by hand)
};

// The file's bytes without its blocks. `changes` are the record's notes of
// this file: a file noted as created that holds its blocks alone goes as a
// whole; a block that stands where a final 0x1A stood when it was written,
// with nothing but blocks after it now, gives the 0x1A back.
BlockRemoval remove_blocks(std::string_view bytes,
                           const std::vector<StartupChange>& changes);

}  // namespace setupkit
