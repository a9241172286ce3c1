/*
 * Works out how a stage differs from its mirror, and carries the differences into a volume by
 * running mtools commands. find_stage_changes() has a Comparison walk the directories, collecting
 * new and written entries and the paths it has seen; mirror entries not seen are then the
 * removals. apply_stage_changes() takes the four lists in a fixed order and compares the written
 * files with what the volume gives back. Failures of commands pass through run_step(), which names
 * the stage path concerned.
 */
#include "platform/images/stage_changes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "platform/files/dos_names.h"
#include "platform/files/find.h"
#include "platform/system/os.h"

namespace dos {
namespace {

// O_NOFOLLOW makes a symbolic link put in a directory's place fail to open, so that the walk does
// not leave the stage through it.
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::string join(const std::string& dir, const std::string& name) {
  return dir.empty() ? name : dir + "/" + name;
}

bool refuse(ChangeFailure* failure, const std::string& path, const std::string& why) {
  *failure = ChangeFailure{path, why};
  return false;
}

// Why `name` cannot be a new entry of an image, or empty.
std::string why_not_new_name(const std::string& name) {
  std::string why = why_not_a_dos_name(name);
  // Lower case is tested only when the name has no other fault, so the first reason found is the
  // one reported.
  if (why.empty() && std::any_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
    why = "lower-case letters";
  }
  return why.empty() ? "" : "a new name on an image must be an upper-case 8.3 name (" + why + ")";
}

bool same_bytes(int a, int b);
// The default arguments stand here and not at the definition. Mind the order: source_fd comes
// before output_fd, the reverse of run_mtools().
bool run_step(const MtoolsVolume& volume, const std::vector<std::string>& args,
              const std::string& path, ChangeFailure* failure, int source_fd = -1,
              int output_fd = -1);

// True when the file `name` of `dir_fd` holds the bytes of `mtools_path`
// on `volume`; false also when that cannot be told (*failure says why).
bool same_as_image(const MtoolsVolume& volume, int dir_fd, const std::string& name,
                   const std::string& path, const std::string& mtools_path,
                   ChangeFailure* failure) {
  const int file = os().openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
  // The image's bytes go to a file in memory, so the comparison leaves nothing on disk.
  const int copy = ::memfd_create("setupkit-compare", MFD_CLOEXEC);
  const bool same = file >= 0 && copy >= 0 &&
                    run_step(volume, {"mcopy", "-n", mtools_path, "-"}, path, failure, -1, copy) &&
                    same_bytes(file, copy);
  if (file >= 0) os().close(file);
  if (copy >= 0) os().close(copy);
  return same;
}

// Holds the state of one comparison. walk() lists a directory and visit() judges each entry,
// calling walk() again for a directory; removals() relies on seen_ and so must follow a complete
// walk.
class Comparison {
 public:
  Comparison(const Stage& stage, const MtoolsVolume& image, StageChanges* changes,
             ChangeFailure* failure)
      : stage_(stage), image_(image), changes_(changes), failure_(failure) {}

  bool walk(int fd, const std::string& path, const std::string& mtools_dir) {
    std::vector<DirEntry> entries;
    if (!os().list_directory_fd(fd, &entries)) {
      return refuse(failure_, path, std::string("cannot be read: ") + std::strerror(errno));
    }
    // Sorted by name, so that the order of the changes does not depend on how the file system
    // lists a directory.
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    for (const DirEntry& entry : entries) {
      if (!visit(fd, entry.name, join(path, entry.name), mtools_dir)) return false;
    }
    return true;
  }

  void removals() {
    for (const MirrorEntry& entry : stage_.mirror()) {
      // What the walk did not find under its old path and kind is gone from the stage.
      if (seen_.count(entry.path) != 0) continue;
      StageChange change{entry.path, entry.mtools_path, entry.attributes};
      (entry.directory ? changes_->removed_directories : changes_->removed_files).push_back(change);
    }
    // A path sorts after any path it extends, so descending order puts "ACAD/SUPPORT" before
    // "ACAD", and each directory is empty when its turn comes.
    std::sort(changes_->removed_directories.begin(), changes_->removed_directories.end(),
              [](const StageChange& a, const StageChange& b) { return a.path > b.path; });
  }

 private:
  bool visit(int fd, const std::string& name, const std::string& path,
             const std::string& mtools_dir) {
    struct stat st;
    if (os().fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
    const MirrorEntry* known = stage_.find(path);
    const bool directory = S_ISDIR(st.st_mode);
    if (!directory && !S_ISREG(st.st_mode)) {
      return refuse(failure_, path, "is neither a file nor a directory, which FAT cannot hold");
    }
    // A file replaced by a directory of the same name, or the reverse, is a removal and a new
    // entry. If the file "ACAD" becomes a directory, its path stays out of seen_, so it lands in
    // removed_files as well as new_directories, and the removal is applied first.
    if (known != nullptr && known->directory != directory) known = nullptr;
    if (known == nullptr) {
      if (std::string why = why_not_new_name(name); !why.empty()) {
        return refuse(failure_, path, why);
      }
    } else {
      seen_.insert(path);
    }
    // The root "S:/" already ends in a slash, so a new file there becomes "S:/NEW.TXT", while
    // under "S:/ACAD" one is put in between. A known entry keeps the path from the listing, whose
    // spelling may differ from the stage's.
    const std::string mtools_path =
        known != nullptr ? known->mtools_path : mtools_dir + (mtools_dir.back() == '/' ? "" : "/") + name;
    if (directory) {
      // Recorded before the descent, which is what puts parents ahead of their children in the
      // list.
      if (known == nullptr) changes_->new_directories.push_back({path, mtools_path, -1});
      const int sub = os().openat(fd, name.c_str(), kDirectoryFlags, 0);
      if (sub < 0) return refuse(failure_, path, std::string("cannot be read: ") + std::strerror(errno));
      const bool walked = walk(sub, path, mtools_path);
      os().close(sub);
      return walked;
    }
    // The ctime is compared because a program can set a file's modification time back but not its
    // ctime. A placeholder that was never filled matches here too, so its zeros are not taken for
    // new contents.
    const bool same = known != nullptr && known->inode == st.st_ino &&
                      known->size == static_cast<std::uint64_t>(st.st_size) &&
                      known->changed.tv_sec == st.st_ctim.tv_sec &&
                      known->changed.tv_nsec == st.st_ctim.tv_nsec;
    // A file written again with the bytes it had (a repeat installation)
    // is no change: the image keeps it, and its time.
    ChangeFailure ignored;
    // The image is read only when the sizes agree, as a different size already proves a change. If
    // that reading fails, the file counts as written and the reason is dropped: an unneeded write
    // is better than a lost change.
    if (!same && !(known != nullptr && known->size == static_cast<std::uint64_t>(st.st_size) &&
                   same_as_image(image_, fd, name, path, known->mtools_path, &ignored))) {
      changes_->written_files.push_back({path, mtools_path, known ? known->attributes : -1});
    }
    return true;
  }

  const Stage& stage_;
  const MtoolsVolume& image_;
  StageChanges* changes_;
  ChangeFailure* failure_;
  std::set<std::string> seen_;
};

bool run_step(const MtoolsVolume& volume, const std::vector<std::string>& args,
              const std::string& path, ChangeFailure* failure, int source_fd,
              int output_fd) {
  MtoolsRun run;
  if (run_mtools(volume, args, &run, output_fd, source_fd)) return true;
  return refuse(failure, path, "mtools: " + mtools_complaint(args, run));
}

// The attribute words of mattrib that give a written file back its
// attributes, the archive bit among them: an uninstallation gives a file
// back as it was before the installation.
std::vector<std::string> attribute_words(int attributes, const std::string& mtools_path) {
  // Each of the four bits is set or cleared explicitly, so the result does not depend on what the
  // copy left. With only archive and read-only set, the words are +a -h -s +r.
  return {"mattrib", (attributes & kFatArchive) ? "+a" : "-a", (attributes & FA_HIDDEN) ? "+h" : "-h",
          (attributes & FA_SYSTEM) ? "+s" : "-s", (attributes & FA_RDONLY) ? "+r" : "-r",
          mtools_path};
}

bool same_bytes(int a, int b) {
  // Files of 70000 bytes are compared as 65536, then 4464, and end at a read of 0. pread() takes
  // its own offset, so it does not matter where mcopy left the position of a shared descriptor.
  char x[65536], y[65536];
  off_t at = 0;
  for (;;) {
    const ssize_t n = ::pread(a, x, sizeof x, at);
    const ssize_t m = ::pread(b, y, sizeof y, at);
    // Different lengths end here: the shorter file gives fewer bytes in the block where it ends.
    if (n < 0 || m < 0 || n != m) return false;
    if (n == 0) return true;
    if (std::memcmp(x, y, static_cast<std::size_t>(n)) != 0) return false;
    at += n;
  }
}

bool write_file(const MtoolsVolume& volume, int stage_fd, const StageChange& file,
                ChangeFailure* failure) {
  const int source = os().open_beneath(stage_fd, file.path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (source < 0) return refuse(failure, file.path, std::string("cannot be read: ") + std::strerror(errno));
  // A known file is already on the volume, so mcopy is told with -D o to overwrite it; standard
  // input is /dev/null, and a question could not be answered. -m carries the stage file's
  // modification time over.
  bool done = run_step(volume,
                       file.attributes < 0
                           ? std::vector<std::string>{"mcopy", "-m", kMtoolsSourcePath, file.mtools_path}
                           : std::vector<std::string>{"mcopy", "-D", "o", "-m", kMtoolsSourcePath,
                                                      file.mtools_path},
                       file.path, failure, source);
  // A new file has -1 here and keeps the attributes that mcopy gives it.
  if (done && file.attributes >= 0) {
    done = run_step(volume, attribute_words(file.attributes, file.mtools_path), file.path, failure);
  }
  os().close(source);
  return done;
}

bool read_back(const MtoolsVolume& volume, int stage_fd, const StageChange& file,
               ChangeFailure* failure) {
  const int source = os().open_beneath(stage_fd, file.path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  const int copy = ::memfd_create("setupkit-read-back", MFD_CLOEXEC);
  bool same = source >= 0 && copy >= 0 &&
              run_step(volume, {"mcopy", "-n", file.mtools_path, "-"}, file.path, failure, -1, copy);
  // Three outcomes: differing bytes are reported here, a descriptor that could not be had is
  // reported below, and a failed command has already filled *failure in run_step().
  if (same && !same_bytes(source, copy)) {
    same = refuse(failure, file.path, "reads back from the image other than it was written");
  } else if (!same && (source < 0 || copy < 0)) {
    refuse(failure, file.path, std::string("cannot be read back: ") + std::strerror(errno));
  }
  if (source >= 0) os().close(source);
  if (copy >= 0) os().close(copy);
  return same;
}

}  // namespace

bool find_stage_changes(const Stage& stage, const MtoolsVolume& image, StageChanges* changes,
                        ChangeFailure* failure) {
  *changes = StageChanges{};
  Comparison comparison(stage, image, changes, failure);
  // A descriptor of its own for the walk, so that listing the root does not move the read position
  // of stage.fd().
  const int root = os().openat(stage.fd(), ".", kDirectoryFlags, 0);
  if (root < 0) return refuse(failure, "", std::string("the stage cannot be read: ") + std::strerror(errno));
  const bool walked = comparison.walk(root, "", "S:/");
  os().close(root);
  // After a walk that was cut short, every entry not yet reached would look removed.
  if (walked) comparison.removals();
  return walked;
}

bool apply_stage_changes(const MtoolsVolume& volume, const Stage& stage,
                         const StageChanges& changes, ChangeFailure* failure) {
  // Files go first because mrd takes only empty directories, and all removals precede the
  // additions so that a name which changed its kind is free again. A failure stops the sequence
  // without undoing the earlier steps, so the volume then holds part of the changes. Four empty
  // lists run no command and succeed.
  for (const StageChange& file : changes.removed_files) {
    if (!run_step(volume, {"mdel", file.mtools_path}, file.path, failure)) return false;
  }
  for (const StageChange& dir : changes.removed_directories) {
    if (!run_step(volume, {"mrd", dir.mtools_path}, dir.path, failure)) return false;
  }
  // Taken in list order, so that a parent exists before its child is made, and ahead of the files
  // that go into them.
  for (const StageChange& dir : changes.new_directories) {
    if (!run_step(volume, {"mmd", dir.mtools_path}, dir.path, failure)) return false;
  }
  for (const StageChange& file : changes.written_files) {
    if (!write_file(volume, stage.fd(), file, failure)) return false;
  }
  // A pass of its own after the last write, so that damage done to one file by the writing of a
  // later one is found as well.
  for (const StageChange& file : changes.written_files) {
    if (!read_back(volume, stage.fd(), file, failure)) return false;
  }
  return true;
}

}  // namespace dos
