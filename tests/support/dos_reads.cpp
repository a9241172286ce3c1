/*
 * Adds DOS commands to its own copy of a session, runs DOSBox once and compares the files the
 * commands left with the expected bytes. Each command writes a different file on the output drive,
 * so one run serves all the checks. The startup block is rebuilt from the doubled path and must be
 * both the tail of each typed file and found in it once.
 */
#include "support/dos_reads.h"

#include <gtest/gtest.h>

#include <regex>

#include "harness/scratch.h"
#include "support/expected_block.h"

namespace {

int occurrences(const std::string& text, const std::string& what) {
  int count = 0;
  // The search resumes one character past each hit, so overlapping matches count: "aa" occurs
  // twice in "aaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace

std::string doubled(const std::string& path) {
  std::string out;
  for (char c : path) {
    out += c;
    if (c == '\\') out += c;
  }
  return out;
}

void expect_dos_reads(dosbox::Session session, const std::string& addon,
                      const std::vector<std::string>& startup_files) {
  const std::string out = std::string(1, session.out_drive) + ":\\";
  const std::string product_dir = addon.substr(0, addon.rfind('\\'));
  session.commands.push_back("if exist " + addon + " echo found> " + out + "FOUND.TXT");
  session.commands.push_back("copy " + addon + " " + out + "ADDON.BIN");
  session.commands.push_back("dir " + product_dir + " > " + out + "DIR.TXT");
  for (std::size_t i = 0; i < startup_files.size(); ++i) {
    session.commands.push_back("type " + startup_files[i] + " > " + out + "LSP" +
                               std::to_string(i + 1) + ".TXT");
  }
  const dosbox::Result result = dosbox::run(session);
  // Returns here when the run did not finish, since the files read below may then be absent.
  ASSERT_TRUE(result.finished) << "DOSBox did not run the commands:\n" << result.log;

  EXPECT_EQ(dosbox::output(session, "FOUND.TXT"), "found\r\n") << "IF EXIST " << addon;
  EXPECT_EQ(dosbox::output(session, "ADDON.BIN"), harness::kSampleAddon);
  const std::string dir = dosbox::output(session, "DIR.TXT");
  // DIR pads names into columns, hence the " +"; the blanks around 22 keep a size of 122 or 220
  // from matching.
  EXPECT_TRUE(std::regex_search(dir, std::regex("KEYPILOT +EXE +22 "))) << dir;
  EXPECT_TRUE(std::regex_search(dir, std::regex("KEYPILOT +HLP +15 "))) << dir;

  const std::string block = startup_block_bytes(doubled(addon));
  for (std::size_t i = 0; i < startup_files.size(); ++i) {
    const std::string typed = dosbox::output(session, "LSP" + std::to_string(i + 1) + ".TXT");
    EXPECT_TRUE(typed.ends_with(block)) << startup_files[i] << " as DOS reads it:\n" << typed;
    EXPECT_EQ(occurrences(typed, block), 1) << startup_files[i];
  }
}
