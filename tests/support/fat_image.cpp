/*
 * Builds FAT images and inspects them by running external tools and parsing their output. Each
 * tool call goes through run_tool, which fixes the environment, and must turns a non-zero status
 * into an exception where failure is not an answer in itself. An Image carries the byte offset of
 * its volume, so the same mtools calls work on a bare volume and on a partition. Tests can take a
 * Listing before and after a run and pass both to differences; the order of entries counts there.
 */
#include "support/fat_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "harness/scratch.h"

extern char** environ;

namespace fat_image {

namespace {

// The tools below count in different units: sectors here, 1 KiB blocks for the sizes given to
// mkfs.fat, and bytes for Image::offset. The disk has 65 * 16 * 63 = 65520 sectors, which is
// 33,546,240 bytes.
constexpr std::uint64_t kSector = 512;
// The hard disk: 65 cylinders of 16 heads and 63 sectors, a size DOSBox
// finds the geometry of by itself; the partition from sector 2048 to the end.
constexpr std::uint64_t kDiskSectors = 65 * 16 * 63;
constexpr std::uint64_t kPartitionStart = 2048;

// The tool's path: on PATH, or in the system directories where dosfstools
// puts it.
std::string find_tool(const std::string& name) {
  const char* path = std::getenv("PATH");
  // The system directories come last, so a tool found earlier on PATH wins.
  std::string dirs = std::string(path != nullptr ? path : "/usr/bin:/bin") + ":/usr/sbin:/sbin";
  std::istringstream in(dirs);
  for (std::string dir; std::getline(in, dir, ':');) {
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
  }
  return "";
}

// A folder of the test program's own: the empty configuration file and
// the home without one that mtools gets, and the files passed through it.
const harness::ScratchDir& own_folder() {
  // Made on the first call and then shared by all later ones, so a file written here under a fixed
  // name replaces the one from the call before.
  static const std::unique_ptr<harness::ScratchDir> folder = [] {
    auto made = std::make_unique<harness::ScratchDir>();
    harness::write_file(*made / "mtoolsrc", "");
    harness::make_dirs(*made / "home");
    return made;
  }();
  return *folder;
}

// Throws when the tool is not found, before anything is started.
harness::RunOptions tool_options(const std::string& tool, std::vector<std::string> args) {
  harness::RunOptions options;
  options.program = find_tool(tool);
  if (options.program.empty()) throw std::runtime_error(tool + " is not installed");
  options.args = std::move(args);
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string entry = *variable;
    // Inherited variables are matched by prefix, so MTOOLS settings that are not named below are
    // dropped too.
    if (entry.starts_with("MTOOLS")) options.unset_env.push_back(entry.substr(0, entry.find('=')));
  }
  options.env["MTOOLSRC"] = own_folder() / "mtoolsrc";
  options.env["HOME"] = own_folder() / "home";
  // Keeps messages untranslated; list looks for the English words "not found".
  options.env["LC_ALL"] = "C";
  // The flags a configuration could set, as mtools has them by default.
  for (const char* flag : {"MTOOLS_SKIP_CHECK", "MTOOLS_FAT_COMPATIBILITY", "MTOOLS_LOWER_CASE",
                           "MTOOLS_NO_VFAT", "MTOOLS_DOTTED_DIR"}) {
    options.env[flag] = "0";
  }
  options.env["MTOOLS_NAME_NUMERIC_TAIL"] = "1";
  options.env["MTOOLS_TWENTY_FOUR_HOUR_CLOCK"] = "1";
  return options;
}

harness::PipedResult run_tool(const std::string& tool, std::vector<std::string> args) {
  return harness::run_piped(tool_options(tool, std::move(args)), "", 30000);
}

// Hands back its own argument, often a temporary that dies at the end of the full expression.
// Callers therefore copy the result or use .out at once; binding the returned reference to a name
// would leave it dangling.
const harness::PipedResult& must(const harness::PipedResult& result, const std::string& what) {
  if (result.status != 0) {
    throw std::runtime_error(what + " failed (status " + std::to_string(result.status) +
                             "): " + result.err + result.out);
  }
  return result;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Blank lines are dropped so that the remaining lines can be paired with entries by index.
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// A partition table of one entry: the FAT16 partition over the rest of
// the disk, and the boot signature.
void write_partition_table(const std::string& path) {
  // O_EXCL makes an existing file an error instead of overwriting an image.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
  // Least significant byte first, as the partition table stores numbers: 2048 becomes 00 08 00 00.
  // The partition length is 65520 - 2048 = 63472 sectors.
  const auto le32 = [](std::uint64_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  // Cylinder, head and sector of the first and last sector, for 16 heads
  // of 63 sectors: 2048 is 2/0/33, 65519 is 64/15/63.
  const std::string entry = std::string("\x80\x00\x21\x02\x06\x0f\x3f\x40", 8) +
                            le32(kPartitionStart) + le32(kDiskSectors - kPartitionStart);
  // The file gets its full size first, and the bytes not written afterwards read as zero, which
  // leaves the other three table slots empty. The 16-byte entry goes into the first slot at 446,
  // and the signature fills the last two bytes of the sector.
  const bool written = ftruncate(fd, static_cast<off_t>(kDiskSectors * kSector)) == 0 &&
                       pwrite(fd, entry.data(), entry.size(), 446) == 16 &&
                       pwrite(fd, "\x55\xaa", 2, 510) == 2;
  // Saved before close, which may change errno.
  const int error = errno;
  close(fd);
  if (!written) throw std::runtime_error("cannot write " + path + ": " + std::strerror(error));
}

}  // namespace

std::string tools_missing() {
  // Stops at the first tool that is missing, so the message names just one.
  for (const char* tool : {"mkfs.fat", "fsck.fat", "mcopy", "mdir", "mattrib", "mtype", "mmd",
                           "mshortname", "sha256sum"}) {
    if (find_tool(tool).empty()) return std::string(tool) + " is not installed (mtools, dosfstools)";
  }
  return "";
}

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::kFloppy: return "FAT12 floppy";
    case Kind::kHardDisk: return "FAT16 partitioned hard disk";
    case Kind::kFat32: return "FAT32 volume";
  }
  return "?";
}

std::string Image::mtools_target() const {
  // The hard disk's offset is 2048 * 512, so its target ends in "@@1048576".
  return offset == 0 ? path : path + "@@" + std::to_string(offset);
}

std::optional<dosbox::ImageMount> dosbox_mount(const Image& image, char letter) {
  if (image.kind == Kind::kFat32) return std::nullopt;
  return dosbox::ImageMount{letter, image.path, image.kind == Kind::kFloppy};
}

Image make_image(const std::string& path, Kind kind) {
  Image image{path, kind, 0};
  switch (kind) {
    case Kind::kFloppy:
      // With -C mkfs.fat creates the file itself, sized in 1 KiB blocks: 1440 * 1024 = 1,474,560
      // bytes.
      must(run_tool("mkfs.fat", {"-C", "-F", "12", path, "1440"}), "mkfs.fat " + path);
      break;
    case Kind::kHardDisk:
      // Must come first: mkfs.fat gets no -C here and formats inside the file this creates.
      write_partition_table(path);
      image.offset = kPartitionStart * kSector;
      // Both -h and --offset count sectors, while the size is in 1 KiB blocks: 63472 / 2 = 31736.
      // The -h value records in the boot sector how many sectors precede the volume.
      must(run_tool("mkfs.fat", {"-F", "16", "-g", "16/63", "-h", std::to_string(kPartitionStart),
                                 "--offset=" + std::to_string(kPartitionStart), path,
                                 std::to_string((kDiskSectors - kPartitionStart) / 2)}),
           "mkfs.fat " + path);
      break;
    case Kind::kFat32:
      // One-sector clusters give 40 MiB about 80,000 clusters. FAT32 needs at least 65,525, which
      // two-sector clusters would not reach.
      must(run_tool("mkfs.fat", {"-C", "-F", "32", "-s", "1", path, "40960"}), "mkfs.fat " + path);
      break;
  }
  return image;
}

// Leaves the status unchecked, because exists and list read meaning from a failure; the other
// callers wrap it in must.
harness::PipedResult mtools(const Image& image, const std::string& command,
                            const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"-i", image.mtools_target()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_tool(command, argv);
}

void copy_in(const Image& image, const std::string& host_path, const std::string& dos_path) {
  // -s descends into folders, -o overwrites without asking, and -Q stops at the first failed copy.
  must(mtools(image, "mcopy", {"-s", "-o", "-Q", host_path, dos_path}),
       "mcopy " + host_path + " " + dos_path);
}

void put_file(const Image& image, const std::string& dos_path, std::string_view bytes) {
  const std::string file = own_folder() / "put";
  harness::write_file(file, bytes);
  must(mtools(image, "mcopy", {"-o", file, dos_path}), "mcopy to " + dos_path);
}

void make_dir(const Image& image, const std::string& dos_path) {
  must(mtools(image, "mmd", {dos_path}), "mmd " + dos_path);
}

void set_attributes(const Image& image, const std::string& dos_path, const std::string& changes) {
  std::vector<std::string> args;
  std::istringstream in(changes);
  // Splits at white space, since mattrib wants each change as its own argument: "+r +s" becomes
  // two, followed by the path.
  for (std::string change; in >> change;) args.push_back(change);
  args.push_back(dos_path);
  must(mtools(image, "mattrib", args), "mattrib " + changes + " " + dos_path);
}

std::string file_bytes(const Image& image, const std::string& dos_path) {
  return must(mtools(image, "mtype", {dos_path}), "mtype " + dos_path).out;
}

bool exists(const Image& image, const std::string& dos_path) {
  // With -a a hidden file is found too.
  return mtools(image, "mdir", {"-a", dos_path}).status == 0;
}

// Joins four views of the volume: mdir gives the paths and their order, mshortname the short
// names, mattrib the attributes and mcopy the bytes. The vector names holds each full path at the
// same index as its entry in listing and is the key to the other three.
Listing list(const Image& image) {
  // Every path, directories ending in "/"; an empty volume lists nothing.
  const harness::PipedResult paths = mtools(image, "mdir", {"-/", "-a", "-b", "::/"});
  Listing listing;
  std::vector<std::string> names;
  for (const std::string& line : lines_of(paths.out)) {
    Entry entry;
    entry.directory = line.ends_with('/');
    // The final slash goes before the last component is taken: "::/ACAD/SUPPORT/" gives the path
    // "::/ACAD/SUPPORT" and the name "SUPPORT".
    names.push_back(entry.directory ? line.substr(0, line.size() - 1) : line);
    entry.name = names.back().substr(names.back().rfind('/') + 1);
    listing.push_back(entry);
  }
  if (listing.empty()) {
    // "not found" from mdir is taken as an empty volume; other error text goes to must, which
    // throws if the status is non-zero too.
    if (!paths.err.empty() && paths.err.find("not found") == std::string::npos) must(paths, "mdir");
    return listing;
  }
  const std::vector<std::string> short_paths =
      lines_of(must(mtools(image, "mshortname", names), "mshortname").out);
  // Short names are matched to entries by position alone, so one line too few or too many would
  // shift them onto the wrong entries.
  if (short_paths.size() != listing.size()) {
    throw std::runtime_error("mshortname gave " + std::to_string(short_paths.size()) +
                             " names for " + std::to_string(listing.size()) + " entries");
  }
  // "  A  SHR     ::/ACAD/ACAD.EXE": the letters before the path.
  std::map<std::string, std::string> attributes;
  for (const std::string& line :
       lines_of(must(mtools(image, "mattrib", {"-/", "::/"}), "mattrib").out)) {
    const std::size_t at = line.find("::/");
    if (at == std::string::npos) continue;
    std::string letters;
    for (char c : line.substr(0, at)) {
      if (c != ' ') letters += c;
    }
    // The key starts at "::/", the same form as in names.
    attributes[line.substr(at)] = letters;
  }
  // The files' bytes: the whole tree copied out by one mcopy, under the
  // names mdir shows.
  const harness::ScratchDir copy;
  must(mtools(image, "mcopy", {"-s", "-n", "-Q", "::/", copy.path()}), "mcopy ::/");
  for (std::size_t i = 0; i < listing.size(); ++i) {
    listing[i].short_path = short_paths[i];
    // A path that mattrib did not list gets empty letters here.
    listing[i].attributes = attributes[names[i]];
    // Dropping "::" turns "::/ACAD/ACAD.EXE" into "/ACAD/ACAD.EXE", which follows the copy's
    // folder.
    if (!listing[i].directory) listing[i].bytes = harness::read_file(copy.path() + names[i].substr(2));
  }
  return listing;
}

std::string differences(const Listing& before, const Listing& after) {
  const auto describe = [](const Entry& e) {
    return e.short_path + " (" + e.name + (e.directory ? ", directory" : "") + ", attributes \"" +
           e.attributes + "\"" +
           (e.directory ? std::string() : ", " + std::to_string(e.bytes.size()) + " bytes") + ")";
  };
  // Keyed by short path, which is unique within a volume. The maps point into the two listings and
  // copy no file contents.
  std::map<std::string, const Entry*> old_entries, new_entries;
  for (const Entry& e : before) old_entries[e.short_path] = &e;
  for (const Entry& e : after) new_entries[e.short_path] = &e;
  std::string out;
  for (const auto& [path, entry] : old_entries) {
    const auto now = new_entries.find(path);
    if (now == new_entries.end()) {
      out += "  gone: " + describe(*entry) + "\n";
    } else if (!(*now->second == *entry)) {
      // Contents that changed without changing size would print the same on both sides, so the
      // difference is spelled out.
      out += "  changed: " + describe(*entry) + " -> " + describe(*now->second) +
             (entry->bytes != now->second->bytes ? ", other bytes" : "") + "\n";
    }
  }
  for (const auto& [path, entry] : new_entries) {
    if (old_entries.count(path) == 0) out += "  new: " + describe(*entry) + "\n";
  }
  // The maps sort by path and hide the order, so listings with equal entries in another sequence
  // get this far with nothing reported.
  if (out.empty() && before != after) {
    out = "  the same entries in another order:\n";
    for (const Entry& e : after) out += "    " + e.short_path + "\n";
  }
  return out;
}

Check check(const Image& image) {
  std::string target = image.path;
  // Declared outside the branch so that the folder is still held while fsck.fat reads from it.
  std::unique_ptr<harness::ScratchDir> copy;
  if (image.offset != 0) {
    // fsck.fat reads a volume from its start: the partition's bytes, copied.
    copy = std::make_unique<harness::ScratchDir>();
    target = *copy / "volume";
    // For the hard disk this drops the first 1,048,576 bytes and leaves the partition's
    // 32,497,664.
    harness::write_file(target, harness::read_file(image.path).substr(image.offset));
  }
  const harness::PipedResult ran = run_tool("fsck.fat", {"-n", target});
  // A non-zero status is returned as a result and not thrown, so a test can print the report.
  return {ran.status == 0, ran.out + ran.err};
}

std::string sha256(const std::string& path) {
  const harness::PipedResult ran = must(run_tool("sha256sum", {"-b", path}), "sha256sum " + path);
  // The output has the digest first, then a blank and the file name; the cut at the first blank
  // keeps the digest.
  return ran.out.substr(0, ran.out.find(' '));
}

}  // namespace fat_image
