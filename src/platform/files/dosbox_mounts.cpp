#include "platform/files/dosbox_mounts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/system/ascii_case.h"
#include "platform/system/os.h"

namespace dos {
namespace {

constexpr std::string_view kBlanks = " \t\r\n";

std::string_view trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The text before the shell's first redirection or pipe outside quotes.
std::string_view without_redirection(std::string_view text) {
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') quoted = !quoted;
    if (!quoted && (text[i] == '>' || text[i] == '<' || text[i] == '|')) {
      return text.substr(0, i);
    }
  }
  return text;
}

// The arguments as DOSBox splits a command line: at blanks, a word that
// begins with a double quote running to the next one, quotes dropped.
std::vector<std::string> split_arguments(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == '\t') {
      ++i;
      continue;
    }
    std::string word;
    if (text[i] == '"') {
      const std::size_t end = text.find('"', i + 1);
      word = text.substr(i + 1, end == std::string_view::npos ? end : end - i - 1);
      i = end == std::string_view::npos ? text.size() : end + 1;
    } else {
      while (i < text.size() && text[i] != ' ' && text[i] != '\t') word += text[i++];
    }
    words.push_back(std::move(word));
  }
  return words;
}

// A command's words once its options are taken out: the options that take
// a value (-t dir, -u c, ...) with that value, and the other words.
struct Arguments {
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<std::string> words;

  const std::string* option(std::string_view name) const {
    for (const auto& [key, value] : options) {
      if (ascii_iequal(key, name)) return &value;
    }
    return nullptr;
  }
};

bool takes_value(std::string_view option) {
  static constexpr std::string_view kWithValue[] = {"-t", "-u", "-size", "-freesize",
                                                     "-label", "-usecd", "-fs", "-ide"};
  for (std::string_view name : kWithValue) {
    if (ascii_iequal(option, name)) return true;
  }
  return false;
}

Arguments sort_arguments(std::vector<std::string> words) {
  Arguments sorted;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i].size() < 2 || words[i][0] != '-') {
      sorted.words.push_back(std::move(words[i]));
      continue;
    }
    std::string option = std::move(words[i]);
    std::string value;
    if (takes_value(option) && i + 1 < words.size()) value = std::move(words[++i]);
    sorted.options.emplace_back(std::move(option), std::move(value));
  }
  return sorted;
}

// The drive letter a word names ("c" or "c:"), or 0.
char drive_letter(std::string_view word) {
  if (word.empty() || !is_ascii_letter(word[0])) return 0;
  if (word.size() > 2 || (word.size() == 2 && word[1] != ':')) return 0;
  return ascii_upper(word[0]);
}

// The mounts of the section as they stand, line by line.
class Mounting {
 public:
  explicit Mounting(std::string_view home) : home_(home) {}

  void command(std::size_t number, std::string_view line) {
    std::string_view text = line;
    if (!text.empty() && text[0] == '@') text = trim(text.substr(1));
    std::vector<std::string> words = split_arguments(without_redirection(text));
    if (words.empty()) return;
    const std::string name = std::move(words.front());
    words.erase(words.begin());
    line_ = "line " + std::to_string(number) + ": \"" + std::string(line) + "\"";
    if (ascii_iequal(name, "imgmount")) {
      disk_image(sort_arguments(std::move(words)));
    } else if (ascii_iequal(name, "mount") && !words.empty()) {
      mount(sort_arguments(std::move(words)));
    }
  }

  DosboxMounts result() && {
    DosboxMounts mounts;
    for (char letter : order_) {
      if (roots_[letter - 'A']) {
        mounts.mounted.push_back({letter, *roots_[letter - 'A'], hard_disk_[letter - 'A']});
      }
    }
    mounts.unmapped = std::move(unmapped_);
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      const std::string& why = otherwise_[letter - 'A'];
      if (!roots_[letter - 'A'] && !why.empty()) mounts.otherwise.emplace_back(letter, why);
    }
    return mounts;
  }

 private:
  // A line that gives `letter` (0: none) no drive; it is what the letter
  // stands for unless the letter is held already.
  void not_mapped(char letter, std::string_view why) {
    std::string text = line_ + ": ";
    if (letter != 0) text += std::string("drive ") + letter + ": ";
    unmapped_.push_back(text + "not mapped (" + std::string(why) + ")");
    if (letter != 0 && !roots_[letter - 'A'] && !image_[letter - 'A']) {
      otherwise_[letter - 'A'] = line_ + " (" + std::string(why) + ")";
    }
  }

  // "imgmount L FILE [-t hdd|floppy] [-fs fat] [-size ...]": a FAT image
  // of a hard disk or floppy is a drive; a CD image, a disk without a file
  // system DOS reads, or a swap list of several images is none, though
  // DOSBox holds the letter for it.
  void disk_image(const Arguments& args) {
    const char letter = args.words.empty() ? 0 : drive_letter(args.words[0]);
    if (letter == 0) {
      not_mapped(0, args.words.empty() ? "not a mount that DOSBox accepts"
                                       : "a disk image without a drive letter");
      return;
    }
    if (roots_[letter - 'A'] || image_[letter - 'A']) {
      not_mapped(letter, "already mounted above");
      return;
    }
    if (letter == 'Z') {
      not_mapped(letter, "DOSBox's own drive");
      return;
    }
    const std::string* type = args.option("-t");
    const std::string* fs = args.option("-fs");
    const char* why = nullptr;
    std::string other;
    if (type != nullptr && (ascii_iequal(*type, "iso") || ascii_iequal(*type, "cdrom"))) {
      why = "a CD image";
    } else if (type != nullptr && !ascii_iequal(*type, "hdd") && !ascii_iequal(*type, "floppy")) {
      other = "an image of type " + *type;
    } else if (fs != nullptr && ascii_iequal(*fs, "none")) {
      why = "-fs none: a disk without a file system that DOS reads";
    } else if (fs != nullptr && !ascii_iequal(*fs, "fat")) {
      other = "a file system of type " + *fs;
    } else if (args.words.size() < 2 || args.words[1].empty()) {
      why = "not a mount that DOSBox accepts";
    } else if (args.words.size() > 2) {
      why = "several images, a list to swap: mount the one that holds the host";
    }
    if (why != nullptr || !other.empty()) {
      not_mapped(letter, why != nullptr ? std::string(why) : other);
      image_[letter - 'A'] = true;
      return;
    }
    std::optional<std::string> path = host_path(letter, args.words[1]);
    if (!path) return;
    hold(letter, std::move(*path));
    hard_disk_[letter - 'A'] = type == nullptr || ascii_iequal(*type, "hdd");
  }

  // `word` as a path of this system: "~" for the home directory; nullopt
  // (the line not mapped) for what depends on more than the file.
  std::optional<std::string> host_path(char letter, std::string path) {
    if (path[0] == '~') {
      if (path.size() > 1 && path[1] != '/') {
        not_mapped(letter, "another user's home directory");
        return std::nullopt;
      }
      if (home_.empty()) {
        not_mapped(letter, "HOME is not set");
        return std::nullopt;
      }
      path.replace(0, 1, home_);
    }
    if (path[0] != '/') {
      not_mapped(letter, "a relative path, which depends on where DOSBox is started");
      return std::nullopt;
    }
    return path;
  }

  void hold(char letter, std::string root) {
    roots_[letter - 'A'] = std::move(root);
    hard_disk_[letter - 'A'] = false;
    if (std::find(order_.begin(), order_.end(), letter) == order_.end()) {
      order_.push_back(letter);
    }
  }

  void mount(const Arguments& args) {
    if (const std::string* unmount = args.option("-u")) {
      const char letter = drive_letter(*unmount);
      if (letter != 0) {
        roots_[letter - 'A'].reset();
        image_[letter - 'A'] = false;
      }
      not_mapped(letter, "an unmount");
      return;
    }
    const char letter = args.words.empty() ? 0 : drive_letter(args.words[0]);
    if (letter == 0 || args.words.size() < 2 || args.words[1].empty()) {
      not_mapped(letter, "not a mount that DOSBox accepts");
      return;
    }
    if (const std::string* type = args.option("-t");
        type != nullptr && !ascii_iequal(*type, "dir") && !ascii_iequal(*type, "floppy") &&
        !ascii_iequal(*type, "cdrom")) {
      not_mapped(letter, "a drive of type " + *type);
      return;
    }
    if (letter == 'Z') {
      not_mapped(letter, "DOSBox's own drive");
      return;
    }
    if (roots_[letter - 'A'] || image_[letter - 'A']) {
      not_mapped(letter, "already mounted above");
      return;
    }
    std::optional<std::string> path = host_path(letter, args.words[1]);
    if (path) hold(letter, std::move(*path));
  }

  std::string home_;
  std::string line_;
  std::array<std::optional<std::string>, 26> roots_;
  std::array<bool, 26> image_ = {};          // held by a disk image
  std::array<bool, 26> hard_disk_ = {};      // a -t hdd image
  std::array<std::string, 26> otherwise_;    // the line that left it no folder
  std::vector<char> order_;
  std::vector<std::string> unmapped_;
};

}  // namespace

DosboxMounts parse_dosbox_mounts(std::string_view conf, std::string_view home) {
  Mounting mounting(home);
  bool in_autoexec = false;
  std::size_t number = 0;
  while (!conf.empty()) {
    const std::size_t end = conf.find('\n');
    const std::string_view line = trim(conf.substr(0, end));
    conf = end == std::string_view::npos ? std::string_view() : conf.substr(end + 1);
    ++number;
    if (line.empty() || line[0] == '#' || line[0] == '%') continue;
    if (line[0] == '[') {
      const std::size_t close = line.find(']');
      if (close != std::string_view::npos) {
        in_autoexec = ascii_iequal(line.substr(1, close - 1), "autoexec");
      }
      continue;
    }
    if (in_autoexec) mounting.command(number, line);
  }
  return std::move(mounting).result();
}

// The most a configuration may hold: a real one is a few KiB.
constexpr off_t kMostConfBytes = 1 << 20;

bool read_dosbox_mounts(const std::string& path, std::string_view home,
                        DosboxMounts* mounts, std::string* error) {
  auto fail = [&](const char* reason) {
    *error = "cannot read the DOSBox configuration \"" + path + "\": " + reason;
    return false;
  };
  const int fd = os().open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return fail(std::strerror(errno));
  struct stat st;
  const char* wrong = nullptr;
  if (os().fstat(fd, &st) != 0) {
    wrong = std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    wrong = "it is a directory";
  } else if (!S_ISREG(st.st_mode) || os().is_kernel_file(fd)) {
    // A file of /proc or /sys tells no size and may never end.
    wrong = "not a regular file";
  } else if (st.st_size > kMostConfBytes) {
    wrong = "it is larger than 1 MiB";
  }
  if (wrong != nullptr) {
    os().close(fd);
    return fail(wrong);
  }
  // Read up to one byte past the most, for a file that grew meanwhile.
  std::string text;
  char buffer[16384];
  while (text.size() <= static_cast<std::size_t>(kMostConfBytes)) {
    const ssize_t n = os().read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      os().close(fd);
      return fail(std::strerror(err));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  os().close(fd);
  if (text.size() > static_cast<std::size_t>(kMostConfBytes)) return fail("it is larger than 1 MiB");
  *mounts = parse_dosbox_mounts(text, home);
  return true;
}

}  // namespace dos
