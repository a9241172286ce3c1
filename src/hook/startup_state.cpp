#include "hook/startup_state.h"

#include <cstring>
#include <string_view>

#include "core/names.h"
#include "hook/marker_scan.h"

namespace setupkit {

std::optional<StartupState> read_startup_state(dos::FILE* file) {
  MarkerScan scan{std::string_view(names::tag_marker)};
  constexpr long long kNone = -1;
  long long offset = 0;         // of the block being scanned
  long long end_mark = kNone;   // offset of the first 0x1A
  long long after = kNone;      // offset just past the first marker
  int next = -1;                // the byte there, -1 at the file's end
  dos::fscan(file, [&](const unsigned char* data, std::size_t n) {
    if (end_mark == kNone) {
      if (const void* hit = std::memchr(data, 0x1A, n)) {
        end_mark = offset + (static_cast<const unsigned char*>(hit) - data);
      }
    }
    std::size_t from = 0;
    if (after == kNone) {
      const std::size_t end = scan.feed(data, n);
      if (end != MarkerScan::kNotFound) {
        after = offset + static_cast<long long>(end);
        from = end;
      }
    }
    if (after != kNone && next < 0 && from < n) next = data[from];
    offset += static_cast<long long>(n);
    // Once both are known nothing later changes the answer.
    return after != kNone && next >= 0 && end_mark != kNone ? n : dos::kScanOn;
  });
  if (dos::ferror(file)) return std::nullopt;
  if (after == kNone) return StartupState::kUntagged;
  // A marker cannot hold 0x1A: it lies wholly before the mark or after it.
  if (end_mark != kNone && after > end_mark) {
    return next == '"' ? StartupState::kTaggedPastEnd : StartupState::kUntagged;
  }
  if (next < 0) return StartupState::kEndsAfterMarker;
  return next == '"' ? StartupState::kTagged : StartupState::kUntagged;
}

}  // namespace setupkit
