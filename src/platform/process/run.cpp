#include "platform/process/run.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/input.h"
#include "platform/console/job_control.h"
#include "platform/console/sinks.h"
#include "platform/console/terminal.h"
#include "platform/console/tone.h"
#include "platform/files/diagnostic_line.h"
#include "platform/files/drive_folders.h"
#include "platform/files/dosbox_mounts.h"
#include "platform/files/drives.h"
#include "platform/files/lock_wait.h"
#include "platform/images/image_drives.h"
#include "platform/system/program_exit.h"

namespace dos {
namespace {

// Ends the program as the signal would, after giving the terminal back.
void on_termination(int sig) {
  write_give_back();
  terminal_restore();
  signal(sig, SIG_DFL);
  raise(sig);
}

void install_termination_handlers() {
  struct sigaction action = {};
  action.sa_handler = on_termination;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (const int sig : {SIGTERM, SIGHUP, SIGINT}) sigaction(sig, &action, nullptr);
}

int tone_device() {
  if (isatty(STDOUT_FILENO)) return STDOUT_FILENO;
  return ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
}

// The drive table of the run: the mounts of the DOSBox configuration in
// force, the environment on top. False, the reason written, when the
// configuration cannot be read; the mounts that give no drive go to *notes.
bool set_up_drives(const RunSettings& settings, std::vector<std::string>* notes) {
  std::optional<std::string> conf = settings.dosbox_conf;
  if (!conf) {
    const char* named = std::getenv("SETUPKIT_DOSBOX_CONF");
    if (named != nullptr && *named != '\0') conf = named;
  }
  DriveTable base;
  if (conf) {
    const char* home = std::getenv("HOME");
    DosboxMounts mounts;
    std::string error;
    if (!read_dosbox_mounts(*conf, home != nullptr ? home : "", &mounts, &error)) {
      std::fprintf(stderr, "setupkit: %s\n", error.c_str());
      return false;
    }
    // No letter falls back to "/": one that the file does not mount as a
    // folder is no drive, and the line that names it says why.
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      const std::string mount_line = std::string("\"mount ") +
                                     static_cast<char>(letter - 'A' + 'a') + " DIR\"";
      const std::string variable = std::string("SETUPKIT_DRIVE_") + letter;
      base.set(letter, std::nullopt,
               "in " + *conf + ", which has no mount for it; add " + mount_line +
                   " to its [autoexec] section or set " + variable + "=DIR");
    }
    for (const auto& [letter, why] : mounts.otherwise) {
      base.set(letter, std::nullopt,
               "in " + *conf + ": " + why + "; mount a folder there or set SETUPKIT_DRIVE_" +
                   letter + "=DIR");
    }
    for (const DosboxMount& mount : mounts.mounted) {
      base.set(mount.letter, mount.root, "mounted by " + *conf);
      if (mount.hard_disk_image) require_partition_table(mount.letter, mount.root);
    }
    for (const std::string& line : mounts.unmapped) notes->push_back(*conf + ": " + line);
  }
  set_up_image_drives(!settings.images_read_only);
  char* cwd = getcwd(nullptr, 0);
  set_drives(DriveTable::from_environment(cwd ? cwd : "/", std::move(base)));
  std::free(cwd);
  // Held before any dialog: a folder swapped while the run waits for the
  // user changes nothing.
  hold_mapped_drive_folders();
  return true;
}

void write_notes(std::vector<std::string>* notes) {
  for (const std::string& note : *notes) std::fprintf(stderr, "setupkit: %s\n", note.c_str());
  notes->clear();
}

}  // namespace

int run(const std::function<void()>& program, const RunSettings& settings) {
  std::vector<std::string> notes;
  if (!set_up_drives(settings, &notes)) return kStatusUsage;
  set_lock_wait_limit(settings.lock_wait);

  bool screen = !settings.plain && is_screen(isatty(STDOUT_FILENO), std::getenv("TERM"));
  // The first clear of the screen would wipe them off a shared terminal.
  if (!screen || !isatty(STDERR_FILENO)) write_notes(&notes);
  if (screen && !ensure_terminal_size(STDOUT_FILENO)) {
    write_notes(&notes);
    int columns = 0, rows = 0;
    terminal_size(STDOUT_FILENO, &columns, &rows);
    std::fprintf(stderr,
                 "setupkit: terminal %dx%d is below 80x25: plain text; enlarge "
                 "it for the screen\n",
                 columns, rows);
    screen = false;
  }

  install_termination_handlers();
  // A closed output or a file-size limit is an error of the write that
  // meets it, as on DOS, not the end of the program in the middle of its
  // work: output errors are ignored, a file write past the limit fails.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  terminal_init(STDIN_FILENO, STDOUT_FILENO);
  job_control_init();
  tone_init(tone_device());
  set_input_fd(STDIN_FILENO);
  const ScreenStyle style{.colour = !no_colour(std::getenv("NO_COLOR")),
                          .erase_in_background = erases_in_background(std::getenv("TERM"))};
  const int transcript_fd =
      settings.keep_output && !isatty(STDOUT_FILENO) ? STDERR_FILENO : STDOUT_FILENO;
  set_console(std::make_unique<Console>(
      screen ? make_screen_sink(STDOUT_FILENO, style)
             : make_transcript_sink(transcript_fd, isatty(transcript_fd) != 0)));

  int status = 0;
  try {
    program();
  } catch (const ProgramExit& exit) {
    status = exit.status;
  } catch (...) {
    release_image_drives();
    console().restore();
    terminal_restore();
    throw;
  }
  // What the run did not commit stays off the images.
  release_image_drives();
  console().restore();
  terminal_restore();
  write_notes(&notes);
  const Failure* failure = last_failure();
  if (status != 0 && failure != nullptr) {
    std::fprintf(stderr, "%s\n", diagnostic_line(*failure).c_str());
  }
  return status;
}

bool standard_input_is_terminal() { return isatty(STDIN_FILENO) != 0; }

}  // namespace dos
