/*
 * Turns a session into a configuration file, runs DOSBox on it and reads back what its commands
 * wrote. The text from headless_conf ends inside [autoexec], so run can append commands, a marker
 * and "exit" as plain lines. The marker file tells a run that got through its commands from one
 * that stopped earlier.
 */
#include "support/dosbox.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "harness/pty_run.h"
#include "harness/scratch.h"

namespace dosbox {

bool installed() {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    const std::string dir(dirs.substr(0, colon));
    if (!dir.empty() && ::access((dir + "/dosbox").c_str(), X_OK) == 0) return true;
    // With no colon left the view becomes empty and ends the loop; npos + 1 would wrap to 0 and
    // repeat the same directory for ever.
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
  }
  return false;
}

bool in_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0' && std::strcmp(ci, "false") != 0 &&
         std::strcmp(ci, "0") != 0;
}

std::string imgmount_line(const ImageMount& mount) {
  // Starting from a std::string makes "+ letter" append a character; on a bare literal it would
  // move the pointer.
  return std::string("imgmount ") + mount.letter + " \"" + mount.image + "\" -t " +
         (mount.floppy ? "floppy" : "hdd");
}

std::string headless_conf(const std::vector<std::pair<char, std::string>>& mounts,
                          const std::vector<ImageMount>& images) {
  std::string conf = "[sdl]\noutput=surface\n[mixer]\nnosound=true\n[autoexec]\n";
  for (const auto& [letter, dir] : mounts) {
    conf += std::string("mount ") + letter + " \"" + dir + "\"\n";
  }
  for (const ImageMount& image : images) conf += imgmount_line(image) + "\n";
  return conf;
}

Result run(const Session& session) {
  std::string conf = session.conf;
  if (!conf.empty() && conf.back() != '\n') conf += '\n';
  for (const std::string& command : session.commands) conf += command + "\n";
  // No blank stands before ">", because ECHO would write it too and the comparison with "done\r\n"
  // would fail.
  conf += std::string("echo done> ") + session.out_drive + ":\\DONE.TXT\nexit\n";
  const std::string file = session.out_dir + ".conf";
  harness::write_file(file, conf);
  harness::make_dirs(session.out_dir);

  harness::RunOptions options;
  options.program = "dosbox";
  options.args = {"-conf", file, "-noconsole"};
  options.env["SDL_VIDEODRIVER"] = "dummy";
  options.env["SDL_AUDIODRIVER"] = "dummy";
  options.env["HOME"] = session.home;
  const harness::PipedResult ran = harness::run_piped(options, "", 60000);
  Result result;
  result.log = ran.out + ran.err;
  // A zero status alone does not show that the commands ran, so the marker must be there as well.
  result.finished = ran.status == 0 && output(session, "DONE.TXT") == "done\r\n";
  return result;
}

std::string output(const Session& session, const std::string& name) {
  const std::string path = session.out_dir + "/" + name;
  return harness::exists(path) ? harness::read_file(path) : std::string();
}

}  // namespace dosbox
