// The harness itself, proven against /bin/sh and the usual utilities.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "harness/pty_run.h"
#include "harness/scratch.h"

namespace harness {
namespace {

// Starts small shell scripts through PtyRun and run_piped and checks what the harness reports
// about them: exit status, screen, cursor, raw bytes and captured streams. A script that must be
// caught in a known state prints a word or stops at a read, and the test waits for that before it
// types, signals or looks. Timing then decides nothing but the tests of the time limits
// themselves. The scratch directory and install tree tests check the file system instead, and set
// environment variables of the test process for one scope, which children started meanwhile
// inherit.
RunOptions shell(std::string script) {
  RunOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", std::move(script)};
  return options;
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Sets or removes an environment variable of the test process for one scope.
class EnvOverride {
 public:
  EnvOverride(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv or unsetenv runs, since either may invalidate the
    // pointer that getenv gave.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvOverride() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Not a copy: the name must outlive the object, as the string literals used here do.
  const char* name_;
  // Empty when the variable was not set, which differs from set to an empty string; the destructor
  // then removes it again.
  std::optional<std::string> old_;
};

TEST(PtyRunTest, ReadsBackCharactersColoursAndCursor) {
  // The sequence 3;5H names row 3 before column 5, while cell() takes the column first. 93 is
  // bright foreground 3, so palette 11, and 44 is background 4; 37;40 then names 7 and 0 outright,
  // and 0 returns to the defaults.
  PtyRun run(shell(R"(printf '\033[2J\033[3;5H\033[93;44mAB\033[37;40mC\033[0mD\033[5;1H\342\225\224\342\225\220')"));
  ASSERT_EQ(run.wait_exit(), 0) << run.screen_dump();

  ScreenCell a = run.cell(5, 3);
  EXPECT_EQ(a.ch, U'A');
  EXPECT_EQ(a.fg, 11);
  EXPECT_EQ(a.bg, 4);
  EXPECT_FALSE(a.fg_default || a.bg_default);
  ScreenCell c = run.cell(7, 3);
  EXPECT_EQ(c.ch, U'C');
  EXPECT_EQ(c.fg, 7);
  EXPECT_EQ(c.bg, 0);
  ScreenCell d = run.cell(8, 3);
  EXPECT_EQ(d.ch, U'D');
  EXPECT_TRUE(d.fg_default && d.bg_default);
  // A default colour has no palette number and reads as -1, so it cannot be mistaken for an
  // explicit black, 0.
  EXPECT_EQ(d.fg, -1);
  EXPECT_EQ(run.cell(1, 1).ch, U' ');

  // Four blanks, four letters and 72 blanks make the full 80 columns; row() keeps the padding that
  // row_trimmed() drops.
  EXPECT_EQ(run.row(3), "    ABCD" + std::string(72, ' '));
  EXPECT_EQ(run.row_trimmed(5), "\u2554\u2550");
  EXPECT_EQ(run.cell(1, 5).ch, U'\u2554');
  EXPECT_EQ(run.rows_text(3, 5), "    ABCD\n\n\u2554\u2550");
  // Two characters written from column 1 leave the cursor on column 3.
  EXPECT_EQ(run.cursor_column(), 3);
  EXPECT_EQ(run.cursor_row(), 5);
  EXPECT_TRUE(contains(run.screen_dump(), " 3|    ABCD\n"));
}

TEST(PtyRunTest, OutOfScreenPositionsFail) {
  PtyRun run(shell("exit 0"));
  // Trouble in the harness must show as a test failure and not as an exception, so the run stays
  // usable and its exit can still be awaited below.
  EXPECT_NONFATAL_FAILURE(run.row(26), "outside the screen");
  EXPECT_NONFATAL_FAILURE(run.cell(81, 1), "outside the screen");
  EXPECT_EQ(run.wait_exit(), 0);
}

TEST(PtyRunTest, DosColoursMapToThePaletteTheTerminalShows) {
  struct Case {
    int dos, palette;
  };
  // Red and blue change places between the two numberings, so 1 becomes 4 and 6 becomes 3, while
  // 0, 7 and 15 stay, having both bits alike. The bright ones keep their 8: 9 becomes 12.
  for (Case c : std::vector<Case>{{0, 0}, {1, 4}, {3, 6}, {4, 1}, {6, 3}, {7, 7}, {9, 12}, {12, 9}, {14, 11}, {15, 15}})
    EXPECT_EQ(dos_colour_to_palette(c.dos), c.palette) << "DOS colour " << c.dos;
  EXPECT_NONFATAL_FAILURE(dos_colour_to_palette(16), "outside 0..15");
}

TEST(PtyRunTest, TracksCursorVisibility) {
  // Each read holds the child after a sequence, so that the hidden cursor can be seen before the
  // next one shows it again.
  PtyRun run(shell(R"(printf '\033[?25l'; read x; printf '\033[?25h'; read y)"));
  EXPECT_TRUE(run.cursor_visible());
  ASSERT_TRUE(run.wait_for([](const PtyRun& r) { return !r.cursor_visible(); })) << run.raw_output();
  run.type_line("");
  ASSERT_TRUE(run.wait_for([](const PtyRun& r) { return r.cursor_visible(); })) << run.raw_output();
  run.type_line("");
  EXPECT_EQ(run.wait_exit(), 0);
}

TEST(PtyRunTest, TypedLineIsEchoedEditedAndRead) {
  PtyRun run(shell(R"(printf 'name? '; read x; echo "got:$x")"));
  ASSERT_TRUE(run.wait_for_text("name?")) << run.screen_dump();
  // 0x7f is the erase character of the terminal's modes: it takes back the p, and the line reads
  // "hello world". The o after it is no hex digit, so the escape ends where it should.
  run.type_line("hellp\x7fo world");
  EXPECT_EQ(run.wait_exit(), 0);
  // The last newline put the cursor on the empty third row, hence the text ends with a line end
  // and nothing after it.
  EXPECT_EQ(run.rows_text(1, 3), "name? hello world\ngot:hello world\n") << run.screen_dump();
  EXPECT_EQ(run.cursor_column(), 1);
  EXPECT_EQ(run.cursor_row(), 3);
}

TEST(PtyRunTest, CloseInputEndsTheInput) {
  struct Case {
    const char* name;
    const char* partial;
    const char* last_line;
  };
  // An end-of-file character at a line start ends the input at once; after "two" it only hands
  // over the partial line, and a further one is needed. The last read then fails but still leaves
  // "two" in x, which the final echo prints.
  for (Case c : std::vector<Case>{{"at a line start", "", "[]end"}, {"after a partial line", "two", "[two]end"}}) {
    PtyRun run(shell(R"(while read x; do echo "[$x]"; done; echo "[$x]end")"));
    run.type_line("one");
    run.type(c.partial);
    run.close_input();
    EXPECT_EQ(run.wait_exit(), 0) << c.name;
    // With a time of 0 the text must already be on the screen when wait_exit returns.
    EXPECT_TRUE(run.wait_for_text("[one]", 0)) << c.name << "\n" << run.screen_dump();
    EXPECT_TRUE(run.wait_for_text(c.last_line, 0)) << c.name << "\n" << run.screen_dump();
  }
}

TEST(PtyRunTest, CtrlCInterruptsTheForegroundProgram) {
  struct Case {
    const char* name;
    const char* script;
    int status;
  };
  // The trapped shell exits with a status of its own, 7; the other dies of the signal, which is
  // told as 128 + 2 = 130.
  for (Case c : std::vector<Case>{
           {"trapped", "trap 'exit 7' INT; echo ready; while :; do sleep 0.05; done", 7},
           {"default", "echo ready; while :; do sleep 0.05; done", 128 + SIGINT},
       }) {
    PtyRun run(shell(c.script));
    // Without this wait the key could arrive before the trap is set.
    ASSERT_TRUE(run.wait_for_text("ready")) << c.name;
    run.ctrl_c();
    EXPECT_EQ(run.wait_exit(), c.status) << c.name;
  }
}

TEST(PtyRunTest, ReportsExitStatus) {
  struct Case {
    const char* script;
    int status;
  };
  for (Case c : std::vector<Case>{{"exit 0", 0}, {"exit 3", 3}, {"kill -TERM $$", 128 + SIGTERM}}) {
    PtyRun run(shell(c.script));
    EXPECT_EQ(run.wait_exit(), c.status) << c.script;
    EXPECT_TRUE(run.exited()) << c.script;
  }
}

TEST(PtyRunTest, SendsSignals) {
  PtyRun run(shell("echo ready; while :; do sleep 0.05; done"));
  ASSERT_TRUE(run.wait_for_text("ready"));
  EXPECT_FALSE(run.exited());
  run.send_signal(SIGTERM);
  EXPECT_EQ(run.wait_exit(), 128 + SIGTERM);
}

TEST(PtyRunTest, WaitsEndAtTheirTimeOut) {
  // The exec puts sleep in the shell's place, so the child itself outlasts both waits by seconds.
  PtyRun run(shell("echo ready; exec sleep 5"));
  EXPECT_FALSE(run.wait_for_text("never", 50));
  // A wait for the exit that runs out gives -1 and leaves the run ended, so exited() holds
  // although sleep had time left.
  EXPECT_EQ(run.wait_exit(50), -1);
  EXPECT_TRUE(run.exited());
}

TEST(PtyRunTest, WaitForEndsWhenNothingCanChange) {
  PtyRun run(shell("echo done"));
  // The minute is only a bound: the wait must give up once the child is gone and its output read.
  EXPECT_FALSE(run.wait_for_text("never", 60000));
  EXPECT_TRUE(run.wait_for_text("done", 0));

  // The child lets go of the terminal while it still runs. The end of output alone must not end
  // the wait, since the exit is still to come.
  PtyRun closing(shell("exec >/dev/null 2>&1 </dev/null; sleep 0.05"));
  EXPECT_TRUE(closing.wait_for([](const PtyRun& r) { return r.exited(); }, 60000));
}

TEST(PtyRunTest, WaitsForQuiet) {
  PtyRun quiet(shell("printf a; read x; printf b"));
  ASSERT_TRUE(quiet.wait_for_text("a"));
  EXPECT_TRUE(quiet.wait_quiet(50));
  EXPECT_EQ(quiet.raw_output(), "a");
  quiet.type_line("");
  EXPECT_EQ(quiet.wait_exit(), 0);
  // The echo of the typed line stands between a and b, so b is searched for and the whole is not
  // compared.
  EXPECT_TRUE(contains(quiet.raw_output(), "b"));

  PtyRun busy(shell("while :; do printf x; sleep 0.01; done"));
  EXPECT_FALSE(busy.wait_quiet(300, 200));
}

TEST(PtyRunTest, CountsBellsButNotOscTerminators) {
  // Two bells count: the one after a and the last one. The one after "title" ends that sequence,
  // while the second title is ended by escape and backslash, which leaves the bell behind it a
  // real one.
  PtyRun run(shell(R"(printf 'a\007b\033]0;title\007c\033]2;t\033\\\007')"));
  ASSERT_EQ(run.wait_exit(), 0);
  EXPECT_EQ(run.bell_count(), 2) << run.raw_output();
  EXPECT_EQ(run.row_trimmed(1), "abc");
}

TEST(PtyRunTest, AnswersStatusReports) {
  // The answer carries no line end, so a line-wise read would never get it; min 6 is its length,
  // ESC [ 3 ; 7 R. Echo is off to keep it from the screen, and tr makes the escape visible as E.
  PtyRun run(shell(
      R"(stty -echo -icanon min 6; printf '\033[3;7H\033[6n'; r=$(dd bs=6 count=1 2>/dev/null); echo; echo "$r" | tr '\033' E)"));
  ASSERT_EQ(run.wait_exit(), 0);
  EXPECT_EQ(run.row_trimmed(4), "E[3;7R") << run.screen_dump();
}

TEST(PtyRunTest, ResizeRequestIsHonouredOnlyWhenAsked) {
  struct Case {
    bool honour;
    const char* size;
    int rows;
  };
  // When the request is not honoured, row 25 does not exist and the cursor stops at row 24, so
  // "last" lands on the bottom row in both cases.
  for (Case c : std::vector<Case>{{false, "24 80", 24}, {true, "25 80", 25}}) {
    // What follows the request at once lands on the resized screen.
    RunOptions options = shell(R"(printf '\033[8;25;80t\033[25;1Hlast\033[1;1H'; read x; stty size)");
    options.rows = 24;
    options.honour_resize = c.honour;
    PtyRun run(options);
    // The child is held at its read until the request has been fed to the screen, so that stty
    // asks for the size only after any change.
    ASSERT_TRUE(run.wait_for([](const PtyRun& r) { return contains(r.raw_output(), "\033[8;25;80t"); }));
    // The echoed line end moves the cursor from row 1 to row 2, where stty prints.
    run.type_line("");
    ASSERT_EQ(run.wait_exit(), 0) << c.honour;
    EXPECT_EQ(run.row_trimmed(2), c.size) << c.honour << "\n" << run.screen_dump();
    EXPECT_EQ(run.screen_rows(), c.rows) << c.honour;
    EXPECT_EQ(run.row_trimmed(c.rows), "last") << c.honour << "\n" << run.screen_dump();
  }
}

TEST(PtyRunTest, StartFailuresThrow) {
  struct Case {
    const char* name;
    RunOptions options;
  };
  RunOptions missing_program;
  missing_program.program = "/nonexistent/program";
  // The program is good here, so the missing directory alone must make the start fail.
  RunOptions missing_cwd = shell("exit 0");
  missing_cwd.cwd = "/nonexistent/directory";
  for (const Case& c : std::vector<Case>{{"program", missing_program}, {"cwd", missing_cwd}}) {
    EXPECT_THROW(PtyRun{c.options}, std::runtime_error) << c.name;
    EXPECT_THROW(run_piped(c.options, ""), std::runtime_error) << c.name;
  }
}

TEST(RunPipedTest, FeedsInputAndCapturesOutputAndError) {
  // cat ends only when its input is closed, so this also shows that the runner closes it after the
  // last byte.
  PipedResult result = run_piped(shell("cat; echo err >&2; exit 4"), "line1\nline2\n");
  EXPECT_EQ(result.status, 4);
  EXPECT_EQ(result.out, "line1\nline2\n");
  EXPECT_EQ(result.err, "err\n");
}

TEST(RunPipedTest, LargeInputNeitherDeadlocksNorKillsTheTest) {
  // A megabyte is more than a pipe holds by default: cat would block on its output, and the test
  // on its input, if the runner did not read while it writes.
  std::string big(1 << 20, 'x');
  PipedResult echoed = run_piped(shell("cat"), big);
  EXPECT_EQ(echoed.status, 0);
  EXPECT_EQ(echoed.out.size(), big.size());
  // The shell ends without reading, so the write meets a broken pipe; that must neither kill the
  // test process nor hide status 5.
  PipedResult unread = run_piped(shell("exit 5"), big);
  EXPECT_EQ(unread.status, 5);
}

TEST(RunPipedTest, SetsEnvironmentAndDirectoryWithoutTerminal) {
  ScratchDir dir;
  // ${HOME-unset} gives the word only when the variable is absent, not when it is empty, and notty
  // is printed only when neither input nor output is a terminal.
  RunOptions options = shell(R"(printf '%s|%s|%s|' "$FOO" "${HOME-unset}" "$TERM"; pwd; [ -t 0 ] || [ -t 1 ] || echo notty)");
  options.cwd = dir.path();
  options.env["FOO"] = "bar";
  options.unset_env = {"HOME"};
  PipedResult result = run_piped(options, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "bar|unset|xterm-256color|" + dir.path() + "\nnotty\n");
}

TEST(RunPipedTest, TimesOut) {
  EXPECT_EQ(run_piped(shell("exec sleep 5"), "", 50).status, -1);
}

TEST(ScratchDirTest, RemovesEverythingWithoutFollowingLinks) {
  // Removed for this test, so that a setting in the caller's environment does not keep the
  // directories.
  EnvOverride keep("SETUPKIT_KEEP_SCRATCH", nullptr);
  ScratchDir outside;
  write_file(outside / "target.txt", "keep me");
  std::string path;
  {
    ScratchDir dir;
    path = dir.path();
    write_file(dir / "a/b/c.txt", "x");
    ASSERT_EQ(::symlink((outside / "target.txt").c_str(), (dir / "a/link").c_str()), 0);
    // A removal that went through this link would delete target.txt in the other directory.
    ASSERT_EQ(::symlink(outside.path().c_str(), (dir / "dirlink").c_str()), 0);
    // The inner directory loses its write permission first, because it cannot be reached once the
    // outer one has mode 0. Removal has to cope with both.
    write_file(dir / "ro/sub/f", "y");
    ::chmod((dir / "ro/sub").c_str(), 0555);
    ::chmod((dir / "ro").c_str(), 0);
    EXPECT_EQ(read_file(dir / "a/b/c.txt"), "x");
  }
  EXPECT_FALSE(exists(path));
  EXPECT_EQ(read_file(outside / "target.txt"), "keep me");
}

TEST(ScratchDirTest, KeptWhenAsked) {
  EnvOverride keep("SETUPKIT_KEEP_SCRATCH", "1");
  std::string path;
  { path = ScratchDir().path(); }
  // The temporary was destroyed at the end of its statement, so what is left was kept on purpose;
  // it is empty and removed by hand.
  EXPECT_TRUE(exists(path));
  ::rmdir(path.c_str());
}

TEST(ScratchDirTest, PathIsUniqueAndResolved) {
  ScratchDir base;
  ASSERT_EQ(::symlink(base.path().c_str(), (base / "link").c_str()), 0);
  // Declared after base and before the two directories, so they go first, then the variable is
  // restored, and base goes last.
  EnvOverride tmpdir("TMPDIR", (base / "link").c_str());
  ScratchDir first, second;
  EXPECT_NE(first.path(), second.path());
  // The path must start with the real directory and not with the link that TMPDIR names.
  EXPECT_EQ(first.path().rfind(base.path() + "/setupkit-", 0), 0u) << first.path();
  EXPECT_EQ(first / "x/y", first.path() + "/x/y");
}

TEST(ScratchDirTest, ReadingAMissingFileThrows) {
  ScratchDir dir;
  EXPECT_THROW(read_file(dir / "missing"), std::runtime_error);
  EXPECT_FALSE(exists(dir / "missing"));
}

TEST(InstallTreeTest, BuildsHostAndDistributionOnDriveC) {
  // A drive variable left in the caller's environment must not reach the child, which prints none
  // for it below.
  EnvOverride stray("SETUPKIT_DRIVE_D", "/somewhere");
  InstallTree tree;
  for (const char* name : {"ACAD.EXE", "ACAD.OVL", "ACADL.OVL", "ACAD.PGP"})
    EXPECT_FALSE(read_file(tree.host + "/" + name).empty()) << name;
  struct stat st;
  EXPECT_TRUE(::stat((tree.host + "/SUPPORT").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
  EXPECT_EQ(read_file(tree.dist + "/KEYPILOT.EXE"), kSampleAddon);
  EXPECT_EQ(read_file(tree.dist + "/KEYPILOT.HLP"), kSampleHelp);
  EXPECT_TRUE(exists(tree.dist + "/SETUPKIT.EXE"));

  // Only the program and its arguments are replaced; the working directory and the drive variables
  // stay those of the tree, and the script prints them.
  RunOptions options = tree.options();
  options.program = "/bin/sh";
  options.args = {"-c", R"(pwd; echo "$SETUPKIT_DRIVE_C"; echo "${SETUPKIT_DRIVE_D-none}")"};
  PipedResult result = run_piped(options, "");
  EXPECT_EQ(result.out, tree.dist + "\n" + tree.scratch.path() + "\nnone\n");
}

}  // namespace
}  // namespace harness
