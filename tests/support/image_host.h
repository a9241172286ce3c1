// A host installation inside a FAT disk image, for the whole runs on image
// drives: the sample host tree (sample/ACAD) put into a new image by
// mcopy, the distribution in a folder drive D:, and the installer started
// with the image as its drive (SETUPKIT_DRIVE_<L>=IMAGE): the floppy as A:,
// the hard disk and the FAT32 volume as C:.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "harness/pty_run.h"
#include "harness/scratch.h"
#include "support/fat_image.h"

class ImageHost {
 public:
  explicit ImageHost(fat_image::Kind kind);

  const harness::ScratchDir& scratch() const { return scratch_; }
  const fat_image::Image& image() const { return image_; }
  char letter() const { return letter_; }
  // "C:\ACAD", and the add-on's path that the startup block names.
  std::string host_dos() const;
  std::string addon_dos() const;
  // A DOS path of this drive ("\ACAD\ACAD.LSP") as mtools names it
  // ("::/ACAD/ACAD.LSP").
  static std::string mtools_path(const std::string& dos_path);

  // The installer in the distribution folder with the image as its drive,
  // every other SETUPKIT_DRIVE_<L> and any DOSBox configuration removed;
  // `args` given to it.
  harness::RunOptions options(std::vector<std::string> args = {}) const;
  // Sets a variable of the installer's environment for every run after.
  void set_env(const std::string& name, const std::string& value) { env_[name] = value; }
  // An unattended installation of host_dir (default \ACAD), or its
  // uninstallation, through pipes.
  harness::PipedResult install(const std::string& host_dir = "\\ACAD") const;
  harness::PipedResult uninstall(const std::string& host_dir = "\\ACAD") const;

  // The names beside the image (in its folder) other than its own and the
  // test's folders: what a run left there.
  std::vector<std::string> beside_image() const;

 private:
  harness::ScratchDir scratch_;
  fat_image::Image image_;
  char letter_;
  std::map<std::string, std::string> env_;
};

// What DOS reads on the image after an installation of `host_dir`: the
// add-on where the block names it, with the distribution's bytes, and each
// of `startup_files` (DOS paths of the image's drive) ending, as TYPE reads
// it, with the block once. Read by mtools always, and by DOSBox with
// imgmount where DOSBox mounts the kind (DOSBox missing: the test is
// skipped, or fails in CI, after the mtools checks).
void expect_dos_reads_image(const ImageHost& host, const std::string& host_dir,
                            const std::vector<std::string>& startup_files);
