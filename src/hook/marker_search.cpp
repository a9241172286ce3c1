#include "hook/marker_search.h"

#include <string>
#include <string_view>

#include "core/fatal_exit.h"
#include "hook/marker_scan.h"
#include "platform/console.h"
#include "platform/failure.h"
#include "platform/program_exit.h"
#include "platform/stream.h"

namespace setupkit {

void read_after_marker(const char* marker, char* out, std::uint16_t count,
         const char* path) {
  dos::FilePtr file = dos::fopen(path, "rb");
  if (!file) {
    dos::printf("\nCannot open input file.\n");
    dos::exit_program(1);
  }
  // The file's bytes are scanned where the stream holds them; the scan
  // stops just after the marker, where the bytes asked for are read.
  MarkerScan scan{std::string_view(marker)};
  bool found = false;
  dos::fscan(file.get(), [&](const unsigned char* data, std::size_t n) {
    const std::size_t end = scan.feed(data, n);
    found = end != MarkerScan::kNotFound;
    return found ? end : dos::kScanOn;
  });
  // A file that could not be read to its end is not one without the
  // marker: tagging it would add a second block.
  if (dos::ferror(file.get())) fatal_exit(kFileError);
  if (!found) return;
  if (dos::fread(out, count, file.get()) != count) {
    if (!dos::ferror(file.get())) {
      dos::record_failure_text(path, std::string("ends right after the name ") + marker);
    }
    fatal_exit(dos::ferror(file.get()) ? kFileError : kSourceNotFound);
  }
}

}  // namespace setupkit
