// Whole runs that take their drives from a DOSBox configuration file
// (--dosbox-conf FILE or SETUPKIT_DOSBOX_CONF), each checked by where the
// run writes the add-on and by what it says on standard error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "harness/pty_run.h"
#include "harness/scratch.h"
#include "support/dialog.h"

namespace {

// One line for each prompt of the run: the drive letter, the host directory (\ACAD once the C++
// escape is read), the confirmation, and an empty line that accepts the terms.
constexpr char kAnswers[] = "C\n\\ACAD\ny\n\n";

// The configuration that DOSBox 0.74 writes for a new user, cut short, with
// the user's mount at the end.
constexpr char kDefaultConf[] = R"(# This is the configuration file for DOSBox 0.74-3.
# Lines starting with a # are comment lines and are ignored by DOSBox.
# They are used to (briefly) document the effect of each option.

[sdl]
#       fullscreen: Start dosbox directly in fullscreen. (Press ALT-Enter to go back)
fullscreen=false
output=surface
priority=higher,normal
mapperfile=mapper-0.74-3.map

[dosbox]
# mount d /not/here
machine=svga_s3
memsize=16

[cpu]
core=auto
cycles=auto

[mixer]
nosound=false
rate=44100

[autoexec]
# Lines in this section will be run at startup.
# You can put your MOUNT lines here.
mount c ~/dos
c:
cd \ACAD
)";

// Replaces every {S} in `text` with the scratch directory.
std::string in_scratch(std::string text, const std::string& scratch) {
  // The search resumes behind the text just put in, so a scratch path that itself held {S} could
  // not make the loop run for ever. With the scratch directory /tmp/x, "{S}/c" becomes "/tmp/x/c"
  // and the next search starts at index 6.
  for (std::size_t at = text.find("{S}"); at != std::string::npos;
       at = text.find("{S}", at + scratch.size())) {
    text.replace(at, 3, scratch);
  }
  return text;
}

// The ground for a single run: a scratch directory, the distribution in it and an environment cut
// off from the caller's. Every case builds its own, so an add-on written by one case cannot
// satisfy or spoil the checks of the next.
struct ConfRun {
  harness::ScratchDir scratch;
  // Built from scratch, so it has to stay declared below it: members are initialised in the order
  // of their declaration.
  std::string dist = scratch / "DIST";
  harness::RunOptions options;

  ConfRun() {
    harness::write_distribution(dist);
    // The rows with the relative mount "drive_c" place a host under DIST/drive_c because of this:
    // that is where the path would lead if it were resolved against the working directory.
    options.cwd = dist;
    // Gives "~" in a configuration a known meaning: the "mount c ~/dos" of kDefaultConf leads to
    // home/dos below the scratch directory.
    options.env["HOME"] = scratch / "home";
    // A value in the developer's own shell would otherwise choose the configuration. Tests that
    // want the variable set it in options.env, and so count on env taking effect over unset_env;
    // the same holds for SETUPKIT_DRIVE_C.
    options.unset_env.push_back("SETUPKIT_DOSBOX_CONF");
    // Stops at W because X is set below to the distribution; Y and Z are then cleared one by one.
    for (char letter = 'A'; letter <= 'W'; ++letter) {
      options.unset_env.push_back(std::string("SETUPKIT_DRIVE_") + letter);
    }
    // The distribution files on a drive of their own: with a configuration,
    // a letter that it does not mount is no drive.
    options.env["SETUPKIT_DRIVE_X"] = dist;
    options.unset_env.push_back("SETUPKIT_DRIVE_Y");
    options.unset_env.push_back("SETUPKIT_DRIVE_Z");
  }
  std::string path(const std::string& rel) const { return in_scratch("{S}/" + rel, scratch.path()); }
};

TEST(DosboxConfTest, TheRunWritesWhereTheConfigurationMountsTheDrive) {
  // The last two members have defaults, so most rows leave them out. A row with answers of its own
  // must still spell out by_variable first, as the initialisers go by position.
  struct Case {
    const char* name;
    std::string conf;                          // {S} is the scratch directory
    std::vector<std::string> hosts;            // host installations, below {S}
    // Also decides the exit status expected: 0 when a host is named, 1 when this is empty.
    std::string installed;                     // the one that gets the add-on, "" none
    std::map<std::string, std::string> env;    // more of the run's environment
    // Each text has to occur somewhere in standard error, after {S} is replaced. An empty list is
    // a check too: no note about an unmapped mount may appear.
    std::vector<std::string> err;              // in standard error
    bool by_variable = false;                  // SETUPKIT_DOSBOX_CONF, not --dosbox-conf
    std::string answers = kAnswers;
  };
  const Case cases[] = {
      {"the default configuration, ~", kDefaultConf, {"home/dos/ACAD", "ACAD"},
       "home/dos/ACAD", {}, {}},
      {"the same, named by SETUPKIT_DOSBOX_CONF", kDefaultConf, {"home/dos/ACAD"},
       "home/dos/ACAD", {}, {}, true},
      {"upper-case MOUNT, a quoted path with blanks, an option after it, CRLF",
       "[autoexec]\r\nMOUNT C \"{S}/my dos/drive c\" -freesize 1024\r\nC:\r\n",
       {"my dos/drive c/ACAD"}, "my dos/drive c/ACAD", {}, {}},
      {"drive D:, -t dir before the letter, a deep host directory",
       "[autoexec]\nmount -t dir d {S}/d\nmount c {S}/c\n", {"d/CAD/R12/ACAD", "c/ACAD"},
       "d/CAD/R12/ACAD", {}, {}, false, "d\n\\CAD\\R12\\ACAD\ny\n\n"},
      {"a relative path is not mapped", "[autoexec]\nmount c drive_c\n",
       {"DIST/drive_c/ACAD"}, "", {},
       {"dosbox.conf: line 2: \"mount c drive_c\": drive C: not mapped (a relative path"}},
      {"a relative path, drive C: from the environment", "[autoexec]\nmount c drive_c\n",
       {"DIST/drive_c/ACAD", "env/ACAD"}, "env/ACAD", {{"SETUPKIT_DRIVE_C", "{S}/env"}},
       {"drive C: not mapped (a relative path"}},
      {"SETUPKIT_DRIVE_C wins over the mount", "[autoexec]\nmount c {S}/conf\n",
       {"conf/ACAD", "env/ACAD"}, "env/ACAD", {{"SETUPKIT_DRIVE_C", "{S}/env"}}, {}},
      {"imgmount is not mapped", "[autoexec]\nimgmount d {S}/cad.iso -t iso\nmount c {S}/c\n",
       {"c/ACAD"}, "c/ACAD", {},
       {"line 2: \"imgmount d " + std::string("{S}") +
        "/cad.iso -t iso\": drive D: not mapped (a CD image)"}},
      {"mount -u, then a new mount", "[autoexec]\nmount c {S}/old\nmount -u c\nmount c {S}/new\n",
       {"old/ACAD", "new/ACAD"}, "new/ACAD", {},
       {"line 3: \"mount -u c\": drive C: not mapped (an unmount)"}},
      {"a mount of a folder that does not exist", "[autoexec]\nmount c {S}/gone\n", {}, "", {},
       {"; drive C: is {S}/gone (mounted by {S}/dosbox.conf), which does not exist"}},
      {"C: a CD image: no letter means /, nothing is written outside the mounts",
       "[autoexec]\nimgmount c {S}/disk.iso -t iso\nmount d {S}/d\n", {"real/ACAD", "d/ACAD"}, "",
       {},
       {"; there is no drive C: in {S}/dosbox.conf: line 2: \"imgmount c {S}/disk.iso -t iso\" (a "
        "CD image); mount a folder there or set SETUPKIT_DRIVE_C=DIR"},
       false, "C\n{S}/real/ACAD\ny\n\n"},
      {"C: unmounted after its mount", "[autoexec]\nmount c {S}/c\nmount -u c\n", {"c/ACAD"}, "", {},
       {"; there is no drive C: in {S}/dosbox.conf: line 3: \"mount -u c\" (an unmount); mount a "
        "folder there or set SETUPKIT_DRIVE_C=DIR"}},
      {"a mount of C: that DOSBox would refuse", "[autoexec]\nmount c {S}/c -t overlay\n",
       {"c/ACAD"}, "", {},
       {"; there is no drive C: in {S}/dosbox.conf: line 2: \"mount c {S}/c -t overlay\" (a drive "
        "of type overlay); mount a folder there or set SETUPKIT_DRIVE_C=DIR"}},
      {"a CD image holds its letter as a mount does",
       "[autoexec]\nimgmount c {S}/disk.iso -t iso\nmount c {S}/c\n", {"c/ACAD"}, "", {},
       {"line 3: \"mount c {S}/c\": drive C: not mapped (already mounted above)",
        "; there is no drive C: in {S}/dosbox.conf: line 2: \"imgmount c {S}/disk.iso -t iso\" (a "
        "CD image)"}},
      {"no mount for C:", "[autoexec]\nmount d {S}/d\n", {"d/ACAD", "ACAD"}, "", {},
       {"; there is no drive C: in {S}/dosbox.conf, which has no mount for it; add \"mount c "
        "DIR\" to its [autoexec] section or set SETUPKIT_DRIVE_C=DIR"}},
      {"no [autoexec]: a mount in another section is no mount",
       "[sdl]\noutput=surface\n[dos]\nmount c {S}/c\n", {"c/ACAD"}, "", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfRun run;
    for (const std::string& host : c.hosts) harness::write_host_installation(run.path(host));
    const std::string conf = run.path("dosbox.conf");
    harness::write_file(conf, in_scratch(c.conf, run.scratch.path()));
    for (const auto& [name, value] : c.env) run.options.env[name] = in_scratch(value, run.scratch.path());
    // The file is handed over in one way or the other, not both, so a row with by_variable set
    // passes just when the variable alone is enough.
    if (c.by_variable) {
      run.options.env["SETUPKIT_DOSBOX_CONF"] = conf;
    } else {
      run.options.args = {"--dosbox-conf", conf};
    }
    const harness::PipedResult result =
        harness::run_piped(run.options, in_scratch(c.answers, run.scratch.path()));
    EXPECT_EQ(result.status, c.installed.empty() ? 1 : 0) << result.out << result.err;
    for (const std::string& host : c.hosts) {
      // Compares two truths, so it fails both when the expected host lacks the add-on and when a
      // decoy has it. With installed empty no host equals it, and all of them must be without the
      // add-on.
      EXPECT_EQ(harness::exists(run.path(host) + "/KEYPILOT/KEYPILOT.EXE"), host == c.installed)
          << host;
    }
    for (const std::string& text : c.err) {
      EXPECT_NE(result.err.find(in_scratch(text, run.scratch.path())), std::string::npos)
          << text << "\nin: " << result.err;
    }
    // The opening parenthesis in the pattern is what marks a note on a mount. Standard error need
    // not be empty here: the last row expects status 1 and yet lists no text.
    if (c.err.empty()) {
      // No note on a mount (the line that names what failed may say that a
      // letter is not mapped).
      EXPECT_EQ(result.err.find(" not mapped ("), std::string::npos) << result.err;
    }
  }
}

// A configuration that cannot be read, or an option without one, is a
// usage error: status 2, the lines that say why on standard error, nothing
// done.
TEST(DosboxConfTest, AConfigurationThatCannotBeReadIsAUsageError) {
  // Ends the messages about a badly formed command line, but not those about a file that cannot be
  // read. It adds a second line to the count checked below.
  const std::string kTryHelp = "Try 'setupkit --help' for more information.\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string variable;  // SETUPKIT_DOSBOX_CONF, "" unset
    // The whole of what is expected, not an excerpt: standard error must begin with it and have as
    // many line ends.
    std::string err;
  };
  // The rows for /proc and /sys need a Linux system. In the last row other.conf is not created, so
  // the expected message also shows that the repeated option is reported ahead of any failure to
  // read that file.
  const Case cases[] = {
      {"a missing file", {"--dosbox-conf", "{S}/none.conf"}, "",
       "setupkit: cannot read the DOSBox configuration \"{S}/none.conf\": No such file or "
       "directory\n"},
      {"a directory", {"--dosbox-conf={S}/home"}, "",
       "setupkit: cannot read the DOSBox configuration \"{S}/home\": it is a directory\n"},
      {"a file larger than 1 MiB", {"--dosbox-conf", "{S}/huge.conf"}, "",
       "setupkit: cannot read the DOSBox configuration \"{S}/huge.conf\": it is larger than "
       "1 MiB\n"},
      {"a file of /proc, whose size says nothing", {"--dosbox-conf", "/proc/self/pagemap"}, "",
       "setupkit: cannot read the DOSBox configuration \"/proc/self/pagemap\": not a regular "
       "file\n"},
      {"a file of /sys", {"--dosbox-conf", "/sys/kernel/uevent_seqnum"}, "",
       "setupkit: cannot read the DOSBox configuration \"/sys/kernel/uevent_seqnum\": not a "
       "regular file\n"},
      {"a missing file named by the variable", {}, "{S}/none.conf",
       "setupkit: cannot read the DOSBox configuration \"{S}/none.conf\": No such file or "
       "directory\n"},
      {"no file after the option", {"--dosbox-conf"}, "",
       "setupkit: option '--dosbox-conf' requires an argument\n" + kTryHelp},
      {"the option twice, two files",
       {"--dosbox-conf", "{S}/ok.conf", "--dosbox-conf", "{S}/other.conf"}, "",
       "setupkit: option '--dosbox-conf' given twice, as '{S}/ok.conf' and as "
       "'{S}/other.conf'\n" + kTryHelp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfRun run;
    // A host that ok.conf and kAnswers would lead to, so the check that KEYPILOT is absent has a
    // place where a run that went on could have written.
    harness::write_host_installation(run.path("ACAD"));
    // Makes the directory that the second row passes as its configuration; without it the message
    // would be about a missing file.
    harness::make_dirs(run.path("home"));
    harness::write_file(run.path("ok.conf"), in_scratch("[autoexec]\nmount c {S}\n", run.scratch.path()));
    // A sparse file: its size without its bytes.
    harness::write_file(run.path("huge.conf"), "[autoexec]\n");
    // 1048577 bytes, one more than 1 MiB, so the row tests the very edge of the limit. It is an
    // ASSERT because a file left at its few written bytes would no longer test the size.
    ASSERT_EQ(::truncate(run.path("huge.conf").c_str(), (1 << 20) + 1), 0);
    for (const std::string& arg : c.args) run.options.args.push_back(in_scratch(arg, run.scratch.path()));
    if (!c.variable.empty()) run.options.env["SETUPKIT_DOSBOX_CONF"] = in_scratch(c.variable, run.scratch.path());
    // The answers are complete, so a run that wrongly went past the error would not stop for want
    // of input.
    const harness::PipedResult result = harness::run_piped(run.options, kAnswers);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    // Position 0 means that the message comes first, with nothing printed before it.
    EXPECT_EQ(result.err.find(in_scratch(c.err, run.scratch.path())), 0u) << result.err;
    // Together with the check above, this rules out further complete lines after the message: one
    // line for a missing file, two where kTryHelp follows. Counting in c.err before {S} is
    // replaced is enough as long as the scratch path holds no line end.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'),
              std::count(c.err.begin(), c.err.end(), '\n'))
        << result.err;
    EXPECT_FALSE(harness::exists(run.path("ACAD/KEYPILOT")));
  }
}

// The option wins over the variable, which is then not read at all.
TEST(DosboxConfTest, TheOptionWinsOverTheVariable) {
  ConfRun run;
  harness::write_host_installation(run.path("c/ACAD"));
  harness::write_file(run.path("ok.conf"), in_scratch("[autoexec]\nmount c {S}/c\n", run.scratch.path()));
  // none.conf is not created. Reading it would end the run with status 2, as the test above shows,
  // so status 0 with an empty standard error means that the variable was passed over.
  run.options.env["SETUPKIT_DOSBOX_CONF"] = run.path("none.conf");
  run.options.args = {"--dosbox-conf", run.path("ok.conf")};
  const harness::PipedResult result = harness::run_piped(run.options, kAnswers);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(harness::exists(run.path("c/ACAD/KEYPILOT/KEYPILOT.EXE")));
}

// On a terminal that shows both the screen and standard error, the lines
// about mounts that give no drive come after the run, below the completion
// screen, where the first clear of the screen cannot wipe them.
TEST(DosboxConfTest, OnTheScreenTheUnmappedMountsAreNamedAfterTheRun) {
  ConfRun run;
  harness::write_host_installation(run.path("c/ACAD"));
  harness::write_file(run.path("dosbox.conf"),
                      in_scratch("[autoexec]\nimgmount d cad.iso -t iso\nmount c {S}/c\n",
                                 run.scratch.path()));
  run.options.args = {"--dosbox-conf", run.path("dosbox.conf")};
  harness::PtyRun pty(run.options);
  // The dialog has to be answered before the terms are agreed to, in the order in which the run
  // asks; only then can it come to its exit.
  answer_dialog(pty);
  agree_to_terms(pty);
  // Waiting for the exit first makes the screen final, so the rows read below include what is
  // printed after the completion screen.
  ASSERT_EQ(pty.wait_exit(), 0) << pty.screen_dump();
  EXPECT_EQ(pty.row_trimmed(2), "   \u2551 INSTALLATION COMPLETE!!! \u2551");
  std::string below;  // the rows from the completion text's last one on, unbroken
  // Rows are joined without a separator, so a message that wraps at the right edge can still be
  // found as one string.
  for (int r = 14; r <= 25; ++r) below += pty.row(r);
  EXPECT_NE(below.find("The VELLUMWORKS:KEYPILOT Should Automatically Load."), std::string::npos);
  // Starts at the file name because the scratch directory in front of it differs from run to run.
  EXPECT_NE(below.find("dosbox.conf: line 2: \"imgmount d cad.iso -t iso\": drive D: not "
                       "mapped (a CD image)"),
            std::string::npos)
      << pty.screen_dump();
  EXPECT_TRUE(harness::exists(run.path("c/ACAD/KEYPILOT/KEYPILOT.EXE")));
}

// Without the option or the variable (or with the variable empty), DOSBox's
// own configuration is not read: C: is the directory of SETUPKIT_DRIVE_C.
TEST(DosboxConfTest, NothingIsReadFromDosboxUnlessAsked) {
  // The casts give both elements the same type, which the braced list needs: a string literal and
  // a bare nullptr would not agree on one. The null pointer stands for the variable being unset,
  // as ConfRun leaves it.
  for (const char* variable : {static_cast<const char*>(""), static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(variable == nullptr ? "the variable unset" : "the variable empty");
    ConfRun run;
    harness::write_host_installation(run.path("dos/ACAD"));
    harness::write_host_installation(run.path("env/ACAD"));
    // With HOME at home below the scratch directory, "~/../dos" is the dos folder beside it, where
    // a host is ready. Had this file been read for C:, the add-on could have landed there, which
    // the last check rules out.
    harness::write_file(run.path("home/.dosbox/dosbox-0.74-3.conf"), "[autoexec]\nmount c ~/../dos\n");
    if (variable != nullptr) run.options.env["SETUPKIT_DOSBOX_CONF"] = variable;
    run.options.env["SETUPKIT_DRIVE_C"] = run.path("env");
    const harness::PipedResult result = harness::run_piped(run.options, kAnswers);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(harness::exists(run.path("env/ACAD/KEYPILOT/KEYPILOT.EXE")));
    EXPECT_FALSE(harness::exists(run.path("dos/ACAD/KEYPILOT")));
  }
}

}  // namespace
