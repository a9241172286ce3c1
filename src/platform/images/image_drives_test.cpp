/*
 * Checks image drives end to end: builds real FAT images in a scratch folder, maps them as DOS
 * drives, works on them through the DOS file calls and then inspects the image itself.
 * ImageDriveTest prepares a hard-disk image for its tests, mapped anew by use_image; the tests on
 * EmptyImageDriveTest make their own. Opening a directory or file of a drive is what makes its
 * image held, so setup and mapping come first. Changes reach the image at commit_image_drives, and
 * the drives are released before the scratch folder goes.
 */
#include "platform/images/image_drives.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/files/directory.h"
#include "platform/files/drive_folders.h"
#include "platform/files/drives.h"
#include "platform/files/find.h"
#include "platform/files/stream.h"
#include "platform/system/ascii_case.h"
#include "platform/system/failure.h"
#include "support/fat_image.h"
#include "support/scratch_tree.h"

namespace {

// The drive `letter` is the image at `image_path`.
void map_drive(char letter, const std::string& image_path) {
  dos::DriveTable table = dos::drives();
  table.set(letter, image_path);
  dos::set_drives(table);
}

// Drive D: is a partitioned hard-disk image holding a small host tree:
// files put in against byte order, a hidden and system file, a read-only
// one, a lower-case name (case bits) and a long name.
class ImageDriveTest : public ScratchTree {
 protected:
  void SetUp() override {
    ScratchTree::SetUp();
    REQUIRE_FAT_TOOLS();
    image_ = fat_image::make_image(path("hd.img"), fat_image::Kind::kHardDisk);
    fat_image::make_dir(image_, "::/ACAD");
    fat_image::put_file(image_, "::/ACAD/ZED.TXT", "zed\r\n");
    fat_image::put_file(image_, "::/ACAD/ABC.TXT", "abc\r\n");
    fat_image::put_file(image_, "::/ACAD/HIDE.SYS", "hidden\r\n");
    fat_image::set_attributes(image_, "::/ACAD/HIDE.SYS", "+h +s");
    fat_image::put_file(image_, "::/ACAD/LOCKED.TXT", "locked\r\n");
    fat_image::set_attributes(image_, "::/ACAD/LOCKED.TXT", "+r");
    fat_image::put_file(image_, "::/ACAD/acad.lsp", "(princ)\r\n");
    fat_image::put_file(image_, "::/ACAD/Long Name.txt", "long\r\n");
    // Comes last, as the image's tree is listed once, when it is first held.
    use_image(true);
  }
  // Released first, as the stage lies beside the image in the scratch folder.
  void TearDown() override {
    dos::release_image_drives();
    ScratchTree::TearDown();
  }
  // Drops the stage of the earlier hold with whatever was not committed; the next access holds the
  // image again in the given mode.
  void use_image(bool for_writing) {
    dos::release_image_drives();
    dos::set_up_image_drives(for_writing);
    map_drive('D', image_.path);
  }
  // A directory that cannot be opened fails the expectation but still returns, with an empty list;
  // the && keeps *dir from being read then.
  static std::vector<std::string> names_in(std::string_view dos_dir) {
    const std::optional<dos::Directory> dir = dos::open_directory(dos_dir);
    std::vector<dos::DirEntry> entries;
    EXPECT_TRUE(dir && dos::list_entries(*dir, &entries));
    std::vector<std::string> names;
    for (const dos::DirEntry& entry : entries) names.push_back(entry.name);
    return names;
  }
  static std::string read_all(const char* dos_path) {
    dos::FilePtr file = dos::fopen(dos_path, "rb");
    if (!file) return "(cannot be opened)";
    std::string bytes;
    // An int, so that the byte 0xFF stays distinct from EOF.
    int c;
    while ((c = dos::fgetc(file.get())) != EOF) bytes.push_back(static_cast<char>(c));
    return bytes;
  }
  // A failed ASSERT leaves this helper, not the test that called it; it also requires the void
  // return type.
  static void write_all(const char* dos_path, std::string_view bytes) {
    dos::FilePtr file = dos::fopen(dos_path, "wb");
    ASSERT_TRUE(file);
    for (char c : bytes) dos::fputc(c, file.get());
    ASSERT_EQ(dos::fclose(std::move(file)), 0);
  }

  fat_image::Image image_;
};

// The order is that of SetUp, where ZED.TXT goes in before ABC.TXT, so a sorted listing would
// fail. acad.lsp shows as ACAD.LSP and the long name as its short alias LONGNA~1.TXT.
TEST_F(ImageDriveTest, ListsShortNamesInTheOrderOnDiskWithTheirAttributes) {
  EXPECT_EQ(names_in("D:\\ACAD"), (std::vector<std::string>{"ZED.TXT", "ABC.TXT", "HIDE.SYS",
                                                            "LOCKED.TXT", "ACAD.LSP",
                                                            "LONGNA~1.TXT"}));
  dos::ffblk found;
  std::vector<std::pair<std::string, int>> seen;
  for (int at = dos::findfirst("D:\\ACAD\\*.*", &found, dos::FA_HIDDEN | dos::FA_SYSTEM); at == 0;
       at = dos::findnext(&found)) {
    seen.emplace_back(found.ff_name, found.ff_attrib);
  }
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{
                      {"ZED.TXT", 0},
                      {"ABC.TXT", 0},
                      {"HIDE.SYS", dos::FA_HIDDEN | dos::FA_SYSTEM},
                      {"LOCKED.TXT", dos::FA_RDONLY},
                      {"ACAD.LSP", 0},
                      {"LONGNA~1.TXT", 0}}));
  // Without the mask the hidden file is not listed, as on DOS.
  ASSERT_EQ(dos::findfirst("D:\\ACAD\\HIDE.SYS", &found, 0), -1);
  const std::optional<dos::Directory> acad = dos::open_directory("D:\\ACAD");
  ASSERT_TRUE(acad);
  EXPECT_EQ(dos::may_write(*acad, "LOCKED.TXT"), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(dos::may_write(*acad, "ABC.TXT"), 0);
  // Read-only as FAT stores it, for root too: no writing open.
  EXPECT_FALSE(dos::fopen("D:\\ACAD\\LOCKED.TXT", "r+b"));
  EXPECT_EQ(dos::last_failure()->error, EACCES);
  EXPECT_TRUE(dos::fopen("D:\\ACAD\\LOCKED.TXT", "rb"));
  const std::optional<dos::Room> room = dos::room_of(*acad);
  ASSERT_TRUE(room);
  EXPECT_GT(room->free_bytes, 30'000'000u);
  EXPECT_LT(room->free_bytes, 33'546'240u);
  // The path shown for the directory leads into the image, not to the stage that backs it.
  EXPECT_EQ(acad->host_path(), image_.path + "::/ACAD");
}

// NEW2 is made before NEW1, so order of making and order of names differ. ABC.TXT, removed and
// made again, takes its old second place instead of going to the end.
TEST_F(ImageDriveTest, WhatTheRunMakesListsAfterTheImagesEntriesInTheOrderMade) {
  write_all("D:\\ACAD\\NEW2.TXT", "2");
  ASSERT_EQ(dos::make_directory(*dos::open_directory("D:\\ACAD"), "NEW1"), 0);
  ASSERT_EQ(dos::remove_entry(*dos::open_directory("D:\\ACAD"), "ABC.TXT"), 0);
  write_all("D:\\ACAD\\ABC.TXT", "again");
  EXPECT_EQ(names_in("D:\\ACAD"), (std::vector<std::string>{"ZED.TXT", "ABC.TXT", "HIDE.SYS",
                                                            "LOCKED.TXT", "ACAD.LSP",
                                                            "LONGNA~1.TXT", "NEW2.TXT", "NEW1"}));
}

TEST_F(ImageDriveTest, AFileGetsItsBytesFromTheImageWhenOpened) {
  struct stat st;
  const std::optional<dos::Directory> acad = dos::open_directory("D:\\ACAD");
  ASSERT_TRUE(acad);
  // Asked before the file is first opened: the size, 7 characters and CR LF making 9, has to be
  // known without its bytes.
  ASSERT_EQ(dos::stat_entry(*acad, "ACAD.LSP", &st), 0);
  EXPECT_EQ(st.st_size, 9);
  EXPECT_EQ(read_all("d:\\acad\\acad.lsp"), "(princ)\r\n");
  EXPECT_EQ(read_all("D:\\ACAD\\LONGNA~1.TXT"), "long\r\n");
}

// Takes the listing made before the run, applies the same edits to it and compares: whatever else
// the comparison finds different fails the test.
TEST_F(ImageDriveTest, ACommitWritesWhatChangedAndKeepsEverythingElse) {
  const fat_image::Listing before = fat_image::list(image_);
  write_all("D:\\ACAD\\HIDE.SYS", "changed\r\n");
  write_all("D:\\ACAD\\LONGNA~1.TXT", "longer now\r\n");
  ASSERT_EQ(dos::make_directory(*dos::open_directory("D:\\ACAD"), "KEYPILOT"), 0);
  write_all("D:\\ACAD\\KEYPILOT\\KEYPILOT.EXE", "MZ");
  ASSERT_EQ(dos::remove_entry(*dos::open_directory("D:\\ACAD"), "ABC.TXT"), 0);
  std::vector<std::uint64_t> progress;
  ASSERT_TRUE(dos::commit_image_drives([&](std::uint64_t done, std::uint64_t) {
    progress.push_back(done);
  })) << dos::failure_line(*dos::last_failure());
  EXPECT_FALSE(progress.empty());

  fat_image::Listing expected = before;
  std::erase_if(expected, [](const fat_image::Entry& e) { return e.name == "ABC.TXT"; });
  for (fat_image::Entry& entry : expected) {
    if (entry.name == "HIDE.SYS") entry.bytes = "changed\r\n";
    // Written through the alias LONGNA~1.TXT, yet looked up by its long name: the rewrite must
    // keep it.
    if (entry.name == "Long Name.txt") entry.bytes = "longer now\r\n";
  }
  const fat_image::Listing after = fat_image::list(image_);
  fat_image::Listing kept = after;
  std::erase_if(kept, [](const fat_image::Entry& e) {
    return e.short_path.find("KEYPILOT") != std::string::npos;
  });
  EXPECT_EQ(fat_image::differences(expected, kept), "");
  EXPECT_TRUE(fat_image::exists(image_, "::/ACAD/KEYPILOT/KEYPILOT.EXE"));
  EXPECT_EQ(fat_image::file_bytes(image_, "::/ACAD/KEYPILOT/KEYPILOT.EXE"), "MZ");
  const fat_image::Check check = fat_image::check(image_);
  EXPECT_TRUE(check.clean) << check.report;
}

// The hash proves the bytes and the inode number that the file was not replaced, since a working
// copy with equal bytes would pass on the hash alone.
TEST_F(ImageDriveTest, NothingChangedOrAShareHoldLeavesEveryByte) {
  struct stat before_st, after_st;
  ASSERT_EQ(::stat(image_.path.c_str(), &before_st), 0);
  const std::string before = fat_image::sha256(image_.path);
  // Read and written again with the bytes it had: no change.
  write_all("D:\\ACAD\\ZED.TXT", read_all("D:\\ACAD\\ZED.TXT"));
  // An empty progress function is enough here, as commit returns before a copy is made.
  EXPECT_TRUE(dos::commit_image_drives({}));
  use_image(false);
  // Goes to the stage; in a shared hold the commit returns true without looking for changes.
  write_all("D:\\ACAD\\ZED.TXT", "other\r\n");
  EXPECT_TRUE(dos::commit_image_drives({}));
  dos::release_image_drives();
  ASSERT_EQ(::stat(image_.path.c_str(), &after_st), 0);
  EXPECT_EQ(fat_image::sha256(image_.path), before);
  EXPECT_EQ(after_st.st_ino, before_st.st_ino);
}

// Two ways to fail: a name that is refused, and a file too big, which mtools turns down. Empty
// bytes mark the case that is to be made oversized.
TEST_F(ImageDriveTest, AFailedCommitNamesTheImageTheDosPathAndMtoolssWords) {
  const std::string before = fat_image::sha256(image_.path);
  struct Case {
    const char* dos_path;
    std::string_view bytes;
    const char* why;
  };
  const Case cases[] = {
      {"D:\\ACAD\\new.txt", "x", "a new name on an image must be an upper-case 8.3 name"},
      {"D:\\ACAD\\TOO.BIG", {}, "mtools: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dos_path);
    // A fresh hold, so that the refused file of the case before is not on the stage.
    use_image(true);
    write_all(c.dos_path, c.bytes);
    if (c.bytes.empty()) {
      // Larger than the volume: sparse on the stage, no room on the image.
      dos::FilePtr file = dos::fopen(c.dos_path, "r+b");
      ASSERT_TRUE(file);
      // 64 << 20 is 67,108,864; the byte written there makes the file 67,108,865 bytes long.
      ASSERT_EQ(dos::fseek(file.get(), 64LL << 20, SEEK_SET), 0);
      dos::fputc('x', file.get());
      ASSERT_EQ(dos::fclose(std::move(file)), 0);
    }
    EXPECT_FALSE(dos::commit_image_drives({}));
    const dos::Failure* failure = dos::last_failure();
    ASSERT_NE(failure, nullptr);
    EXPECT_TRUE(dos::ascii_iequal(failure->dos_path, c.dos_path)) << failure->dos_path;
    EXPECT_EQ(failure->host_path.rfind(image_.path + "::/ACAD/", 0), 0u) << failure->host_path;
    EXPECT_NE(failure->what.find(c.why), std::string::npos) << failure->what;
    EXPECT_EQ(fat_image::sha256(image_.path), before);
  }
}

}  // namespace

namespace {

class EmptyImageDriveTest : public ScratchTree {
 protected:
  void TearDown() override {
    dos::release_image_drives();
    ScratchTree::TearDown();
  }
};

// Covers list_volume's second listing, which steps in when the recursive one finds nothing, and a
// commit into a root without entries.
TEST_F(EmptyImageDriveTest, AnEmptyFloppyIsAnEmptyDriveThatTakesNewEntries) {
  REQUIRE_FAT_TOOLS();
  const fat_image::Image floppy = fat_image::make_image(path("a.img"), fat_image::Kind::kFloppy);
  dos::set_up_image_drives(true);
  map_drive('A', floppy.path);
  const std::optional<dos::Directory> root = dos::open_directory("A:\\");
  ASSERT_TRUE(root) << dos::failure_line(*dos::last_failure());
  std::vector<dos::DirEntry> entries;
  ASSERT_TRUE(dos::list_entries(*root, &entries));
  EXPECT_TRUE(entries.empty());
  ASSERT_EQ(dos::make_directory(*root, "KEYPILOT"), 0);
  ASSERT_TRUE(dos::commit_image_drives({})) << dos::failure_line(*dos::last_failure());
  EXPECT_TRUE(fat_image::exists(floppy, "::/KEYPILOT"));
}

}  // namespace

namespace {

TEST_F(EmptyImageDriveTest, AHardDiskImageOfDosboxNeedsAPartitionTable) {
  REQUIRE_FAT_TOOLS();
  const fat_image::Image fat32 = fat_image::make_image(path("f.img"), fat_image::Kind::kFat32);
  dos::set_up_image_drives(true);
  // Given before the first access and with the very string that is mapped, since hold_image
  // compares letter and path.
  dos::require_partition_table('C', fat32.path);
  map_drive('C', fat32.path);
  EXPECT_FALSE(dos::open_directory("C:\\"));
  EXPECT_NE(dos::image_refusal('C').find("it has no partition table"), std::string::npos)
      << dos::image_refusal('C');
  EXPECT_EQ(dos::resolve_path("C:\\ACAD").value_or(""), fat32.path + "::/ACAD");
}

}  // namespace

namespace {

TEST_F(EmptyImageDriveTest, AnImageDriveTheRunDoesNotUseIsNotHeld) {
  REQUIRE_FAT_TOOLS();
  const fat_image::Image floppy = fat_image::make_image(path("a.img"), fat_image::Kind::kFloppy);
  dos::set_up_image_drives(true);
  map_drive('A', floppy.path);
  dos::hold_mapped_drive_folders();
  dos::current_directory();
  // No stage beside it: nothing listed, locked or refused.
  std::vector<dos::DirEntry> entries;
  // C: shows the folder the image lies in, where a stage would appear under the leftover prefix.
  const std::optional<dos::Directory> scratch = dos::open_directory("C:\\");
  ASSERT_TRUE(scratch && dos::list_entries(*scratch, &entries));
  for (const dos::DirEntry& entry : entries) EXPECT_FALSE(entry.name.starts_with(".~setupkit"));
}

}  // namespace
