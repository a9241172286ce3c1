/*
 * Checks the run report from both sides: how adding records sets the changed flag and filters the
 * list, and how the writers turn a finished report into text and JSON. The two full-output tests
 * share one sample report, so a change to the sample must be matched in both expected strings.
 * Reports are compared whole, which makes spacing, key order and line ends part of what is tested.
 */
#include "core/report_writer.h"

#include <gtest/gtest.h>

namespace setupkit {

namespace {

// Action, dry_run and status keep their defaults (install, false, 0). The copied file alone makes
// the report "changed", and only the third record has a reason, so the outputs show a file both
// with and without one.
RunReport first_installation() {
  RunReport report;
  report.host = "C:\\ACAD";
  report.host_path = "/d/ACAD";
  report.add({"C:\\ACAD\\KEYPILOT\\KEYPILOT.HLP", "/d/ACAD/KEYPILOT/KEYPILOT.HLP",
              FileResult::kCopied, ""});
  report.add({"C:\\ACAD\\SUPPORT\\ACAD.LSP", "/d/ACAD/SUPPORT/ACAD.LSP",
              FileResult::kAlreadyTagged, ""});
  report.add({"C:\\ACAD\\OLD\\ACAD.LSP", "/d/ACAD/OLD/ACAD.LSP", FileResult::kNotTagged,
              "a link"});
  return report;
}

TEST(RunReportTest, OnlyResultsThatWriteOtherBytesCountAsChanged) {
  struct Case {
    FileResult result;
    bool changed;
  };
  for (const Case c : {Case{FileResult::kCopied, true}, {FileResult::kTagged, true},
                       {FileResult::kCreated, true}, {FileResult::kUnchanged, false},
                       {FileResult::kAlreadyTagged, false}, {FileResult::kNotTagged, false},
                       {FileResult::kFailed, false}}) {
    // A new report for each case: add never sets changed back to false, so a shared one would stay
    // true after kCopied and spoil the later cases.
    RunReport report;
    report.add({"C:\\A", "/a", c.result, ""});
    EXPECT_EQ(report.changed, c.changed) << result_name(c.result);
  }
}

TEST(RunReportTest, KeepingOnlyFilesNotTaggedStillTellsWhetherTheDiskChanged) {
  RunReport report;
  report.keep_only_not_tagged = true;
  // This record is dropped from the list but still has to set changed.
  report.add({"C:\\ACAD\\ACAD.LSP", "/d/ACAD/ACAD.LSP", FileResult::kTagged, ""});
  report.add({"C:\\ACAD\\LINK\\ACAD.LSP", "/d/ACAD/LINK/ACAD.LSP", FileResult::kNotTagged,
              "is a link"});
  // ASSERT, not EXPECT: with an empty list the next line would read files[0] out of bounds.
  ASSERT_EQ(report.files.size(), 1u);
  EXPECT_EQ(report.files[0].result, FileResult::kNotTagged);
  EXPECT_TRUE(report.changed);
}

TEST(ReportWriterTest, TextNamesTheRunThenEachFile) {
  EXPECT_EQ(text_report(first_installation()),
            "install: C:\\ACAD (/d/ACAD), status 0, changed\n"
            "copied: C:\\ACAD\\KEYPILOT\\KEYPILOT.HLP (/d/ACAD/KEYPILOT/KEYPILOT.HLP)\n"
            "already tagged: C:\\ACAD\\SUPPORT\\ACAD.LSP (/d/ACAD/SUPPORT/ACAD.LSP)\n"
            "not tagged: C:\\ACAD\\OLD\\ACAD.LSP (/d/ACAD/OLD/ACAD.LSP): a link\n");
  // With host left empty the text says "no host", and without records the first line is the whole
  // report.
  RunReport failed;
  failed.status = 1;
  failed.dry_run = true;
  EXPECT_EQ(text_report(failed), "install (dry run): no host, status 1, nothing changed\n");
}

TEST(ReportWriterTest, TextShowsWhatCouldDriveTheTerminalAsQuestionMarks) {
  RunReport report;
  // Only the escape byte is a control byte; "[2J" is printable and stays, so the expected text is
  // "?[2J".
  report.host = "C:\\A\x1b[2J";
  report.host_path = "/d/A\x1b[2J";
  report.add({"C:\\A\\\xff.LSP", "/d/a/\xff.lsp", FileResult::kTagged, ""});
  EXPECT_EQ(text_report(report),
            "install: C:\\A?[2J (/d/A?[2J), status 0, changed\n"
            "tagged: C:\\A\\?.LSP (/d/a/?.lsp)\n");
}

TEST(ReportWriterTest, JsonHoldsEveryKey) {
  // Backslashes are escaped twice here: four in this source are two in the JSON, which stand for
  // one in the path. The reason key is left out, not written empty, where a record has none.
  EXPECT_EQ(json_report(first_installation()),
            "{\n"
            "  \"action\": \"install\",\n"
            "  \"dry_run\": false,\n"
            "  \"host\": \"C:\\\\ACAD\",\n"
            "  \"host_path\": \"/d/ACAD\",\n"
            "  \"status\": 0,\n"
            "  \"changed\": true,\n"
            "  \"files\": [\n"
            "    {\"dos\": \"C:\\\\ACAD\\\\KEYPILOT\\\\KEYPILOT.HLP\", "
            "\"path\": \"/d/ACAD/KEYPILOT/KEYPILOT.HLP\", \"result\": \"copied\"},\n"
            "    {\"dos\": \"C:\\\\ACAD\\\\SUPPORT\\\\ACAD.LSP\", "
            "\"path\": \"/d/ACAD/SUPPORT/ACAD.LSP\", \"result\": \"already tagged\"},\n"
            "    {\"dos\": \"C:\\\\ACAD\\\\OLD\\\\ACAD.LSP\", "
            "\"path\": \"/d/ACAD/OLD/ACAD.LSP\", \"result\": \"not tagged\", "
            "\"reason\": \"a link\"}\n"
            "  ]\n"
            "}\n");
}

TEST(ReportWriterTest, JsonOfARunThatStoppedBeforeTheHost) {
  RunReport report;
  report.status = 1;
  // The empty host and host_path become null, not "", and an empty list is closed on its own line
  // as [].
  EXPECT_EQ(json_report(report),
            "{\n"
            "  \"action\": \"install\",\n"
            "  \"dry_run\": false,\n"
            "  \"host\": null,\n"
            "  \"host_path\": null,\n"
            "  \"status\": 1,\n"
            "  \"changed\": false,\n"
            "  \"files\": []\n"
            "}\n");
}

TEST(ReportWriterTest, JsonStringsAreValidForAnyBytes) {
  struct Case {
    std::string text;
    std::string json;
  };
  // The bytes EF BF BD in the expected strings are U+FFFD in UTF-8. The text with a NUL is built
  // with its length, 3, because a plain literal would end at the NUL. The overlong "/" (C0 AF)
  // must give two replacements and never a slash.
  const Case cases[] = {
      {"C:\\ACAD", "\"C:\\\\ACAD\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {std::string("a\0b", 3), "\"a\\u0000b\""},
      {"\t\n\r\x1b\x7f", "\"\\t\\n\\u000d\\u001b\\u007f\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"\xc2\x85", "\"\\u0085\""},                            // a C1 control
      {"\xff", "\"\xef\xbf\xbd\""},                           // never in UTF-8
      {"\x80x", "\"\xef\xbf\xbdx\""},                         // a stray continuation
      {"\xc3", "\"\xef\xbf\xbd\""},                           // cut short at the end
      {"\xc3(", "\"\xef\xbf\xbd(\""},                         // cut short before ASCII
      {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},           // an overlong "/"
      {"\xe0\x80\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // a surrogate
      {"\xf4\x90\x80\x80",                                          // past U+10FFFF
       "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xe2\x82\"", "\"\xef\xbf\xbd\xef\xbf\xbd\\\"\""},  // cut short before a quote
  };
  // A failure prints the expected JSON to tell the cases apart, since the input itself may not be
  // valid UTF-8.
  for (const Case& c : cases) EXPECT_EQ(json_string(c.text), c.json) << c.json;
}

}  // namespace

}  // namespace setupkit
