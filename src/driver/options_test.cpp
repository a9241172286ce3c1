/*
 * Checks the command-line parser from outside, through parse_command_line alone. Accepted lines
 * are compared option by option, refused ones by the exact text of their error, so rewording a
 * message in the parser means changing it here as well. Tables of cases cover the rules that many
 * short command lines share.
 */
#include "driver/options.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace setupkit {

namespace {

// The vector lives until the parse returns, which is long enough because the result owns its
// strings. Input counts as no terminal unless a test says otherwise.
CommandLine parse(std::initializer_list<const char*> words, bool terminal = false) {
  const std::vector<const char*> args(words);
  return parse_command_line(args, terminal);
}

using Request = CommandLine::Request;

TEST(OptionsTest, EveryOptionInEachOfItsForms) {
  // Mixes the two ways to give an argument; the second parse below swaps them, so that each option
  // with an argument is read both as "--name value" and as "--name=value".
  const CommandLine line =
      parse({"--host", "C:\\ACAD", "--accept-terms", "--report=json", "--plain",
             "--dosbox-conf=d.conf", "--lock-wait", "5"});
  // ASSERT stops the test here, since the options mean nothing after a refusal; the parser's own
  // error is printed.
  ASSERT_EQ(line.request, Request::kRun) << line.error;
  EXPECT_EQ(line.options.action, Action::kInstall);
  EXPECT_EQ(line.options.host, "C:\\ACAD");
  EXPECT_TRUE(line.options.accept_terms);
  EXPECT_EQ(line.options.report, ReportFormat::kJson);
  EXPECT_TRUE(line.options.plain);
  EXPECT_EQ(line.options.dosbox_conf, "d.conf");
  EXPECT_EQ(line.options.lock_wait, 5u);

  const CommandLine other = parse({"--host=C:\\ACAD", "--report", "text", "--dosbox-conf",
                                   "d.conf", "--lock-wait=0"});
  ASSERT_EQ(other.request, Request::kRun) << other.error;
  EXPECT_EQ(other.options.host, "C:\\ACAD");
  EXPECT_EQ(other.options.report, ReportFormat::kText);
  EXPECT_EQ(other.options.dosbox_conf, "d.conf");
  // A wait of 0 given by the user must survive as 0 and not be replaced by the default.
  EXPECT_EQ(other.options.lock_wait, 0u);
}

// The lock wait is left out because it depends on the terminal; the next test covers it.
TEST(OptionsTest, NoArgumentsRunAsDesigned) {
  const CommandLine line = parse({});
  ASSERT_EQ(line.request, Request::kRun);
  EXPECT_FALSE(line.options.host);
  EXPECT_FALSE(line.options.accept_terms);
  EXPECT_EQ(line.options.report, ReportFormat::kNone);
  EXPECT_FALSE(line.options.plain);
  EXPECT_FALSE(line.options.dosbox_conf);
}

// Only the default depends on the terminal: a wait of 7 stays 7 either way.
TEST(OptionsTest, LockWaitDefaultsByWhetherInputIsATerminal) {
  EXPECT_EQ(parse({}, /*terminal=*/true).options.lock_wait, std::nullopt);
  EXPECT_EQ(parse({}, /*terminal=*/false).options.lock_wait, kDefaultLockWait);
  EXPECT_EQ(parse({"--lock-wait", "7"}, true).options.lock_wait, 7u);
  EXPECT_EQ(parse({"--lock-wait", "7"}, false).options.lock_wait, 7u);
}

TEST(OptionsTest, VerifyAndDryRunAskForARunThatWritesNothing) {
  struct Case {
    std::vector<const char*> args;
    bool terminal;
    Action action;
    bool dry_run;
    std::optional<unsigned> lock_wait;
  };
  // The default wait is 0 with and without a terminal, while a given wait wins whether it stands
  // before or after the option that makes the run a look.
  const Case cases[] = {
      {{"--verify"}, true, Action::kVerify, false, 0u},
      {{"--verify"}, false, Action::kVerify, false, 0u},
      {{"--dry-run"}, true, Action::kInstall, true, 0u},
      {{"--dry-run", "--dry-run"}, false, Action::kInstall, true, 0u},
      {{"--verify", "--lock-wait", "9"}, false, Action::kVerify, false, 9u},
      {{"--lock-wait=3", "--dry-run"}, true, Action::kInstall, true, 3u},
  };
  for (const Case& c : cases) {
    const CommandLine line = parse_command_line(c.args, c.terminal);
    ASSERT_EQ(line.request, Request::kRun) << c.args[0] << ": " << line.error;
    EXPECT_EQ(line.options.action, c.action) << c.args[0];
    EXPECT_EQ(line.options.dry_run, c.dry_run) << c.args[0];
    EXPECT_EQ(line.options.lock_wait, c.lock_wait) << c.args[0];
  }
  // --dry-run sets a flag and does not change the action, so this pair passes the loop's check for
  // different runs and is refused by the check after it.
  const CommandLine both = parse({"--verify", "--dry-run"});
  EXPECT_EQ(both.request, Request::kUsageError);
  EXPECT_EQ(both.error, "option '--dry-run' goes with an installation, not with '--verify'");
  EXPECT_EQ(parse({"--verify=yes"}).error, "option '--verify' takes no argument");
}

TEST(OptionsTest, HelpAndVersionEndTheParseWhereTheyStand) {
  struct Case {
    std::vector<const char*> args;
    Request request;
  };
  // The first word that settles the matter wins: "--bogus" after "--help" is never read, but
  // before it is an error. After "--", even "--help" is an unexpected argument.
  const Case cases[] = {
      {{"--help"}, Request::kHelp},
      {{"-h"}, Request::kHelp},
      {{"--version"}, Request::kVersion},
      {{"--plain", "--help", "--bogus"}, Request::kHelp},
      {{"--version", "--help"}, Request::kVersion},
      {{"--bogus", "--help"}, Request::kUsageError},
      {{"--", "--help"}, Request::kUsageError},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_command_line(c.args, true).request, c.request) << c.args[0];
  }
}

TEST(OptionsTest, UsageErrorsNameWhatIsWrong) {
  struct Case {
    std::vector<const char*> args;
    const char* error;
  };
  // Some rows mark a border. "-hh" is not two "-h", and "--accept-terms=" counts as giving an
  // argument although nothing follows the sign. 99999999999 does not fit in a 32-bit unsigned. In
  // the last row the escape byte comes back as "?", so the message cannot drive the terminal.
  const Case cases[] = {
      {{"--bogus"}, "unrecognized option '--bogus'"},
      {{"--bogus=1"}, "unrecognized option '--bogus'"},
      {{"-x"}, "unrecognized option '-x'"},
      {{"-hh"}, "unrecognized option '-hh'"},
      {{"--hos", "C:"}, "unrecognized option '--hos'"},
      {{"---plain"}, "unrecognized option '---plain'"},
      {{"ACAD"}, "unexpected argument 'ACAD'"},
      {{"-"}, "unexpected argument '-'"},
      {{"--", "--plain"}, "unexpected argument '--plain'"},
      {{"--plain", "--", "x"}, "unexpected argument 'x'"},
      {{"--host"}, "option '--host' requires an argument"},
      {{"--dosbox-conf"}, "option '--dosbox-conf' requires an argument"},
      {{"--report"}, "option '--report' requires an argument"},
      {{"--plain", "--lock-wait"}, "option '--lock-wait' requires an argument"},
      {{"--plain=yes"}, "option '--plain' takes no argument"},
      {{"--accept-terms="}, "option '--accept-terms' takes no argument"},
      {{"--report", "xml"}, "invalid argument 'xml' for '--report' (text or json)"},
      {{"--report="}, "invalid argument '' for '--report' (text or json)"},
      {{"--report", "JSON"}, "invalid argument 'JSON' for '--report' (text or json)"},
      {{"--lock-wait", "-1"},
       "invalid argument '-1' for '--lock-wait' (a whole number of seconds)"},
      {{"--lock-wait", "1.5"},
       "invalid argument '1.5' for '--lock-wait' (a whole number of seconds)"},
      {{"--lock-wait="}, "invalid argument '' for '--lock-wait' (a whole number of seconds)"},
      {{"--lock-wait", "99999999999"},
       "invalid argument '99999999999' for '--lock-wait' (a whole number of seconds)"},
      {{"--host", "C:\\A", "--host=C:\\B"},
       "option '--host' given twice, as 'C:\\A' and as 'C:\\B'"},
      {{"--report", "text", "--report", "json"},
       "option '--report' given twice, as 'text' and as 'json'"},
      {{"--dosbox-conf", "a", "--dosbox-conf", "b"},
       "option '--dosbox-conf' given twice, as 'a' and as 'b'"},
      {{"--lock-wait", "1", "--lock-wait", "2"},
       "option '--lock-wait' given twice, as '1' and as '2'"},
      {{"--bell\x1b[2J"}, "unrecognized option '--bell?[2J'"},
  };
  for (const Case& c : cases) {
    // The terminal flag is fixed, as it affects only the default wait, never an error.
    const CommandLine line = parse_command_line(c.args, true);
    EXPECT_EQ(line.request, Request::kUsageError) << c.error;
    EXPECT_EQ(line.error, c.error);
  }
}

TEST(OptionsTest, AnOptionGivenTwiceAlikeIsTakenOnce) {
  // Repeats agree across both spellings, and "060" agrees with "60" because numbers are compared
  // after conversion. The closing "--" with nothing behind it is accepted.
  const CommandLine line =
      parse({"--plain", "--plain", "--host", "C:\\A", "--host=C:\\A", "--report=json",
             "--report", "json", "--accept-terms", "--accept-terms", "--lock-wait", "60",
             "--lock-wait=060", "--dosbox-conf", "x", "--dosbox-conf=x", "--"});
  ASSERT_EQ(line.request, Request::kRun) << line.error;
  EXPECT_EQ(line.options.host, "C:\\A");
  EXPECT_EQ(line.options.lock_wait, 60u);
}

TEST(OptionsTest, AnArgumentIsTheNextWordWhateverItLooksLike) {
  // "--plain" is consumed as the host's name, so the flag itself stays off.
  const CommandLine line = parse({"--host", "--plain"});
  ASSERT_EQ(line.request, Request::kRun) << line.error;
  EXPECT_EQ(line.options.host, "--plain");
  EXPECT_FALSE(line.options.plain);
  // An empty host is still a host given: the optional holds an empty string, which differs from
  // nullopt.
  EXPECT_EQ(parse({"--host="}).options.host, "");
}

TEST(OptionsTest, UninstallChoosesTheRunAndTakesTheOtherOptions) {
  // The second "--uninstall" finds the action already set, so it does not count as asking for a
  // different run.
  const CommandLine line =
      parse({"--uninstall", "--host", "C:\\ACAD", "--report", "json", "--plain", "--uninstall"});
  ASSERT_EQ(line.request, Request::kRun) << line.error;
  EXPECT_EQ(line.options.action, Action::kUninstall);
  EXPECT_EQ(line.options.host, "C:\\ACAD");
  EXPECT_EQ(line.options.report, ReportFormat::kJson);
  const CommandLine bad = parse({"--uninstall=yes"});
  EXPECT_EQ(bad.request, Request::kUsageError);
  EXPECT_EQ(bad.error, "option '--uninstall' takes no argument");
}

}  // namespace

}  // namespace setupkit
