/*
 * Works out what an installation would find and do, and hands back problems as reasons in its
 * results instead of ending the run. A caller first gets the Distribution, if there is a complete
 * one. look_at_product() then reports the state of the product directory and its files, with or
 * without a distribution to compare them with, while plan_product_files() needs one and gives an
 * action for each file and the bytes the copies will take. Both go through the same helpers for
 * names, for what may be replaced and for comparing bytes, so their answers agree.
 */
#include "install/product_look.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "core/names.h"
#include "platform/files/drives.h"
#include "platform/system/failure.h"
#include "platform/files/path_parts.h"
#include "platform/files/stream.h"

namespace setupkit {

namespace {

// An entry of `dir` named by its paths, the rest to fill in.
template <typename Entry>
Entry named(const dos::Directory& dir, const std::string& name) {
  Entry entry;
  entry.dos_path = dir.dos_path_of(name);
  entry.host_path = dir.host_path_of(name);
  return entry;
}

constexpr char kNotRegular[] = "is not a regular file, which the installer never opens";

// With no drive and no directory given, the result is a bare file name, fit to be looked up in a
// directory that is already held open.
std::string file_name(const char* name, const char* ext) {
  std::string merged;
  dos::fnmerge(&merged, nullptr, nullptr, name, ext);
  return merged;
}

// The entry of a distribution file in `folder`, as the installation takes
// it: a regular file, never a link.
std::optional<std::string> distribution_entry(const dos::Directory& folder,
                                              const char* name, const char* ext) {
  std::optional<std::string> entry = dos::match_entry(folder, file_name(name, ext));
  struct stat st;
  // The order of the tests matters: the entry is dereferenced only when there is one, and st is
  // read only after stat_entry() has filled it.
  if (!entry || dos::stat_entry(folder, *entry, &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  return entry;
}

// All or nothing: a single missing or unsuitable file gives nullopt, with no word on which one it
// was.
std::optional<Distribution> probe_distribution() {
  const std::optional<std::string> current = dos::current_directory();
  if (!current) return std::nullopt;
  std::optional<dos::Directory> folder = dos::open_directory(*current);
  // The directory is opened by its name, and another one may have taken that name since the run
  // started; its files would then be the wrong ones.
  if (!folder || !dos::is_working_directory(*folder)) return std::nullopt;
  std::optional<std::string> help =
      distribution_entry(*folder, names::addon_help, names::help_ext);
  std::optional<std::string> addon =
      distribution_entry(*folder, names::addon, names::program_ext);
  // The installer's own program has to be there too, but its entry is not kept, as it is not among
  // the files that are copied.
  if (!help || !addon ||
      !distribution_entry(*folder, names::installer, names::program_ext)) {
    return std::nullopt;
  }
  return Distribution{std::move(*folder), std::move(*help), std::move(*addon)};
}

// Why a product entry of stat `st` cannot be replaced, or "" when it can:
// nothing is written through a link, symbolic or hard.
std::string unreplaceable_reason(const struct stat& st) {
  // The error numbers in this function only lend their wording; no call has failed here, and errno
  // is not looked at.
  if (S_ISLNK(st.st_mode)) return dos::reason_text(ELOOP);
  if (S_ISDIR(st.st_mode)) return dos::reason_text(EISDIR);
  if (!S_ISREG(st.st_mode)) return kNotRegular;
  // The link count is the number of names a file has, so anything above 1 means that another name
  // shares these bytes.
  if (st.st_nlink > 1) return dos::reason_text(EMLINK);
  return "";
}

// True when both files hold the same bytes from their positions on;
// nullopt when either cannot be read.
std::optional<bool> same_bytes(dos::FILE* a, dos::FILE* b) {
  constexpr std::size_t kChunk = 64 << 10;
  std::string x(kChunk, '\0'), y(kChunk, '\0');
  for (;;) {
    const std::size_t n = dos::fread(x.data(), kChunk, a);
    const std::size_t m = dos::fread(y.data(), kChunk, b);
    // Has to come before the comparison: a read cut short by an error would otherwise look like a
    // difference, or like the end of both files.
    if (dos::ferror(a) || dos::ferror(b)) return std::nullopt;
    if (n != m || std::memcmp(x.data(), y.data(), n) != 0) return false;
    // Both reads were equally short and free of errors, so both files end here. Two equal files of
    // exactly 65,536 bytes take a second round, in which both reads give 0 and the answer is true.
    if (n < kChunk) return true;
  }
}

// Reads `file` to its end; false when it cannot be.
bool reads_whole(dos::FILE* file) {
  // The bytes are thrown away; what matters is whether the stream's error flag is set once the
  // scan stops.
  dos::fscan(file, [](const unsigned char*, std::size_t) { return dos::kScanOn; });
  return !dos::ferror(file);
}

// The product directory's entry in `host`, as the installation names it.
std::string product_dir_name(const dos::Directory& host) {
  const std::string wanted(names::product_dir);
  return dos::match_entry(host, wanted).value_or(wanted);
}

struct ProductFile {
  std::string name;    // in the product directory
  std::string source;  // in the distribution folder
};

// The help file comes first and the add-on second, and the results of both public functions list
// them in that order. Without a distribution the sources are empty strings, which look_at_file()
// then never opens.
std::vector<ProductFile> product_files(const Distribution* distribution) {
  return {
      {file_name(names::addon_help, names::help_ext), distribution ? distribution->help : ""},
      {file_name(names::addon, names::program_ext), distribution ? distribution->addon : ""},
  };
}

ProductEntry look_at_file(const dos::Directory& product, const ProductFile& file,
                          const Distribution* distribution) {
  ProductEntry entry = named<ProductEntry>(product, file.name);
  using Found = ProductEntry::Found;
  struct stat st;
  if (dos::stat_entry(product, file.name, &st) != 0) {
    entry.found = errno == ENOENT ? Found::kMissing : Found::kUnusable;
    if (entry.found == Found::kUnusable) entry.reason = dos::reason_text(errno);
    return entry;
  }
  // Unusable until shown otherwise: the early returns below add only a reason, and only a file
  // that was read to a result gets another state.
  entry.found = Found::kUnusable;
  entry.reason = unreplaceable_reason(st);
  if (!entry.reason.empty()) return entry;
  dos::FilePtr in = dos::fopen_at(product, file.name, "rb");
  if (!in) {
    entry.reason = dos::reason_text(errno);
    return entry;
  }
  dos::FilePtr source =
      distribution ? dos::fopen_at(distribution->folder, file.source, "rb")
                   : nullptr;
  // No distribution and a source that will not open are treated alike: the product file is only
  // read through, and kPresent then means readable but not compared.
  if (!source) {
    entry.found = reads_whole(in.get()) ? Found::kPresent : Found::kUnusable;
  } else if (const std::optional<bool> same = same_bytes(in.get(), source.get())) {
    entry.found = *same ? Found::kSame : Found::kDiffers;
  }
  // Reached with kUnusable only when reading failed after the opening; the stream's flag does not
  // say why, so the general input/output error is given.
  if (entry.found == Found::kUnusable) entry.reason = dos::reason_text(EIO);
  return entry;
}

// What `n` bytes take on a file system whose files take whole `block`s.
unsigned long long whole_blocks(long long n, unsigned long long block) {
  // A negative length, as a failed length query gives, counts as 0; converted as it stands it
  // would become a huge unsigned number.
  const auto bytes = static_cast<unsigned long long>(n < 0 ? 0 : n);
  if (block == 0) return bytes;
  // Rounds up: with blocks of 4096, 5000 bytes become (5000 + 4095) / 4096 = 2 blocks, or 8192
  // bytes, and 0 bytes stay 0.
  return (bytes + block - 1) / block * block;
}

}  // namespace

std::optional<Distribution> look_for_distribution() {
  std::optional<Distribution> found = probe_distribution();
  // Not finding one is no failure of the run.
  dos::clear_failure();
  return found;
}

// When the directory is missing or unusable, the result has no entries for files at all, so a
// caller has to look at the directory's state first.
ProductLook look_at_product(const dos::Directory& host,
                            const Distribution* distribution) {
  ProductLook look;
  const std::string name = product_dir_name(host);
  look.directory = named<ProductEntry>(host, name);
  using Found = ProductEntry::Found;
  struct stat st;
  if (dos::stat_entry(host, name, &st) != 0) {
    look.directory.found = errno == ENOENT ? Found::kMissing : Found::kUnusable;
    if (look.directory.found == Found::kUnusable) look.directory.reason = dos::reason_text(errno);
    return look;
  }
  std::optional<dos::Directory> product =
      S_ISDIR(st.st_mode) ? dos::open_subdirectory(host, name) : std::nullopt;
  if (!product) {
    look.directory.found = Found::kUnusable;
    // errno tells something only for a real directory, since only then was opening tried; the
    // other two reasons come from the type alone.
    look.directory.reason = S_ISLNK(st.st_mode) ? dos::reason_text(ELOOP)
                            : S_ISDIR(st.st_mode) ? dos::reason_text(errno)
                                                  : "is not a directory";
    return look;
  }
  look.directory.found = Found::kPresent;
  for (const ProductFile& file : product_files(distribution)) {
    look.files.push_back(look_at_file(*product, file, distribution));
  }
  return look;
}

// Returns early once the directory rules the installation out: the reason is set, the directory's
// action keeps its initial value and the list of files stays empty.
ProductPlan plan_product_files(const dos::Directory& host,
                               const Distribution& distribution) {
  ProductPlan plan;
  using Action = ProductStep::Action;
  const std::string name = product_dir_name(host);
  plan.directory = named<ProductStep>(host, name);
  struct stat st;
  const bool there = dos::stat_entry(host, name, &st) == 0;
  if (there) {
    plan.product = S_ISDIR(st.st_mode) ? dos::open_subdirectory(host, name) : std::nullopt;
    if (!plan.product) {
      plan.directory.reason = S_ISLNK(st.st_mode)  ? dos::reason_text(ELOOP)
                              : S_ISDIR(st.st_mode) ? dos::reason_text(errno)
                                                    : "is not a directory";
      return plan;
    }
  } else if (errno != ENOENT) {
    plan.directory.reason = dos::reason_text(errno);
    return plan;
  }
  // The copies are new files made in the product directory.
  const dos::Directory& into = plan.product ? *plan.product : host;
  // Asked of the directory that gets the next new entry: the product directory if it exists,
  // otherwise the host directory in which it would be made.
  if (dos::may_write(into, ".") != 0) {
    plan.directory.reason = there ? "takes no new files: " + dos::reason_text(errno)
                                  : "cannot be made: " + dos::reason_text(errno);
    return plan;
  }
  plan.directory.action = there ? Action::kUse : Action::kCreate;
  const std::optional<dos::Room> room = dos::room_of(into);
  const unsigned long long block = room ? room->block : 0;
  // A new directory is counted as one block. With blocks of 4096 and files of 5000 and 100 bytes
  // to copy, the total is 4096 + 8192 + 4096 = 16,384. If the room is unknown, block is 0 and the
  // plain sizes are added up.
  if (!there) plan.bytes += block;

  for (const ProductFile& file : product_files(&distribution)) {
    const std::string dos_path =
        plan.product ? plan.product->dos_path_of(file.name)
                     : host.dos_path_of(name) + "\\" + file.name;
    // A directory still to be made cannot be asked for its paths, so they are put together from
    // those of the host directory.
    const std::string host_path =
        plan.product ? plan.product->host_path_of(file.name)
                     : host.host_path_of(name) + "/" + file.name;
    ProductStep step;
    step.dos_path = dos_path;
    step.host_path = host_path;
    dos::FilePtr source = dos::fopen_at(distribution.folder, file.source, "rb");
    if (!source) {
      // A source that cannot be opened stops only its own step; the loop goes on, so the plan
      // still covers the other file.
      step.reason = dos::reason_text(errno);
      plan.files.push_back(std::move(step));
      continue;
    }
    // Copying is the assumption, and it stands when no old file is found. An old file that cannot
    // be opened or compared is also copied over; only a proven match makes it kUnchanged.
    step.action = Action::kCopy;
    if (plan.product && dos::stat_entry(*plan.product, file.name, &st) == 0) {
      step.reason = unreplaceable_reason(st);
      if (!step.reason.empty()) {
        step.action = Action::kBlocked;
      } else if (dos::FilePtr old = dos::fopen_at(*plan.product, file.name, "rb")) {
        if (same_bytes(old.get(), source.get()).value_or(false)) {
          step.action = Action::kUnchanged;
        }
      }
    }
    if (step.action == Action::kCopy) {
      // The size of the old file is not taken off: install_product_files() makes both copies
      // before either takes its name, so old and new are on the disk together for a while.
      plan.bytes += whole_blocks(dos::filelength(source.get()), block);
    }
    plan.files.push_back(std::move(step));
  }
  return plan;
}

}  // namespace setupkit
