#include "install/copy.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/fatal_exit.h"
#include "install/progress.h"
#include "platform/console/console.h"
#include "platform/files/directory.h"
#include "platform/files/replacement.h"
#include "platform/files/stream.h"
#include "platform/system/failure.h"
#include "screen/screen.h"

namespace setupkit {

namespace {

// The most one step of the copy moves: large enough that a copy costs few
// system calls. With the display, a step also ends where the display's
// next step falls, so that the bar moves on as the bytes do.
constexpr std::size_t kStepSize = 4 << 20;

constexpr char kFullBlock = '\xDB';
constexpr char kBanner[] = "\xB2\xB1\xB0\x10 DECOMPRESSING \x11\xB0\xB1\xB2";

// What plain text shows of the display: one line, the file and the
// percentage last drawn.
void show_live_line(const char* label, int percent) {
  std::string line = "Copying File: ";
  line.append(label);
  if (percent >= 0) {
    const dos::PrintfArg arg = dos::to_printf_arg(percent);
    line.push_back(' ');
    line.append(dos::format("%3d %", &arg, 1));
  }
  dos::live_line(line);
}

void draw_frame(const char* label) {
  dos::begin_live_line();
  show_live_line(label, -1);
  dos::gotoxy(30, kProgressTextRow);
  dos::printf("Copying File:");
  dos::gotoxy(5, kProgressTextRow);
  dos::printf("0%");
  dos::gotoxy(10, kProgressTextRow);
  dos::printf("%s", label);
  dos::gotoxy(73, kProgressTextRow);
  dos::printf("100%");
  draw_box(3, kProgressBarRow - 1, std::string(kBarCells, ' ').c_str());
  dos::flush_frame();
}

void draw_steps(const std::vector<ProgressStep>& steps, const char* label) {
  for (const ProgressStep& step : steps) {
    dos::gotoxy(kPercentColumn, kProgressTextRow);
    dos::printf("%3d %", static_cast<int>(step.percent));
    dos::gotoxy(step.column, kProgressBarRow);
    dos::printf("%c", kFullBlock);
    // Each step is a frame of its own, however many one part of the copy
    // passed; plain text shows the last.
    if (&step == &steps.back()) show_live_line(label, step.percent);
    dos::flush_frame();
  }
}

// Plain text shows the banner on the line after the display's.
void draw_banner(int column) {
  dos::end_live_line();
  dos::gotoxy(column, kProgressBarRow);
  dos::printf("%s", kBanner);
  dos::flush_frame();
}

// True when the entry `destination` of `to`, of stat `destination`, is the
// file open as `in`, so that the copy has nothing to do. A link counts as
// itself, never as the file it points to.
bool same_file(dos::FILE* in, const struct stat& destination) {
  const std::optional<dos::Identity> from = dos::identity_of(in);
  return from && *from == dos::Identity{destination.st_dev, destination.st_ino};
}

// Nothing is written through a link: a destination that is a link, a
// special file or a file with more than one hard link cannot be replaced.
bool replaceable(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_nlink == 1;
}

// Names, for the line that says what failed, a destination that cannot be
// replaced and why.
void record_not_replaceable(const dos::Directory& to, const char* destination,
                            const struct stat& st) {
  const std::string dos_path = to.dos_path_of(destination);
  const std::string host_path = to.host_path_of(destination);
  if (S_ISLNK(st.st_mode)) {
    dos::record_failure(dos_path, host_path, ELOOP);
  } else if (S_ISDIR(st.st_mode)) {
    dos::record_failure(dos_path, host_path, EISDIR);
  } else if (S_ISREG(st.st_mode)) {
    dos::record_failure(dos_path, host_path, EMLINK);
  } else {
    dos::record_failure_text(dos_path, host_path,
                             "is not a regular file, which the installer never opens");
  }
}

// Copies step by step until the source's end, counting for the display
// what the byte-at-a-time copy counted: each byte read and written, and the
// final read that meets the end. The file system shares the source's
// storage where it can (a reflink), else the kernel copies, else the bytes
// pass through the streams' buffers. A failed read or write ends the
// program after the bytes before it are written and their steps drawn.
// After each step the storage starts writing what the file has taken, and
// now and then flushes it while the copy goes on, so that the fsync at the
// end finds most of it on storage already.
void copy_steps(dos::FILE* in, dos::FILE* out, ProgressCounter* progress,
                const char* label) {
  const long long cloned = dos::fclone(in, out);
  if (cloned > 0 && progress != nullptr) draw_steps(progress->count(cloned), label);
  for (;;) {
    const std::size_t step =
        progress != nullptr
            ? static_cast<std::size_t>(progress->reads_before_next_step(kStepSize))
            : kStepSize;
    const std::size_t put = dos::fcopy(in, out, step);
    const bool failed = dos::ferror(in) != 0 || dos::ferror(out) != 0;
    const bool end = !failed && dos::feof(in) != 0;
    if (progress != nullptr) {
      draw_steps(progress->count(static_cast<std::int64_t>(put) + (end ? 1 : 0)), label);
    }
    if (failed) fatal_exit(kFileError);
    if (end) return;
    dos::fwriteback(out);
  }
}

}  // namespace

StagedCopy::StagedCopy(const dos::Directory& dir, const char* destination)
    : dir_(&dir), destination_(destination) {}

StagedCopy::StagedCopy(StagedCopy&& other) noexcept
    : dir_(other.dir_),
      destination_(std::move(other.destination_)),
      new_name_(std::exchange(other.new_name_, {})) {}

StagedCopy::~StagedCopy() {
  if (new_name_.empty()) return;
  dos::remove_entry(*dir_, new_name_);
  dos::retell_failure(dir_->dos_path_of(new_name_), dir_->dos_path_of(destination_),
                      dir_->host_path_of(destination_));
}

void StagedCopy::take_name() {
  if (new_name_.empty()) return;
  if (dos::rename_entry(*dir_, new_name_, destination_) != 0) fatal_exit(kFileError);
  new_name_.clear();
}

StagedCopy copy_file(const dos::Directory& to, const char* destination,
                     const dos::Directory& from, const char* source,
                     const char* label) {
  dos::FilePtr in = dos::fopen_at(from, source, "rb");
  if (!in) fatal_exit(kFileError);
  struct stat existing;
  const bool exists = dos::stat_entry(to, destination, &existing) == 0;
  if (!exists && errno != ENOENT) {
    dos::record_failure(to.dos_path_of(destination), to.host_path_of(destination), errno);
    fatal_exit(kFileError);
  }
  const bool same = exists && same_file(in.get(), existing);
  if (exists && !same && !replaceable(existing)) {
    record_not_replaceable(to, destination, existing);
    fatal_exit(kFileError);
  }
  StagedCopy staged(to, destination);
  dos::FilePtr out;
  if (!same) {
    out = dos::create_replacement(to, destination, &staged.new_name_);
    if (!out) {
      staged.new_name_.clear();
      fatal_exit(kFileError);
    }
  }

  std::optional<ProgressCounter> progress;
  const long long size = dos::filelength(in.get());
  if (label != nullptr) {
    draw_frame(label);
    progress.emplace(size);
  }

  if (same) {
    // The file already holds every byte; the display shows a whole copy.
    if (progress && size >= 0) draw_steps(progress->count(size + 1), label);
  } else {
    copy_steps(in.get(), out.get(), progress ? &*progress : nullptr, label);
    if (dos::fsync(out.get()) != 0) fatal_exit(kFileError);
  }

  if (progress) draw_banner(progress->banner_column());
  dos::fclose(std::move(in));
  if (out && dos::fclose(std::move(out)) != 0) fatal_exit(kFileError);
  return staged;
}

void remove_leftover_copies(const dos::Directory& dir) {
  std::vector<dos::DirEntry> entries;
  if (!dos::list_entries(dir, &entries)) return;
  for (const dos::DirEntry& entry : entries) {
    if (entry.name.starts_with(dos::kNewFilePrefix)) {
      dos::remove_entry(dir, entry.name);
    }
  }
}

}  // namespace setupkit
