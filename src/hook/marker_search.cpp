#include "hook/marker_search.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "driver/fatal.h"
#include "hook/marker_scan.h"
#include "platform/console.h"
#include "platform/program_exit.h"
#include "platform/stream.h"

namespace {

// Big enough that a large startup file costs few reads, small enough to
// stay in the processor's cache.
constexpr std::size_t kBlockSize = 256 * 1024;

// The `count` bytes after the marker: `available` of them already read at
// `ready`, the rest still in the file. Ends the program when they are not
// all there (code 4) or cannot be read (code 5).
void read_after_marker(const unsigned char* ready, std::size_t available,
                       char* out, std::size_t count, dos::FILE* file) {
  const std::size_t have = std::min(available, count);
  std::memcpy(out, ready, have);
  if (have == count) return;
  const std::size_t rest = count - have;
  if (dos::fread(out + have, rest, file) == rest) return;
  me(dos::ferror(file) ? kFileError : kSourceNotFound);
}

}  // namespace

void sar(const char* marker, char* out, std::uint16_t count,
         const char* path) {
  dos::FilePtr file = dos::fopen(path, "rb");
  if (!file) {
    dos::printf("\nCannot open input file.\n");
    dos::exit_program(1);
  }
  MarkerScan scan{std::string_view(marker)};
  const auto block = std::make_unique<unsigned char[]>(kBlockSize);
  for (;;) {
    const std::size_t n = dos::fread(block.get(), kBlockSize, file.get());
    const std::size_t end = scan.feed(block.get(), n);
    if (end != MarkerScan::kNotFound) {
      read_after_marker(block.get() + end, n - end, out, count, file.get());
      return;
    }
    if (n < kBlockSize) {
      // A file that could not be read to its end is not one without the
      // marker: tagging it would add a second block.
      if (dos::ferror(file.get())) me(kFileError);
      return;
    }
  }
}
