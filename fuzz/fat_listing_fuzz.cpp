// Fuzz target: reading mtools's listings of a FAT volume.
//
// Input: what `mdir -/ -a` and then `mattrib -/` printed, split at the
// first NUL byte. A FAT image may come from anyone, and its names from
// whoever made it: whatever the listings hold, every entry read has a
// short name in upper case with no separator in it, a name for mtools, and
// only attribute bits that FAT has.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_fail.h"
#include "platform/images/fat_listing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view listing = input.substr(0, split);
  const std::string_view attributes =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  dos::FatTree tree;
  std::string why;
  if (!dos::parse_fat_listing(listing, &tree, &why)) {
    if (why.empty()) fail("a refusal without a reason");
    return 0;
  }
  dos::apply_fat_attributes(attributes, &tree);
  for (const auto& [path, entries] : tree.directories) {
    if (!path.starts_with("S:/")) fail("a directory that is not below S:/");
    for (const dos::FatEntry& entry : entries) {
      if (entry.name.empty() || entry.mtools_name.empty()) fail("an entry without a name");
      if (entry.name == "." || entry.name == "..") fail("a dot entry listed");
      for (const char c : entry.name) {
        if (c >= 'a' && c <= 'z') fail("a short name that is not upper case");
        if (c == '/' || c == '\n') fail("a short name with a separator");
      }
      if ((entry.attributes & ~0x27) != 0) fail("an attribute FAT does not have");
    }
  }
  return 0;
}
