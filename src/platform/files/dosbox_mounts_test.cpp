/*
 * Checks how mount lines of a DOSBox configuration become drives, refusal messages and the record
 * of letters left without a folder. The parser tests hand configuration text straight to
 * parse_dosbox_mounts, most of them through tables of cases, and the last test writes files into a
 * scratch tree to exercise read_dosbox_mounts. Messages are compared whole, so a reworded reason
 * or a line counted differently fails here and must be changed in both places.
 */
#include "platform/files/dosbox_mounts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/faulty_os.h"
#include "support/scratch_tree.h"

namespace dos {
namespace {

using Mounted = std::vector<std::pair<char, std::string>>;

// Reduces the mounts to pairs of letter and root, which compare as whole vectors without an
// equality operator on DosboxMount. The order is kept, so the right drives in the wrong sequence
// still fail a case. The hard_disk_image flag is dropped here and has a test of its own.
Mounted mounted(const DosboxMounts& mounts) {
  Mounted out;
  for (const DosboxMount& mount : mounts.mounted) out.emplace_back(mount.letter, mount.root);
  return out;
}

TEST(ParseDosboxMounts, ReadsTheMountsOfTheAutoexecSection) {
  struct Case {
    const char* name;
    const char* conf;
    // Expected drives in the order of the file, not of the alphabet: the case with three FAT
    // images gives C, A, D.
    Mounted mounted;
    std::vector<std::string> unmapped;
  };
  // Several cases guard the splitting into arguments. In "mount d /srv/d -t floppy -label CAD
  // -size 512,127,16383,4031 -ioctl", neither CAD nor the numbers may be taken for a path, so the
  // root stays /srv/d.
  const Case cases[] = {
      {"the usual line", "[autoexec]\nmount c ~/dos\n", {{'C', "/home/u/dos"}}, {}},
      {"~ alone, a trailing slash, c:", "[autoexec]\nmount c: ~\nmount d /srv/d/\n",
       {{'C', "/home/u"}, {'D', "/srv/d/"}}, {}},
      {"case-blind command and section, @, CRLF",
       "[AutoExec]\r\n@MOUNT C /srv/c\r\n  Mount d /srv/d  \r\n",
       {{'C', "/srv/c"}, {'D', "/srv/d"}}, {}},
      {"quoted paths with blanks",
       "[autoexec]\nmount c \"/srv/my dos/c drive\"\nmount d \"~/cad disk\" -t cdrom\n",
       {{'C', "/srv/my dos/c drive"}, {'D', "/home/u/cad disk"}}, {}},
      {"options before and after the path",
       "[autoexec]\nmount -t dir c /srv/c -freesize 1024\n"
       "mount d /srv/d -t floppy -label CAD -size 512,127,16383,4031 -ioctl\n",
       {{'C', "/srv/c"}, {'D', "/srv/d"}}, {}},
      {"comments, other sections, mounts outside [autoexec]",
       "# mount a /nowhere\n[sdl]\nfullscreen=false\n[dosbox]\nmount b /srv/b\n"
       "[autoexec]\n# mount e /commented\n% mount f /commented\nrem mount g /rem\n"
       "echo mount h /echo\nmount c /srv/c\n[serial]\nmount i /srv/i\n",
       {{'C', "/srv/c"}}, {}},
      {"no [autoexec]", "[sdl]\noutput=surface\n[mixer]\nnosound=true\n", {}, {}},
      {"a redirection after the path", "[autoexec]\nmount c /srv/c > nul\n",
       {{'C', "/srv/c"}}, {}},
      {"a relative path", "[autoexec]\nmount c dos\nmount d ./cd\n", {},
       {"line 2: \"mount c dos\": drive C: not mapped (a relative path, which depends "
        "on where DOSBox is started)",
        "line 3: \"mount d ./cd\": drive D: not mapped (a relative path, which depends "
        "on where DOSBox is started)"}},
      {"imgmount of a FAT image, hard disk or floppy",
       "[autoexec]\nimgmount c \"/srv/my hd.img\" -t hdd -fs fat -size 512,63,16,65\n"
       "IMGMOUNT A ~/dos/floppy.img -t floppy\nimgmount d /srv/d.img\n",
       {{'C', "/srv/my hd.img"}, {'A', "/home/u/dos/floppy.img"}, {'D', "/srv/d.img"}}, {}},
      {"imgmount of what is no FAT drive",
       "[autoexec]\nimgmount d \"/srv/cad.iso\" -t iso\nIMGMOUNT 2 hd.img\n"
       "imgmount e /srv/cd.img -t cdrom\nimgmount f /srv/raw.img -fs none\n"
       "imgmount g /srv/a.img /srv/b.img -t floppy\nimgmount h hd.img\n"
       "imgmount i /srv/i.img -t ram\nimgmount j /srv/j.img -fs iso\n",
       {},
       {"line 2: \"imgmount d \"/srv/cad.iso\" -t iso\": drive D: not mapped (a CD image)",
        "line 3: \"IMGMOUNT 2 hd.img\": not mapped (a disk image without a drive letter)",
        "line 4: \"imgmount e /srv/cd.img -t cdrom\": drive E: not mapped (a CD image)",
        "line 5: \"imgmount f /srv/raw.img -fs none\": drive F: not mapped (-fs none: a disk "
        "without a file system that DOS reads)",
        "line 6: \"imgmount g /srv/a.img /srv/b.img -t floppy\": drive G: not mapped (several "
        "images, a list to swap: mount the one that holds the host)",
        "line 7: \"imgmount h hd.img\": drive H: not mapped (a relative path, which depends on "
        "where DOSBox is started)",
        "line 8: \"imgmount i /srv/i.img -t ram\": drive I: not mapped (an image of type ram)",
        "line 9: \"imgmount j /srv/j.img -fs iso\": drive J: not mapped (a file system of type "
        "iso)"}},
      {"mount -u takes a drive back",
       "[autoexec]\nmount c /srv/c\nmount d /srv/d\nmount -u c\nmount e /srv/e\n",
       {{'D', "/srv/d"}, {'E', "/srv/e"}},
       {"line 4: \"mount -u c\": drive C: not mapped (an unmount)"}},
      {"a drive mounted again after -u", "[autoexec]\nmount c /a\nmount -u c\nmount c /b\n",
       {{'C', "/b"}}, {"line 3: \"mount -u c\": drive C: not mapped (an unmount)"}},
      {"the first mount of a letter holds", "[autoexec]\nmount c /a\nmount C /b\n",
       {{'C', "/a"}}, {"line 3: \"mount C /b\": drive C: not mapped (already mounted above)"}},
      {"what DOSBox refuses or does not make a directory of",
       "[autoexec]\nmount c\nmount cd /srv\nmount z /srv/z\nmount d /srv/d -t overlay\n"
       "mount e ~other/dos\n",
       {},
       {"line 2: \"mount c\": drive C: not mapped (not a mount that DOSBox accepts)",
        "line 3: \"mount cd /srv\": not mapped (not a mount that DOSBox accepts)",
        "line 4: \"mount z /srv/z\": drive Z: not mapped (DOSBox's own drive)",
        "line 5: \"mount d /srv/d -t overlay\": drive D: not mapped (a drive of type overlay)",
        "line 6: \"mount e ~other/dos\": drive E: not mapped (another user's home directory)"}},
      {"mount alone lists the mounts", "[autoexec]\nmount\n", {}, {}},
      {"an unclosed quote runs to the end", "[autoexec]\nmount c \"/srv/a b\n",
       {{'C', "/srv/a b"}}, {}},
  };
  for (const Case& c : cases) {
    // Puts the name of the case into a failure message, since all cases fail at the same two
    // source lines.
    SCOPED_TRACE(c.name);
    // With this home, "~/dos" must become "/home/u/dos" and "~" alone "/home/u", while
    // "~other/dos" is refused because it names another user's home.
    const DosboxMounts mounts = parse_dosbox_mounts(c.conf, "/home/u");
    EXPECT_EQ(mounted(mounts), c.mounted);
    EXPECT_EQ(mounts.unmapped, c.unmapped);
  }
}

// An image without -t counts as a hard disk, and the type is matched without regard to case, as
// "-t HDD" shows. A floppy image and a plain folder must both leave the flag false.
TEST(ParseDosboxMounts, TellsTheHardDiskImagesFromTheRest) {
  const DosboxMounts mounts = parse_dosbox_mounts(
      "[autoexec]\nimgmount c /c.img\nimgmount d /d.img -t HDD\nimgmount a /a.img -t floppy\n"
      "mount e /srv/e\n",
      "");
  // Stops the test when the count is off, because the lines below index the vector. The positions
  // follow the file: c, d, a, e.
  ASSERT_EQ(mounts.mounted.size(), 4u);
  EXPECT_TRUE(mounts.mounted[0].hard_disk_image);
  EXPECT_TRUE(mounts.mounted[1].hard_disk_image);
  EXPECT_FALSE(mounts.mounted[2].hard_disk_image);
  EXPECT_FALSE(mounts.mounted[3].hard_disk_image);
}

// An empty home must refuse the path with a reason of its own. Plainly joining the two would turn
// "~/dos" into "/dos", a different directory that may well exist.
TEST(ParseDosboxMounts, WithoutAHomeATildeIsNotMapped) {
  const DosboxMounts mounts = parse_dosbox_mounts("[autoexec]\nmount c ~/dos\n", "");
  EXPECT_TRUE(mounts.mounted.empty());
  EXPECT_EQ(mounts.unmapped,
            std::vector<std::string>{
                "line 2: \"mount c ~/dos\": drive C: not mapped (HOME is not set)"});
}

// What each letter that the file names but leaves without a folder stands
// for: the line that mounts it otherwise.
TEST(ParseDosboxMounts, NamesTheLineThatLeavesALetterWithoutAFolder) {
  struct Case {
    const char* name;
    const char* conf;
    Mounted mounted;
    std::vector<std::pair<char, std::string>> otherwise;
  };
  const Case cases[] = {
      {"a CD image", "[autoexec]\nimgmount c /srv/cd.iso -t iso\nmount d /srv/d\n",
       {{'D', "/srv/d"}}, {{'C', "line 2: \"imgmount c /srv/cd.iso -t iso\" (a CD image)"}}},
      {"a CD image holds its letter",
       "[autoexec]\nIMGMOUNT C /srv/cd.iso -t iso\nmount c /srv/c\n", {},
       {{'C', "line 2: \"IMGMOUNT C /srv/cd.iso -t iso\" (a CD image)"}}},
      {"a FAT image holds its letter", "[autoexec]\nimgmount c /srv/hd.img\nmount c /srv/c\n",
       {{'C', "/srv/hd.img"}}, {}},
      {"a mount, then an unmount", "[autoexec]\nmount c /srv/c\nmount -u c\n", {},
       {{'C', "line 3: \"mount -u c\" (an unmount)"}}},
      {"an unmount, then a disk image",
       "[autoexec]\nimgmount c /a.iso -t iso\nmount -u c\nimgmount c /b.iso -t iso\n", {},
       {{'C', "line 4: \"imgmount c /b.iso -t iso\" (a CD image)"}}},
      {"a line DOSBox would refuse", "[autoexec]\nmount e dos\nmount z /srv/z\n", {},
       {{'E', "line 2: \"mount e dos\" (a relative path, which depends on where DOSBox is "
              "started)"},
        {'Z', "line 3: \"mount z /srv/z\" (DOSBox's own drive)"}}},
      {"a refused line after a mount changes nothing",
       "[autoexec]\nmount c /srv/c\nmount c /srv/other\nimgmount c /srv/disk.img\n",
       {{'C', "/srv/c"}}, {}},
      {"an unmount, then a mount", "[autoexec]\nmount -u c\nmount c /srv/c\n", {{'C', "/srv/c"}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DosboxMounts mounts = parse_dosbox_mounts(c.conf, "/home/u");
    EXPECT_EQ(mounted(mounts), c.mounted);
    // Refused lines such as a second mount of C belong in unmapped, which the first test covers.
    // Here they must leave the letter's entry, or its absence, as it was.
    EXPECT_EQ(mounts.otherwise, c.otherwise);
  }
}

class ReadDosboxMounts : public ScratchTree {};

// Reads one good file first, then checks that each kind of unreadable path is refused with its own
// reason. The good file is used again at the end, so that its failure there can only come from the
// injected fault.
TEST_F(ReadDosboxMounts, ReadsARegularFileAndRefusesTheRest) {
  put_file(path("dosbox.conf"), "[autoexec]\nmount c ~/dos\n");
  // Opening a FIFO for reading normally waits for a writer, and this one has none. A reader that
  // did not guard against that would hang the test instead of failing it.
  ASSERT_EQ(mkfifo(path("pipe.conf").c_str(), 0600), 0);
  put_dir(path("dir.conf"));
  DosboxMounts mounts;
  std::string error;
  ASSERT_TRUE(read_dosbox_mounts(path("dosbox.conf"), "/h", &mounts, &error)) << error;
  ASSERT_EQ(mounts.mounted.size(), 1u);
  EXPECT_EQ(mounts.mounted[0].root, "/h/dos");

  // Each name is paired with the end of its message; missing.conf is deliberately never created.
  const std::pair<std::string, std::string> refused[] = {
      {"missing.conf", "No such file or directory"},
      {"pipe.conf", "not a regular file"},
      {"dir.conf", "it is a directory"},
  };
  for (const auto& [name, reason] : refused) {
    EXPECT_FALSE(read_dosbox_mounts(path(name), "/h", &mounts, &error)) << name;
    // The same error string serves every call, so the whole comparison also shows that a new
    // reason replaces the old one and is not appended to it.
    EXPECT_EQ(error, "cannot read the DOSBox configuration \"" + path(name) + "\": " + reason);
  }

  FaultyOs failing;
  // Makes reads fail from the first one on, so that the file is found and is regular but its
  // content cannot be had.
  failing.fail_reads_from = 1;
  set_os(&failing);
  EXPECT_FALSE(read_dosbox_mounts(path("dosbox.conf"), "/h", &mounts, &error));
  EXPECT_EQ(error, "cannot read the DOSBox configuration \"" + path("dosbox.conf") +
                       "\": Input/output error");
}

}  // namespace
}  // namespace dos
