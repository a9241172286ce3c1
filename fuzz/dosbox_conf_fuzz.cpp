// Fuzz target: reading the mounts of a DOSBox configuration.
//
// Input: the text of a configuration file. Whatever it holds, each drive
// that comes out is a letter A to Y given once, with an absolute root, and
// each mount that gives no drive is named by the line it stands on.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_fail.h"
#include "platform/files/dosbox_mounts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view conf(reinterpret_cast<const char*>(data), size);
  for (const std::string_view home : {std::string_view("/home/u"), std::string_view()}) {
    const dos::DosboxMounts mounts = dos::parse_dosbox_mounts(conf, home);
    bool seen[26] = {};
    for (const dos::DosboxMount& mount : mounts.mounted) {
      if (mount.letter < 'A' || mount.letter > 'Y') fail("a drive that is not A to Y");
      if (seen[mount.letter - 'A']) fail("a drive given twice");
      seen[mount.letter - 'A'] = true;
      if (mount.root.empty() || mount.root[0] != '/') fail("a root that is not absolute");
    }
    for (const std::string& line : mounts.unmapped) {
      if (!line.starts_with("line ") || !line.ends_with(")")) fail("an unmapped mount's line");
    }
  }
  return 0;
}
