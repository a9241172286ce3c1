#include "hook/marker_search.h"

#include <cstring>
#include <string>
#include <string_view>

#include "core/fatal_exit.h"
#include "hook/marker_scan.h"
#include "platform/console/console.h"
#include "platform/files/diagnostic_line.h"
#include "platform/files/stream.h"
#include "platform/system/program_exit.h"

namespace setupkit {

namespace {

constexpr int kNoStop = -1;
constexpr unsigned char kEofMark = 0x1A;

// Scans on from the stream's position for `marker`, up to the first byte
// `stop` when it is not kNoStop: true with the stream just after the
// marker, or false with *stopped_at the offset of that byte from where the
// scan began (-1 when the file ended first). A file that could not be read
// to its end is not one without the marker: code 5.
bool scan_for_marker(const char* marker, dos::FILE* file, int stop,
                     long long* stopped_at) {
  // The file's bytes are scanned where the stream holds them.
  MarkerScan scan{std::string_view(marker)};
  bool found = false;
  long long seen = 0;
  *stopped_at = -1;
  dos::fscan(file, [&](const unsigned char* data, std::size_t n) {
    std::size_t limit = n;
    if (stop != kNoStop) {
      const void* at = std::memchr(data, stop, n);
      if (at != nullptr) limit = static_cast<std::size_t>(static_cast<const unsigned char*>(at) - data);
    }
    const std::size_t end = scan.feed(data, limit);
    found = end != MarkerScan::kNotFound;
    if (found) return end;
    if (limit < n) {
      *stopped_at = seen + static_cast<long long>(limit);
      return limit;
    }
    seen += static_cast<long long>(n);
    return dos::kScanOn;
  });
  if (dos::ferror(file)) fatal_exit(kFileError);
  return found;
}

// The offset of the first byte `byte` from the stream's position on, or -1
// when the file ends first; code 5 when it cannot be read.
long long find_byte(dos::FILE* file, unsigned char byte) {
  long long seen = 0;
  long long found = -1;
  dos::fscan(file, [&](const unsigned char* data, std::size_t n) {
    const void* at = std::memchr(data, byte, n);
    if (at == nullptr) {
      seen += static_cast<long long>(n);
      return dos::kScanOn;
    }
    const auto offset = static_cast<std::size_t>(static_cast<const unsigned char*>(at) - data);
    found = seen + static_cast<long long>(offset);
    return offset;
  });
  if (dos::ferror(file)) fatal_exit(kFileError);
  return found;
}

// Reads the `count` bytes after a marker just found; code 4 when the file
// ends before them, code 5 when it cannot be read.
void read_after(const char* marker, char* out, std::uint16_t count, dos::FILE* file) {
  if (dos::fread(out, count, file) == count) return;
  if (!dos::ferror(file)) {
    dos::record_failure_text(dos::name_of(file),
                             std::string("ends right after the name ") + marker);
  }
  fatal_exit(dos::ferror(file) ? kFileError : kSourceNotFound);
}

}  // namespace

void read_after_marker(const char* marker, char* out, std::uint16_t count,
                       dos::FILE* file) {
  long long stopped_at = -1;
  if (scan_for_marker(marker, file, kNoStop, &stopped_at)) {
    read_after(marker, out, count, file);
  }
}

StartupText read_startup_text(const char* marker, dos::FILE* file) {
  long long stopped_at = -1;
  if (!scan_for_marker(marker, file, kEofMark, &stopped_at)) {
    return {false, stopped_at};
  }
  char after = 0;
  read_after(marker, &after, 1, file);
  const long long position = dos::ftell(file);
  if (after == '"') return {true, -1};
  if (static_cast<unsigned char>(after) == kEofMark) return {false, position - 1};
  // A mention of the name without the quote: the mark may lie further on.
  const long long mark = find_byte(file, kEofMark);
  return {false, mark < 0 ? -1 : position + mark};
}

void exit_cannot_open_input() {
  dos::printf("\nCannot open input file.\n");
  dos::exit_program(1);
}

}  // namespace setupkit
