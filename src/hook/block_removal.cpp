#include "hook/block_removal.h"

#include <algorithm>

#include "core/host_location.h"
#include "core/names.h"
#include "hook/startup_block.h"

namespace setupkit {

namespace {

constexpr char kEofMark = 0x1A;

// The block's bytes around its two add-on paths: before the first, between
// them, after the second.
struct BlockParts {
  std::string before, between, after;
};

const BlockParts& block_parts() {
  static const BlockParts parts = [] {
    constexpr char kHole = '\x01';
    const std::string block = block_as_written(std::string(1, kHole));
    const std::size_t first = block.find(kHole);
    const std::size_t second = block.find(kHole, first + 1);
    return BlockParts{block.substr(0, first),
                      block.substr(first + 1, second - first - 1),
                      block.substr(second + 1)};
  }();
  return parts;
}

// A literal path as the installer writes one: the add-on's file name in the
// product directory at its end, every backslash doubled, no quote, line end
// or control byte, within the room of a DOS path.
bool is_addon_literal(std::string_view literal) {
  const std::string tail = std::string("\\\\") + static_cast<const char*>(names::product_dir_part) +
                           "\\\\" + static_cast<const char*>(names::tag_marker);
  if (literal.size() > kPathRoom || !literal.ends_with(tail)) return false;
  std::size_t run = 0;
  for (const char c : literal) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '"') return false;
    if (c == '\\') {
      ++run;
      continue;
    }
    if (run % 2 != 0) return false;
    run = 0;
  }
  return run % 2 == 0;
}

// The size of the block that begins at `offset`, or 0 when none does.
std::size_t block_at(std::string_view bytes, std::size_t offset) {
  const BlockParts& parts = block_parts();
  std::string_view rest = bytes.substr(offset);
  if (!rest.starts_with(parts.before)) return 0;
  rest.remove_prefix(parts.before.size());
  const std::size_t quote = rest.find('"');
  if (quote == std::string_view::npos) return 0;
  const std::string_view literal = rest.substr(0, quote);
  if (!is_addon_literal(literal)) return 0;
  rest.remove_prefix(quote);
  const std::string second = parts.between + std::string(literal) + parts.after;
  if (!rest.starts_with(second)) return 0;
  return parts.before.size() + literal.size() + second.size();
}

bool is_created(const std::vector<StartupChange>& changes) {
  return std::any_of(changes.begin(), changes.end(),
                     [](const StartupChange& c) { return c.created; });
}

// The block at `offset` took the place of the 0x1A that ended the file.
bool replaced_eof_mark(const std::vector<StartupChange>& changes,
                       std::size_t offset) {
  return std::any_of(changes.begin(), changes.end(), [&](const StartupChange& c) {
    return !c.created && c.ended_in_eof_mark &&
           c.length_before == static_cast<long long>(offset) + 1;
  });
}

}  // namespace

std::vector<BlockSpan> find_startup_blocks(std::string_view bytes) {
  std::vector<BlockSpan> spans;
  const std::string& before = block_parts().before;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = bytes.find(before, from);
    if (at == std::string_view::npos) return spans;
    const std::size_t size = block_at(bytes, at);
    if (size == 0) {
      from = at + 1;
      continue;
    }
    spans.push_back({at, size});
    from = at + size;
  }
}

bool mentions_the_addon(std::string_view bytes) {
  // The comment line without the line end that opens the block.
  const std::string_view comment =
      std::string_view(block_parts().before).substr(2, block_parts().before.find('\r', 2) - 2);
  const std::string marker = std::string(static_cast<const char*>(names::tag_marker)) + "\"";
  return bytes.find(comment) != std::string_view::npos ||
         bytes.find(marker) != std::string_view::npos;
}

BlockRemoval remove_blocks(std::string_view bytes,
                           const std::vector<StartupChange>& changes) {
  const std::vector<BlockSpan> spans = find_startup_blocks(bytes);
  BlockRemoval removal;
  removal.blocks = static_cast<int>(spans.size());
  // From which block on only blocks follow, up to the file's end.
  std::size_t trailing = spans.size();
  std::size_t end = bytes.size();
  while (trailing > 0 && spans[trailing - 1].offset + spans[trailing - 1].size == end) {
    --trailing;
    end = spans[trailing].offset;
  }
  std::size_t kept_from = 0;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    removal.bytes.append(bytes.substr(kept_from, spans[i].offset - kept_from));
    if (i >= trailing && replaced_eof_mark(changes, spans[i].offset)) {
      removal.bytes.push_back(kEofMark);
    }
    kept_from = spans[i].offset + spans[i].size;
  }
  removal.bytes.append(bytes.substr(kept_from));
  removal.changed_left = mentions_the_addon(removal.bytes);
  removal.remove_file = !spans.empty() && removal.bytes.empty() && is_created(changes);
  return removal;
}

}  // namespace setupkit
