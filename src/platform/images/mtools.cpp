/*
 * Runs one external command on a FAT volume inside an image and brings back its exit status,
 * output and error. run_mtools() puts the image, an in-memory configuration and an optional source
 * on fixed descriptors of the child, and the configuration names the image by its number there.
 * Once the child is started, drain() empties its pipes, and only then is it waited for.
 * mtools_complaint() turns the result into one line for a message.
 */
#include "platform/images/mtools.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace dos {
namespace {

// The descriptors a command finds its image, configuration and source on.
constexpr int kImageFd = 3;
constexpr int kConfigFd = 4;
constexpr int kSourceFd = 5;
// What is kept of a command's standard error.
constexpr std::size_t kMostErrorBytes = 64 * 1024;

// A descriptor closed at the end of its scope.
class OwnedFd {
 public:
  explicit OwnedFd(int fd = -1) : fd_(fd) {}
  ~OwnedFd() { reset(); }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// A copy of `fd` above the descriptors that the command's are put on, so
// that putting one in place never overwrites another.
int high_copy(int fd) { return fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 10); }

// Goes on after a short or an interrupted write. A write that takes zero bytes counts as a
// failure, since the loop might otherwise never end.
bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The configuration as a file of no name, read by the command as
// /proc/self/fd/4; HOME names it too, so that no ~/.mtoolsrc is found.
int configuration_file(std::uint64_t offset) {
  const int fd = ::memfd_create("setupkit-mtoolsrc", MFD_CLOEXEC);
  if (fd < 0) return -1;
  if (!write_all(fd, mtools_configuration(offset))) {
    ::close(fd);
    return -1;
  }
  // The position is left at the end of the text, which does not matter: opening /proc/self/fd/4
  // gives the command a new open file that starts at 0.
  return fd;
}

// Reads the command's standard output (when captured) and error to their
// ends.
void drain(int out_fd, int err_fd, MtoolsRun* run) {
  // poll() passes over negative descriptors, so an out_fd of -1 (output sent to a file) needs no
  // case of its own, and setting an entry to -1 below retires it. Both pipes are watched at once,
  // because a command blocked on a full one would never close the other.
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  char buffer[16384];
  int open = (out_fd >= 0) + (err_fd >= 0);
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fds[i].fd = -1;
        --open;
        continue;
      }
      std::string& into = i == 0 ? run->output : run->error;
      // The limit is tested before the append, so as much as 65535 + 16384 = 81919 bytes of error
      // can be kept. Beyond that the bytes are still read, then dropped, so that the command does
      // not block on a full pipe.
      if (i == 0 || into.size() < kMostErrorBytes) into.append(buffer, static_cast<std::size_t>(n));
    }
  }
}

std::vector<std::string> environment() {
  std::vector<std::string> env = {"LC_ALL=C", "PATH=/usr/bin:/bin",
                                  "HOME=/proc/self/fd/4", "MTOOLSRC=/proc/self/fd/4"};
  if (const char* tz = std::getenv("TZ")) env.push_back(std::string("TZ=") + tz);
  return env;
}

}  // namespace

std::string mtools_configuration(std::uint64_t offset) {
  return "MTOOLS_SKIP_CHECK=0\n"
         "MTOOLS_FAT_COMPATIBILITY=0\n"
         "MTOOLS_LOWER_CASE=0\n"
         "MTOOLS_NO_VFAT=1\n"
         "MTOOLS_DOTTED_DIR=0\n"
         "MTOOLS_NAME_NUMERIC_TAIL=1\n"
         "MTOOLS_TWENTY_FOUR_HOUR_CLOCK=1\n"
         "MTOOLS_LOCK_TIMEOUT=0\n"
         "MTOOLS_DATE_STRING=\"yyyy-mm-dd\"\n"
         "drive s: file=\"/proc/self/fd/3\" offset=" +
         std::to_string(offset) + " nolock\n";
}

bool run_mtools(const MtoolsVolume& volume, const std::vector<std::string>& args, MtoolsRun* run,
                int output_fd, int source_fd) {
  *run = MtoolsRun{};
  OwnedFd image(high_copy(volume.image_fd));
  OwnedFd config(configuration_file(volume.offset));
  OwnedFd source(high_copy(source_fd));
  OwnedFd output(high_copy(output_fd));
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  // A negative copy is an error only where the caller gave a descriptor. With an output_fd no
  // output pipe is made, and out_pipe stays at -1.
  if (image.get() < 0 || config.get() < 0 || (source_fd >= 0 && source.get() < 0) ||
      (output_fd >= 0 && output.get() < 0) ||
      (output_fd < 0 && ::pipe2(out_pipe, O_CLOEXEC) != 0) || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    run->error = std::strerror(errno);
    // The pipes have no OwnedFd yet, so they are closed by hand.
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
      if (fd >= 0) ::close(fd);
    }
    return false;
  }
  OwnedFd out_read(out_pipe[0]), out_write(out_pipe[1]);
  OwnedFd err_read(err_pipe[0]), err_write(err_pipe[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child carries these actions out in the order they are added. The targets stay open in the
  // command, while the close-on-exec originals vanish when it starts.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output_fd >= 0 ? output.get() : out_write.get(),
                                   STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_write.get(), STDERR_FILENO);
  posix_spawn_file_actions_adddup2(&actions, image.get(), kImageFd);
  posix_spawn_file_actions_adddup2(&actions, config.get(), kConfigFd);
  if (source.get() >= 0) posix_spawn_file_actions_adddup2(&actions, source.get(), kSourceFd);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // Blocked and ignored signals are inherited through exec, so the mask is emptied and each signal
  // set to its default; the command then does not depend on the caller's handling.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                            POSIX_SPAWN_SETPGROUP);

  std::vector<std::string> words = {"mtools", "-c"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of `words`, so they are taken once it is complete:
  // growing the vector could move them. {"mdir", "S:/"} becomes mtools, -c, mdir, S:/ and a
  // closing null.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = environment();
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, "mtools", &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The write ends must be closed here before drain(): while this process holds one, reading never
  // comes to an end.
  out_write.reset();
  err_write.reset();
  if (spawned != 0) {
    // posix_spawnp() returns the error number itself, so errno is not consulted.
    run->error = std::string("mtools cannot be run: ") + std::strerror(spawned);
    return false;
  }
  drain(out_read.get(), err_read.get(), run);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      run->error = std::strerror(errno);
      return false;
    }
  }
  if (WIFEXITED(status)) {
    run->status = WEXITSTATUS(status);
  } else {
    // The status stays -1, so the run counts as failed, and this text replaces what was captured
    // of standard error.
    run->error = std::string("mtools was ended by signal ") + std::to_string(WTERMSIG(status));
  }
  return run->status == 0;
}

std::string mtools_complaint(const std::vector<std::string>& args, const MtoolsRun& run) {
  // Without a newline find() gives npos and the whole text is taken. If the first line is blank,
  // later lines are not looked at and the status decides the wording.
  std::string line = run.error.substr(0, run.error.find('\n'));
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  if (!line.empty()) return line;
  const std::string command = args.empty() ? "" : args.front();
  if (run.status < 0) return "mtools " + command + " could not be run";
  return "mtools " + command + " ended with status " + std::to_string(run.status);
}

}  // namespace dos
