// What the runs of the harness share: a child process started from an
// image built before the fork, its descriptors, its end and its reaping,
// deadlines, and the report of the harness's own troubles. For
// pty_run.cpp and piped_run.cpp only.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "harness/pty_run.h"

extern char** environ;

namespace harness::detail {

// Tells the trouble handler in force (set_trouble_handler).
void report_trouble(const std::string& what);

using Clock = std::chrono::steady_clock;

inline constexpr int kPollSliceMs = 10;   // how often a wait looks for the child's exit
inline constexpr int kDrainQuietMs = 20;  // after the exit: output still in flight arrives within this

class Deadline {
 public:
  explicit Deadline(int ms) : end_(Clock::now() + std::chrono::milliseconds(std::max(ms, 0))) {}
  int remaining_ms() const {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now()).count();
    return static_cast<int>(std::max<decltype(left)>(left, 0));
  }
  bool passed() const { return Clock::now() >= end_; }

 private:
  Clock::time_point end_;
};

inline std::runtime_error os_error(const std::string& what, int err) {
  return std::runtime_error(what + ": " + std::strerror(err));
}

// A file descriptor closed on destruction.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read_end, write_end;
};

inline Pipe make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw os_error("pipe", errno);
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

inline void set_nonblocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) throw os_error("fcntl", errno);
}

inline int decode_status(int wstatus) {
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
  return -1;
}

// Reaps the child once it has ended. Before that, while the zombie still
// reserves its process-group id, whatever it left running in its group is
// killed, so that no test leaves processes behind.
inline bool reap_if_ended(pid_t pid, bool block, int& status) {
  siginfo_t info{};
  int r;
  do {
    r = ::waitid(P_PID, pid, &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
  } while (r != 0 && errno == EINTR);
  if (r != 0) {  // not our child any more: nothing to wait for
    status = -1;
    return true;
  }
  if (info.si_pid == 0) return false;
  ::kill(-pid, SIGKILL);
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  status = decode_status(wstatus);
  return true;
}

inline void kill_and_reap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  int wstatus;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
}

// The path, argument and environment vectors for execve, built before the
// fork so that the child makes only async-signal-safe calls.
class ExecImage {
 public:
  explicit ExecImage(const RunOptions& options) : cwd_(options.cwd) {
    std::map<std::string, std::string> vars;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      std::string_view kv(*entry);
      auto eq = kv.find('=');
      if (eq != std::string_view::npos) vars[std::string(kv.substr(0, eq))] = std::string(kv.substr(eq + 1));
    }
    vars["TERM"] = "xterm-256color";
    for (const auto& name : options.unset_env) vars.erase(name);
    for (const auto& [name, value] : options.env) {
      // A preload of the run's own comes first; one the tests run under stays.
      const auto inherited = vars.find(name);
      vars[name] = name == "LD_PRELOAD" && inherited != vars.end() && !inherited->second.empty()
                       ? value + ":" + inherited->second
                       : value;
    }
    for (const auto& [name, value] : vars) env_.push_back(name + "=" + value);

    auto path = vars.find("PATH");
    path_ = resolve(options.program, path == vars.end() ? "/usr/bin:/bin" : path->second);
    args_.push_back(options.program);
    args_.insert(args_.end(), options.args.begin(), options.args.end());
    for (auto& a : args_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    for (auto& e : env_) envp_.push_back(e.data());
    envp_.push_back(nullptr);
  }

  const std::string& program() const { return args_.front(); }
  const std::string& cwd() const { return cwd_; }

  // In the child: default signal dispositions, an empty mask, the working
  // directory, exec. A failure is reported through report_fd as
  // {stage, errno}, stage 0 for the working directory and 1 for the exec.
  [[noreturn]] void exec(int report_fd) const {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    int failure[2] = {0, 0};
    if (!cwd_.empty() && ::chdir(cwd_.c_str()) != 0) {
      failure[1] = errno;
    } else {
      ::execve(path_.c_str(), argv_.data(), envp_.data());
      failure[0] = 1;
      failure[1] = errno;
    }
    [[maybe_unused]] ssize_t ignored = ::write(report_fd, failure, sizeof failure);
    ::_exit(127);
  }

  // In the child, the session's leader: the program in a process group of
  // its own, made the terminal's foreground group, below this process,
  // which waits for it as a shell waits for a job and ends as it ended.
  [[noreturn]] void exec_job(int report_fd) const {
    const pid_t job = ::fork();
    if (job == 0) {
      ::setpgid(0, 0);
      sigset_t ttou;
      sigemptyset(&ttou);
      sigaddset(&ttou, SIGTTOU);
      ::sigprocmask(SIG_BLOCK, &ttou, nullptr);
      ::tcsetpgrp(STDIN_FILENO, ::getpid());
      exec(report_fd);
    }
    ::close(report_fd);
    if (job < 0) ::_exit(127);
    ::setpgid(job, job);
    int wstatus = 0;
    while (::waitpid(job, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(wstatus)) {
      ::signal(WTERMSIG(wstatus), SIG_DFL);
      ::kill(::getpid(), WTERMSIG(wstatus));
    }
    ::_exit(WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 127);
  }

 private:
  static std::string resolve(const std::string& program, const std::string& path) {
    if (program.find('/') != std::string::npos) return program;
    std::istringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
      std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return program;
  }

  std::string cwd_;
  std::string path_;
  std::vector<std::string> args_, env_;
  std::vector<char*> argv_, envp_;
};

// Waits for the child's exec; throws, after reaping the child, when the
// working directory or the exec failed.
inline void await_exec(pid_t pid, Fd report, const ExecImage& image) {
  int failure[2];
  ssize_t n;
  do {
    n = ::read(report.get(), failure, sizeof failure);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof failure)) return;
  int wstatus;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (failure[0] == 0) throw os_error("cannot start " + image.program() + ": working directory " + image.cwd(), failure[1]);
  throw os_error("cannot start " + image.program(), failure[1]);
}

// Blocks SIGPIPE while writing to a pipe whose reader may be gone, so that
// the write fails with EPIPE instead of ending the test process; a SIGPIPE
// raised meanwhile is consumed.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &set_, &old_);
    sigset_t pending;
    ::sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~SigpipeBlock() {
    sigset_t pending;
    ::sigpending(&pending);
    if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
      timespec zero{};
      ::sigtimedwait(&set_, nullptr, &zero);
    }
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t set_, old_;
  bool was_pending_ = false;
};

}  // namespace harness::detail
