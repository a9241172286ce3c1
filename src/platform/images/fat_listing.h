// The tree of a FAT volume as mtools lists it.
//
// `mdir -/ -a S:/` lists every directory, each under a line "Directory for
// S:/PATH" with the path in the names that mtools addresses entries by,
// its entries in the order of the directory on disk: the short name in
// fixed columns (8 and 3 characters), the size or <DIR>, the date and time,
// and the long name where the entry has one. `mattrib -/ S:/` gives each
// entry's attributes (A, S, H, R in fixed columns) and its path. Both are
// read with the settings that run_mtools gives (24-hour clock, dates as
// yyyy-mm-dd).
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

struct FatEntry {
  std::string name;         // the short name in upper case, as DOS shows it: "ACAD.LSP"
  std::string mtools_name;  // how mtools addresses it: its long name, or the short name as listed
  bool directory = false;
  std::uint64_t size = 0;
  std::time_t mtime = 0;    // to the minute, as listed
  int attributes = 0;       // FA_RDONLY, FA_HIDDEN, FA_SYSTEM (find.h); 0x20 archive
};

struct FatTree {
  // Each directory by its mtools path ("S:/" for the root, "S:/ACAD"),
  // its entries in the directory's order, "." and ".." left out.
  std::map<std::string, std::vector<FatEntry>> directories;
  std::uint64_t free_bytes = 0;
};

constexpr int kFatArchive = 0x20;

// The mtools path of entry `name` of the directory `dir` ("S:/", "S:/ACAD").
std::string mtools_path_of(std::string_view dir, std::string_view name);

// Reads the output of `mdir -/ -a S:/` into *tree; false with *why when
// it is not of that form.
bool parse_fat_listing(std::string_view listing, FatTree* tree, std::string* why);

// Gives the entries of *tree the attributes that the output of
// `mattrib -/ S:/` names for them.
void apply_fat_attributes(std::string_view listing, FatTree* tree);

}  // namespace dos
