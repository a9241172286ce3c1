/*
 * Builds small host trees in a scratch directory, runs the tagging over them and compares the
 * startup files byte for byte with what they should hold. A test enters through run_fix_lsp(),
 * which gives -1 when the run goes through and 1 when a file error ends it, or through
 * walk_host(), which gives the number of files tagged. Expected contents are put together from the
 * original text and kAcadBlock, and report_ tells what became of single files. Where a condition
 * is hard to set up for real, a FaultyOs is installed with dos::set_os and taken out again before
 * the results are read.
 */
#include "hook/tagging.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <optional>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/fatal_exit.h"
#include "platform/files/directory.h"
#include "platform/files/path_parts.h"
#include "platform/system/failure.h"
#include "support/expected_block.h"
#include "support/faulty_os.h"
#include "support/messages.h"
#include "support/scratch_tree.h"
#include "support/tagging_fixture.h"

namespace setupkit {

namespace {

// With no startup file anywhere in the tree, the run makes one, and it holds the block and nothing
// else.
TEST_F(Tagging, ATreeWithoutStartupFilesGetsOneInTheHostDirectory) {
  EXPECT_EQ(run_fix_lsp(), -1);
  EXPECT_EQ(file_bytes(path("ACAD/ACAD.LSP")), kAcadBlock);
}

// The second file holds no block, just the add-on's name followed by a quote, and that is enough
// to count as tagged. Neither file lies directly in ACAD, so the unchanged tree also shows that no
// new ACAD.LSP is made there once the walk has met one further down.
TEST_F(Tagging, ATreeWhoseStartupFilesAreAllTaggedIsLeftAlone) {
  put_file(path("ACAD/SUPPORT/ACAD.LSP"), "(princ)" + kAcadBlock);
  put_file(path("ACAD/SUPPORT/OLD/ACAD.LSP"), "(load \"KEYPILOT.EXE\")");
  const auto before = files();
  EXPECT_EQ(run_fix_lsp(), -1);
  EXPECT_EQ(files(), before);
}

// The same kAcadBlock is expected at each depth: the path inside it is that of the host directory,
// not of the folder the startup file lies in.
TEST_F(Tagging, EveryStartupFileGetsTheBlockThatNamesTheHostDirectory) {
  const char* startup_files[] = {"ACAD/ACAD.LSP", "ACAD/SUPPORT/ACAD.LSP",
                                 "ACAD/SUPPORT/R12/LISP/ACAD.LSP"};
  for (const char* file : startup_files) put_file(path(file), "(princ)");
  EXPECT_EQ(walk_host(), 3);
  for (const char* file : startup_files) {
    EXPECT_EQ(file_bytes(path(file)), "(princ)" + kAcadBlock) << file;
  }
}

// What DOS reads of a text file ends at its first 0x1A: the block goes
// there, and the marker counts only in front of it.
TEST_F(Tagging, TheBlockGoesWhereDosStopsReading) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
    // A second run leaves it so; not where the name first stands without
    // a quote after it, which gets a block every run.
    bool settled = true;
  };
  const std::string& b = kAcadBlock;
  // A single 0x1A as the last byte is dropped and the block takes its place; with anything behind
  // it, even a second 0x1A, it stays and moves behind the block. So "(a)\x1a(b)" gets the block at
  // offset 3, and "\x1a(b)" follows it. When adding a case, keep in mind that a hex escape runs on
  // over hex digits: a letter from a to f or a digit right after \x1a needs a split literal.
  const Case cases[] = {
      {"ending with )", "(princ)", "(princ)" + b},
      {"ending with CR LF", "(princ)\r\n", "(princ)\r\n" + b},
      {"ending with 0x1A", "(princ)\r\n\x1a", "(princ)\r\n" + b},
      {"0x1A inside", "(a)\x1a(b)", "(a)" + b + "\x1a(b)"},
      {"0x1A in the middle", "(setq a 1)\r\n\x1a(junk)\r\n",
       "(setq a 1)\r\n" + b + "\x1a(junk)\r\n"},
      {"two 0x1A at the end", "(princ)\x1a\x1a", "(princ)" + b + "\x1a\x1a"},
      {"two 0x1A alone", "\x1a\x1a", b + "\x1a\x1a"},
      {"0x1A alone", "\x1a", b},
      {"empty", "", b},
      {"a block after a 0x1A", "(a)\x1a" + b, "(a)" + b + "\x1a" + b},
      {"the name just before a 0x1A", "; KEYPILOT.EXE\x1a\"",
       "; KEYPILOT.EXE" + b + "\x1a\"", false},
      {"the name without a quote, then a 0x1A", "; KEYPILOT.EXE\r\n\x1a\"",
       "; KEYPILOT.EXE\r\n" + b + "\x1a\"", false},
      {"a block in front of a 0x1A", "(a)" + b + "\x1a(junk)", "(a)" + b + "\x1a(junk)"},
  };
  for (const Case& c : cases) {
    // Each case writes the same file anew, so nothing of the previous case is left in it.
    put_file(path("ACAD/ACAD.LSP"), c.before);
    EXPECT_EQ(run_fix_lsp(), -1) << c.name;
    EXPECT_EQ(file_bytes(path("ACAD/ACAD.LSP")), c.after) << c.name;
    if (!c.settled) continue;
    // A second run finds the block where DOS reads it.
    EXPECT_EQ(run_fix_lsp(), -1) << c.name;
    EXPECT_EQ(file_bytes(path("ACAD/ACAD.LSP")), c.after) << c.name;
  }
}

// Text in front of a 0x1A means the rest of the file has to move, which is where mode or
// neighbouring files could suffer. Mode 0604 is an unlikely default for a new file, so finding it
// again shows that it was kept.
TEST_F(Tagging, AFileGivenTheBlockInFrontOfA0x1AKeepsItsModeAndNothingBesideIt) {
  put_file(path("ACAD/SUPPORT/ACAD.LSP"), "(a)\x1a(b)");
  ASSERT_EQ(chmod(path("ACAD/SUPPORT/ACAD.LSP").c_str(), 0604), 0);
  EXPECT_EQ(run_fix_lsp(), -1);
  struct stat st;
  ASSERT_EQ(stat(path("ACAD/SUPPORT/ACAD.LSP").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  std::vector<std::string> names;
  // A working file left behind by the run would appear here as a second name.
  for (const auto& entry : std::filesystem::directory_iterator(path("ACAD/SUPPORT"))) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"ACAD.LSP"});
}

// The first place where the name stands decides. After the first run the text is the comment line
// and a block, but the search still meets the name in the comment first, followed by CR and not a
// quote, so the second run appends another block.
TEST_F(Tagging, AFileThatFirstNamesTheAddOnWithoutAQuoteGetsABlockEveryRun) {
  const std::string text = "; loads KEYPILOT.EXE\r\n";
  put_file(path("ACAD/ACAD.LSP"), text);
  EXPECT_EQ(run_fix_lsp(), -1);
  EXPECT_EQ(file_bytes(path("ACAD/ACAD.LSP")), text + kAcadBlock);
  EXPECT_EQ(run_fix_lsp(), -1);
  EXPECT_EQ(file_bytes(path("ACAD/ACAD.LSP")), text + kAcadBlock + kAcadBlock);
}

TEST_F(Tagging, RunningTwiceLeavesWhatRunningOnceLeft) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> tree;
  };
  const Case cases[] = {
      {"no startup file", {}},
      {"mixed",
       {{"ACAD/ACAD.LSP", "(princ)\x1a"},
        {"ACAD/SUPPORT/ACAD.LSP", "(princ)" + kAcadBlock},
        {"ACAD/SUPPORT/X/acad.lsp", ""},
        {"ACAD/SUPPORT/Y/ACAD.LSP", "(a)\x1a(b)\x1a"}}},
  };
  for (const Case& c : cases) {
    // The first case ends with a new ACAD/ACAD.LSP, which must not leak into the next. The
    // directory is then made by hand, because a case with an empty tree would otherwise have no
    // host directory.
    std::filesystem::remove_all(path("ACAD"));
    put_dir(path("ACAD/SUPPORT"));
    for (const auto& [file, bytes] : c.tree) put_file(path(file), bytes);
    EXPECT_EQ(run_fix_lsp(), -1) << c.name;
    const auto once = files();
    EXPECT_EQ(run_fix_lsp(), -1) << c.name;
    EXPECT_EQ(files(), once) << c.name;
  }
}

// Needs a scratch directory on a case-sensitive file system; elsewhere the three names would be
// one file. Each file holds its own name as text, so a mix-up between them would show.
TEST_F(Tagging, NamesThatDifferOnlyInCaseAreEachTagged) {
  const char* startup_files[] = {"ACAD/ACAD.LSP", "ACAD/Acad.Lsp",
                                 "ACAD/acad.lsp"};
  for (const char* file : startup_files) put_file(path(file), file);
  EXPECT_EQ(walk_host(), 3);
  for (const char* file : startup_files) {
    EXPECT_EQ(file_bytes(path(file)), file + kAcadBlock) << file;
  }
}

// The walk takes the host directory's own file first, then A, then B. The refusal in A therefore
// leaves the first file tagged and B untouched: the run stops there and takes nothing back.
TEST_F(Tagging, AReadOnlyStartupFileEndsTheWalkWithCode5) {
  put_file(path("ACAD/ACAD.LSP"), "(host)");
  put_file(path("ACAD/A/ACAD.LSP"), "(read-only)");
  put_file(path("ACAD/B/ACAD.LSP"), "(after)");
  ASSERT_EQ(chmod(path("ACAD/A/ACAD.LSP").c_str(), 0444), 0);
  // The superuser may write a file of mode 0444, so FaultyOs does the refusing and the result does
  // not depend on who runs the test.
  FaultyOs read_only;
  read_only.refuse_read_only_writes = true;
  dos::set_os(&read_only);
  EXPECT_EQ(run_fix_lsp(), 1);
  // set_os was given the address of a local object, so it must be reset before that object goes.
  // The check in between is an EXPECT because a failing ASSERT would return with the pointer still
  // set.
  dos::set_os(nullptr);
  EXPECT_EQ(row(3), messages::kFileError);
  EXPECT_EQ(file_bytes(path("ACAD/ACAD.LSP")), "(host)" + kAcadBlock);
  EXPECT_EQ(file_bytes(path("ACAD/A/ACAD.LSP")), "(read-only)");
  EXPECT_EQ(file_bytes(path("ACAD/B/ACAD.LSP")), "(after)");
}

TEST_F(Tagging, DirectoriesWithAnExtensionOrHiddenAreNotVisited) {
  put_file(path("ACAD/SUPPORT.OLD/ACAD.LSP"), "(old)");
  put_file(path("ACAD/.HIDDEN/ACAD.LSP"), "(hidden)");
  // A name without an extension looks like a folder's name to the walk's rule, yet this plain file
  // must not disturb it. As both folders are passed over, no startup file is found and a new one
  // is made in ACAD.
  put_file(path("ACAD/NOEXT"), "(a plain file without an extension)");
  EXPECT_EQ(run_fix_lsp(), -1);
  EXPECT_EQ(file_bytes(path("ACAD/SUPPORT.OLD/ACAD.LSP")), "(old)");
  EXPECT_EQ(file_bytes(path("ACAD/.HIDDEN/ACAD.LSP")), "(hidden)");
  EXPECT_EQ(file_bytes(path("ACAD/ACAD.LSP")), kAcadBlock);
}

// The same whether the kernel refuses another mount in the open itself or
// the walk looks at what it opened.
TEST_F(Tagging, TheWalkFollowsNoLinkAndStaysOnItsFileSystem) {
  for (const bool told_in_the_open : {true, false}) {
    SCOPED_TRACE(told_in_the_open ? "told in the open" : "looked at after the open");
    put_files({{"ACAD/ACAD.LSP", "(host)"},
               {"OUTSIDE/ACAD.LSP", "(outside)"},
               {"OUTSIDE/REAL.LSP", "(linked file)"},
               {"ACAD/OTHERFS/ACAD.LSP", "(other file system)"},
               {"ACAD/SUPPORT/SUB/ACAD.LSP", "(sub)"}});
    // The links are made in the first pass only: they are still there in the second, and symlink
    // fails on a name that exists. LOOP points back to ACAD, so a walk that followed it would go
    // round in circles.
    if (told_in_the_open) {
      ASSERT_EQ(symlink(path("OUTSIDE").c_str(), path("ACAD/LINKED").c_str()), 0);
      ASSERT_EQ(symlink("..", path("ACAD/SUPPORT/LOOP").c_str()), 0);
      ASSERT_EQ(symlink(path("OUTSIDE/REAL.LSP").c_str(),
                        path("ACAD/SUPPORT/ACAD.LSP").c_str()),
                0);
    }
    FaultyOs other;
    other.other_file_system = "/OTHERFS";
    other.no_mount_check_in_open = !told_in_the_open;
    dos::set_os(&other);
    const int count = walk_host();
    dos::set_os(nullptr);
    // The two are ACAD/ACAD.LSP and the one in SUPPORT/SUB; the linked and other-file-system ones
    // must not count.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(file_bytes(path("ACAD/ACAD.LSP")), "(host)" + kAcadBlock);
    EXPECT_EQ(file_bytes(path("ACAD/SUPPORT/SUB/ACAD.LSP")), "(sub)" + kAcadBlock);
    EXPECT_EQ(file_bytes(path("OUTSIDE/ACAD.LSP")), "(outside)");
    EXPECT_EQ(file_bytes(path("OUTSIDE/REAL.LSP")), "(linked file)");
    EXPECT_EQ(file_bytes(path("ACAD/OTHERFS/ACAD.LSP")), "(other file system)");
  }
}

// A folder's DOS path is measured on the names DOS uses, a long-named
// folder by its short name: "\ACAD\" and the names, each with a backslash,
// fit in 65 characters or are out of DOS's reach, and the startup file
// there is named as not tagged.
TEST_F(Tagging, AFoldersDosPathIsMeasuredOnTheNamesDosUses) {
  const std::string d8(8, 'D');
  // 6 + 6 * 9 + 5: 65 characters, and one more.
  const std::string fits = d8 + "/" + d8 + "/" + d8 + "/" + d8 + "/" + d8 + "/" + d8 + "/DDDD";
  const std::string too_long = fits + "E";
  // DOS reaches these as \ACAD\SUPPORT\AAAAAA~1\BBBBBB~1\CCCCCC~1\.
  const std::string long_names = "SUPPORT/" + std::string(20, 'a') + "/" + std::string(24, 'b') +
                                 "/" + std::string(20, 'c');
  put_file(path("ACAD/" + fits + "/ACAD.LSP"), "(fits)");
  put_file(path("ACAD/" + too_long + "/ACAD.LSP"), "(too long)");
  // Measured on its long names this folder would come to 81 characters, 6 + 8 + 21 + 25 + 21, and
  // be refused. By its short names it is 6 + 8 + 3 * 9 = 41, well within 65.
  put_file(path("ACAD/" + long_names + "/ACAD.LSP"), "(long names)");
  EXPECT_EQ(run_fix_lsp(), -1);
  EXPECT_EQ(file_bytes(path("ACAD/" + fits + "/ACAD.LSP")), "(fits)" + kAcadBlock);
  EXPECT_EQ(file_bytes(path("ACAD/" + too_long + "/ACAD.LSP")), "(too long)");
  EXPECT_EQ(file_bytes(path("ACAD/" + long_names + "/ACAD.LSP")), "(long names)" + kAcadBlock);

  // Keyed by DOS path, so the checks do not depend on the order in which the walk reports files.
  std::map<std::string, std::pair<FileResult, std::string>> seen;
  for (const FileRecord& file : report_.files) seen[file.dos] = {file.result, file.reason};
  const std::string tagged_dos = "C:\\ACAD\\SUPPORT\\AAAAAA~1\\BBBBBB~1\\CCCCCC~1\\ACAD.LSP";
  EXPECT_EQ(seen[tagged_dos].first, FileResult::kTagged);
  std::string too_long_dos = "C:\\ACAD\\" + too_long + "\\ACAD.LSP";
  std::replace(too_long_dos.begin(), too_long_dos.end(), '/', '\\');
  EXPECT_EQ(seen[too_long_dos],
            std::make_pair(FileResult::kNotTagged,
                           std::string("its DOS path is longer than DOS allows (a folder of at "
                                       "most 65 characters)")));
}

// Every startup file that the walk meets and does not tag is in the
// report, with its DOS and POSIX paths and why; the run goes on.
TEST_F(Tagging, EveryStartupFileTheWalkDoesNotTagIsNamed) {
  struct Case {
    const char* what;
    std::function<void()> build;
    std::string dos;     // below C:\ACAD\ ; "" for none
    std::string posix;   // below the host directory
    std::string reason;
  };
  const std::string d8(8, 'D');
  // The folder of the test above that is one character too long: 6 + 6 * 9 + 6 = 66.
  const std::string deep = d8 + "/" + d8 + "/" + d8 + "/" + d8 + "/" + d8 + "/" + d8 + "/DDDDE";
  const Case cases[] = {
      {"a link",
       [&] {
         put_file(path("ELSEWHERE.LSP"), "(princ)");
         std::filesystem::create_symlink(path("ELSEWHERE.LSP"), path("ACAD/SUPPORT/ACAD.LSP"));
       },
       "SUPPORT\\ACAD.LSP", "SUPPORT/ACAD.LSP", "is a link, which the installer does not write through"},
      {"a FIFO",
       [&] { ASSERT_EQ(mkfifo(path("ACAD/SUPPORT/ACAD.LSP").c_str(), 0644), 0); },
       "SUPPORT\\ACAD.LSP", "SUPPORT/ACAD.LSP",
       "is not a regular file, which the installer never opens"},
      {"a hard-linked file",
       [&] {
         // The second name lies outside ACAD, so the walk meets the file once and the report gets
         // one record, not two.
         put_file(path("ACAD/SUPPORT/ACAD.LSP"), "(princ)");
         ASSERT_EQ(link(path("ACAD/SUPPORT/ACAD.LSP").c_str(), path("OTHER.LSP").c_str()), 0);
       },
       "SUPPORT\\ACAD.LSP", "SUPPORT/ACAD.LSP",
       "has more than one link, which the installer does not write through"},
      {"a DOS path longer than DOS allows",
       [&] { put_file(path("ACAD/" + deep + "/ACAD.LSP"), "(princ)"); },
       "DDDDDDDD\\DDDDDDDD\\DDDDDDDD\\DDDDDDDD\\DDDDDDDD\\DDDDDDDD\\DDDDE\\ACAD.LSP",
       deep + "/ACAD.LSP",
       "its DOS path is longer than DOS allows (a folder of at most 65 characters)"},
      {"a folder name with a byte DOS cannot show",
       [&] { put_file(path("ACAD/R\x01/ACAD.LSP"), "(princ)"); },
       "R\x01\\ACAD.LSP", "R\x01/ACAD.LSP", "its folder's name holds a byte that DOS cannot show"},
      {"a folder that cannot be listed",
       [&] { put_file(path("ACAD/LOCKED/ACAD.LSP"), "(princ)"); },
       "LOCKED", "LOCKED", "its folder cannot be listed (permission denied)"},
      {"a file larger than a FAT file can be",
       [&] {
         put_file(path("ACAD/SUPPORT/ACAD.LSP"), "(princ)");
         // 0x100000000 is one byte more than 0xFFFFFFFF, the largest size a FAT file can have.
         // truncate extends the file without writing data, so where sparse files are supported it
         // takes next to no disk space.
         ASSERT_EQ(truncate(path("ACAD/SUPPORT/ACAD.LSP").c_str(), 0x100000000LL), 0);
       },
       "SUPPORT\\ACAD.LSP", "SUPPORT/ACAD.LSP",
       "is larger than a FAT file can be"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(path("ACAD"));
    // These two lie outside ACAD and outlive remove_all, and making a link fails when its name is
    // taken. Removing a name that is absent is no error.
    std::filesystem::remove(path("ELSEWHERE.LSP"));
    std::filesystem::remove(path("OTHER.LSP"));
    put_dir(path("ACAD/SUPPORT"));
    put_file(path("ACAD/ACAD.LSP"), "(princ)");
    // An ASSERT that fails inside build returns from the lambda, not from the test, so the checks
    // below still run on a half-built tree.
    c.build();
    report_ = RunReport{};
    FaultyOs locking;
    // Set for each case, but it matters just for the one that makes a folder of this name.
    locking.locked_dir = "LOCKED";
    dos::set_os(&locking);
    EXPECT_EQ(run_fix_lsp(), -1);
    dos::set_os(nullptr);
    EXPECT_EQ(file_bytes(path("ACAD/ACAD.LSP")), "(princ)" + kAcadBlock);
    std::vector<FileRecord> not_tagged;
    for (const FileRecord& file : report_.files) {
      if (file.result == FileResult::kNotTagged) not_tagged.push_back(file);
    }
    // An ASSERT, since the lines below index the first element.
    ASSERT_EQ(not_tagged.size(), 1u);
    // For the folder that cannot be listed, the record carries the path of the folder itself, as
    // its files are not known.
    EXPECT_EQ(not_tagged[0].dos, "C:\\ACAD\\" + c.dos);
    EXPECT_EQ(not_tagged[0].path, path("ACAD/" + c.posix));
    EXPECT_EQ(not_tagged[0].reason, c.reason);
  }
  std::filesystem::remove(path("ACAD/SUPPORT/ACAD.LSP"));
}

TEST_F(Tagging, AHostDirectoryAtTheRootOfTheDriveCoversTheWholeDrive) {
  const std::string root_block = [] {
    std::string block = kAcadBlock;
    // Backslashes are doubled in the block's text and doubled again in this literal. The
    // replacement does not contain the searched text, so the loop comes to an end.
    const std::string from = "C:\\\\ACAD\\\\KEYPILOT";
    for (std::size_t at; (at = block.find(from)) != std::string::npos;) {
      block.replace(at, from.size(), "C:\\\\KEYPILOT");
    }
    return block;
  }();
  // 32 levels, "\A\A...\A\" being 65 characters: as deep as DOS went.
  std::string deepest;
  for (int level = 0; level < 32; ++level) deepest += "A/";
  const char* startup_files[] = {"ACAD.LSP", "ACAD/SUPPORT/ACAD.LSP"};
  for (const char* file : startup_files) put_file(path(file), "(princ)");
  put_file(path(deepest + "ACAD.LSP"), "(deep)");
  // The scratch root now plays the root of C:, so ACAD is an ordinary folder below the host
  // directory. The block must then name C:\KEYPILOT without an ACAD part or a second separator.
  location_ = HostLocation{"C", "\\", "C:\\ACAD.EXE"};
  EXPECT_EQ(run_fix_lsp(), -1);
  for (const char* file : startup_files) {
    EXPECT_EQ(file_bytes(path(file)), "(princ)" + root_block) << file;
  }
  EXPECT_EQ(file_bytes(path(deepest + "ACAD.LSP")), "(deep)" + root_block);
}

}  // namespace

}  // namespace setupkit
