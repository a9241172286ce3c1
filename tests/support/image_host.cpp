/*
 * Puts the sample host tree into a fresh FAT image, runs the installer on it as a drive, and
 * checks what DOS would find there afterwards. The constructor prepares the image and the folders
 * beside it; install and uninstall both build their run from options, so they share its drives and
 * environment. The final check reads the image through mtools first and then, where the image can
 * be mounted, through DOSBox.
 */
#include "support/image_host.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include "support/dos_reads.h"
#include "support/dosbox.h"
#include "support/expected_block.h"

namespace {

const std::string kSample = std::string(SETUPKIT_SOURCE_DIR) + "/sample/ACAD";

// Every kind but the floppy gets C, FAT32 included.
char letter_for(fat_image::Kind kind) { return kind == fat_image::Kind::kFloppy ? 'A' : 'C'; }

}  // namespace

// Members are initialised in the order the class declares them: scratch_ must stay ahead of
// image_, whose file lies in that folder.
ImageHost::ImageHost(fat_image::Kind kind)
    : image_(fat_image::make_image(scratch_ / "disk.img", kind)), letter_(letter_for(kind)) {
  fat_image::copy_in(image_, kSample, "::/");
  harness::write_distribution(scratch_ / "d/DIST");
  harness::make_dirs(scratch_ / "out");
}

std::string ImageHost::host_dos() const { return std::string(1, letter_) + ":\\ACAD"; }

std::string ImageHost::addon_dos() const { return host_dos() + "\\KEYPILOT\\KEYPILOT.EXE"; }

std::string ImageHost::mtools_path(const std::string& dos_path) {
  // Drops a drive letter if there is one: "C:\ACAD\ACAD.LSP" and "\ACAD\ACAD.LSP" both give
  // "::/ACAD/ACAD.LSP". The size test guards the look at the second character.
  std::string path = dos_path.size() > 1 && dos_path[1] == ':' ? dos_path.substr(2) : dos_path;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return "::" + path;
}

harness::RunOptions ImageHost::options(std::vector<std::string> args) const {
  harness::RunOptions options;
  options.cwd = scratch_ / "d/DIST";
  options.args = std::move(args);
  options.unset_env.push_back("SETUPKIT_DOSBOX_CONF");
  // Lists all 26 letters, also the two set again below, so the harness has to apply env after
  // unset_env.
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    options.unset_env.push_back(std::string("SETUPKIT_DRIVE_") + letter);
  }
  options.env[std::string("SETUPKIT_DRIVE_") + letter_] = image_.path;
  options.env["SETUPKIT_DRIVE_D"] = scratch_ / "d";
  // Comes last, so a variable given to set_env overrides the ones set here, even a drive.
  for (const auto& [name, value] : env_) options.env[name] = value;
  return options;
}

harness::PipedResult ImageHost::install(const std::string& host_dir) const {
  // host_dir carries no drive letter of its own: "\ACAD" on the hard disk is passed as "C:\ACAD".
  return harness::run_piped(
      options({"--host", std::string(1, letter_) + ":" + host_dir, "--accept-terms"}), "", 30000);
}

harness::PipedResult ImageHost::uninstall(const std::string& host_dir) const {
  return harness::run_piped(options({"--host", std::string(1, letter_) + ":" + host_dir,
                                     "--uninstall"}),
                            "", 30000);
}

std::vector<std::string> ImageHost::beside_image() const {
  std::vector<std::string> names;
  DIR* dir = opendir(scratch_.path().c_str());
  // A folder that cannot be opened gives an empty list. Otherwise the names come in readdir's
  // order, which is not sorted.
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && name != "disk.img" && name != "d" && name != "out" &&
        name != "out.conf") {
      names.push_back(name);
    }
  }
  closedir(dir);
  return names;
}

void expect_dos_reads_image(const ImageHost& host, const std::string& host_dir,
                            const std::vector<std::string>& startup_files) {
  const std::string addon =
      std::string(1, host.letter()) + ":" + host_dir + "\\KEYPILOT\\KEYPILOT.EXE";
  const std::string block = startup_block_bytes(doubled(addon));
  const fat_image::Image& image = host.image();
  EXPECT_EQ(fat_image::file_bytes(image, ImageHost::mtools_path(addon)), harness::kSampleAddon)
      << addon;
  for (const std::string& file : startup_files) {
    const std::string bytes = fat_image::file_bytes(image, ImageHost::mtools_path(file));
    // DOS takes the byte 1A hex as the end of a text file, and TYPE stops there. Without one, find
    // gives npos and the whole file is kept.
    const std::string typed = bytes.substr(0, bytes.find('\x1a'));
    EXPECT_TRUE(typed.ends_with(block)) << file << " as DOS reads it:\n" << typed;
    // The first match must also be the one at the end: in 500 bytes with a block of 60, it has to
    // start at 440. An earlier start means a second block.
    EXPECT_EQ(typed.find(block), typed.size() - block.size()) << file << ": more than one block";
  }
  const fat_image::Check check = fat_image::check(image);
  EXPECT_TRUE(check.clean) << check.report;

  const std::optional<dosbox::ImageMount> mount = fat_image::dosbox_mount(image, host.letter());
  if (!mount) return;  // DOSBox 0.74 mounts no FAT32
  REQUIRE_DOSBOX();
  dosbox::Session session;
  session.conf = dosbox::headless_conf(
      {{'D', host.scratch() / "d"}, {'E', host.scratch() / "out"}}, {*mount});
  // The letter and the folder must be the same pair as in the mounts above, because DOSBox writes
  // to E: and the test reads the host folder.
  session.out_drive = 'E';
  session.out_dir = host.scratch() / "out";
  session.home = host.scratch().path();
  expect_dos_reads(session, addon, startup_files);
}
