// Scratch directories and sample installations.
#include "harness/scratch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace harness {
namespace {

// The caller passes the error number because cleanup before the throw, such as close or rmdir, may
// change errno.
std::runtime_error file_error(const std::string& what, const std::string& path, int err) {
  return std::runtime_error(what + " " + path + ": " + std::strerror(err));
}

// Removes path and, for a real directory, all below it; links are removed,
// never followed, and directories are made accessible first so that a test
// may leave read-only ones behind. Returns false when something remained.
bool remove_tree(const std::string& path) {
  struct stat st;
  // A path that is already gone counts as removed.
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0;
  ::chmod(path.c_str(), S_IRWXU);
  bool ok = true;
  if (DIR* dir = ::opendir(path.c_str())) {
    // The names are collected and the directory closed before the recursion, so a deep tree does
    // not hold one open handle per level and no entry is deleted while the listing is being read.
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    // The call stands left of && so that it runs even after a failure: one entry that cannot be
    // removed does not keep its siblings.
    for (const auto& name : names) ok = remove_tree(path + "/" + name) && ok;
  }
  return ::rmdir(path.c_str()) == 0 && ok;
}

}  // namespace

ScratchDir::ScratchDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  std::string templ = base + "/setupkit-XXXXXX";
  // mkdtemp replaces the X's in place, so templ holds the real name afterwards.
  if (::mkdtemp(templ.data()) == nullptr) throw file_error("cannot create scratch directory", templ, errno);
  char resolved[PATH_MAX];
  if (::realpath(templ.c_str(), resolved) == nullptr) {
    // Saved first, since rmdir may overwrite errno.
    int err = errno;
    ::rmdir(templ.c_str());
    throw file_error("cannot resolve", templ, err);
  }
  path_ = resolved;
}

ScratchDir::~ScratchDir() {
  if (std::getenv("SETUPKIT_KEEP_SCRATCH") != nullptr) {
    std::fprintf(stderr, "keeping scratch directory %s\n", path_.c_str());
    return;
  }
  // A destructor must not throw, so leftovers are only reported.
  if (!remove_tree(path_)) std::fprintf(stderr, "could not remove all of scratch directory %s\n", path_.c_str());
}

std::string ScratchDir::operator/(std::string_view rel) const { return path_ + "/" + std::string(rel); }

void make_dirs(const std::string& path) {
  // Makes each prefix in turn: "/a/b" gives "/a", then "/a/b". The search starts at 1 so that a
  // leading slash does not count as a separator. At the end find returns npos and the prefix is
  // the whole path.
  for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    std::string prefix = path.substr(0, end);
    if (!prefix.empty() && ::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST)
      throw file_error("cannot create directory", prefix, errno);
    if (end == std::string::npos) break;
  }
  struct stat st;
  // mkdir also answers EEXIST when a plain file has the name, so the result is checked here. stat
  // follows links, so a link to a directory is accepted.
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw std::runtime_error("not a directory: " + path);
}

void write_file(const std::string& path, std::string_view bytes) {
  auto slash = path.rfind('/');
  // A name without a slash, or directly below the root, has no parent to create.
  if (slash != std::string::npos && slash > 0) make_dirs(path.substr(0, slash));
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw file_error("cannot write", path, errno);
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked, so the loop goes on from the count reached. An
    // interrupted call is repeated.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      throw file_error("cannot write", path, err);
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close.
  if (::close(fd) != 0) throw file_error("cannot write", path, errno);
}

std::string read_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw file_error("cannot read", path, errno);
  std::string out;
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      throw file_error("cannot read", path, err);
    }
    // A read of zero bytes is the end of the file.
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

void lower_case_host_names(const std::string& dir) {
  for (const char* name : {"ACAD.EXE", "ACAD.OVL", "ACADL.OVL", "ACAD.PGP", "SUPPORT"}) {
    std::string lower = name;
    // tolower is undefined for negative values other than EOF, and a plain char above 0x7f may be
    // negative.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const std::string from = dir + "/" + name;
    const std::string to = dir + "/" + lower;
    // A missing name throws, so the list must match what write_host_installation creates.
    if (::rename(from.c_str(), to.c_str()) != 0) throw file_error("cannot rename", from, errno);
  }
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

void write_host_installation(const std::string& dir, bool lower_case_names) {
  // Changes only the name, never dir, whose case the caller has chosen.
  auto in_dir = [&](std::string name) {
    if (lower_case_names) {
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return dir + "/" + name;
  };
  write_file(in_dir("ACAD.EXE"), "MZ sample host program\r\n");
  write_file(in_dir("ACAD.OVL"), "sample overlay\r\n");
  write_file(in_dir("ACADL.OVL"), "sample large overlay\r\n");
  write_file(in_dir("ACAD.PGP"), "CATALOG,DIR /W,0,*Files: ,0\r\n");
  make_dirs(in_dir("SUPPORT"));
}

void write_distribution(const std::string& dir, std::string_view addon_bytes,
                        std::string_view help_bytes) {
  write_file(dir + "/KEYPILOT.HLP", help_bytes);
  write_file(dir + "/KEYPILOT.EXE", addon_bytes);
  write_file(dir + "/SETUPKIT.EXE", "MZ installer stand-in\r\n");
}

// host and dist are built from scratch, so scratch must stay declared before them: members are
// initialised in the order of declaration.
InstallTree::InstallTree(std::string addon_bytes, std::string help_bytes)
    : host(scratch / "ACAD"), dist(scratch / "DIST") {
  write_host_installation(host);
  write_distribution(dist, addon_bytes, help_bytes);
}

RunOptions InstallTree::options() const {
  RunOptions options;
  options.cwd = dist;
  options.env["SETUPKIT_DRIVE_C"] = scratch.path();
  // Mappings inherited from the tester's environment would make runs differ. As env wins over
  // unset_env, a test can still set one of these letters itself.
  for (char letter = 'A'; letter <= 'Z'; ++letter)
    if (letter != 'C') options.unset_env.push_back(std::string("SETUPKIT_DRIVE_") + letter);
  return options;
}

}  // namespace harness
