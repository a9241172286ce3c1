#include "hook/marker_search.h"

#include <string>
#include <string_view>

#include "core/fatal_exit.h"
#include "hook/marker_scan.h"
#include "platform/console/console.h"
#include "platform/files/diagnostic_line.h"
#include "platform/files/stream.h"
#include "platform/system/program_exit.h"

namespace setupkit {

void read_after_marker(const char* marker, char* out, std::uint16_t count,
                       dos::FILE* file) {
  // The file's bytes are scanned where the stream holds them; the scan
  // stops just after the marker, where the bytes asked for are read.
  MarkerScan scan{std::string_view(marker)};
  bool found = false;
  dos::fscan(file, [&](const unsigned char* data, std::size_t n) {
    const std::size_t end = scan.feed(data, n);
    found = end != MarkerScan::kNotFound;
    return found ? end : dos::kScanOn;
  });
  // A file that could not be read to its end is not one without the
  // marker: tagging it would add a second block.
  if (dos::ferror(file)) fatal_exit(kFileError);
  if (!found) return;
  if (dos::fread(out, count, file) != count) {
    if (!dos::ferror(file)) {
      dos::record_failure_text(dos::name_of(file),
                               std::string("ends right after the name ") + marker);
    }
    fatal_exit(dos::ferror(file) ? kFileError : kSourceNotFound);
  }
}

void exit_cannot_open_input() {
  dos::printf("\nCannot open input file.\n");
  dos::exit_program(1);
}

}  // namespace setupkit
