#include <archive.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/archive_formats.h"
#include "run/usage.h"
#include "support/archives.h"
#include "support/format_mentions.h"
#include "support/host_tree.h"
#include "support/program_runs.h"

namespace descpull {
namespace {

namespace fs = std::filesystem;
using testing::HostTree;

TEST(UsageTest, AnswersOnlyWholeTails) {
  for (std::string tail : {"--help", "-h", "/?"}) {
    std::optional<std::string> text = UsageOrVersion(tail);
    ASSERT_TRUE(text) << tail;
    EXPECT_EQ(text->rfind("Usage: descpull", 0), 0u) << tail;
  }
  std::optional<std::string> version = UsageOrVersion("--version");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->rfind("descpull " DESCPULL_VERSION "\nLicence: MIT\n", 0), 0u) << *version;
  EXPECT_NE(version->find(archive_version_string()), std::string::npos) << *version;

  for (std::string tail : {"", "HELP", "help", "-H", "-H X", "-h X", "--HELP", " --help", "--help ",
                           "/?/T", "/? 1", "?", "--version 1", "-V"})
    EXPECT_FALSE(UsageOrVersion(tail)) << "'" << tail << "'";
}

// Every path below the root with its size and time, so that any change shows.
std::map<std::string, std::string> TimesAndSizes(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    std::string state = std::to_string(entry.last_write_time().time_since_epoch().count());
    if (entry.is_regular_file()) state += " " + std::to_string(entry.file_size());
    entries[entry.path().string()] = state;
  }
  return entries;
}

// A tree where any run of an area does something that can be seen: area 1 holds a described
// upload, so its import runs.
class HelpRunTest : public ::testing::Test {
 protected:
  HelpRunTest() {
    tree.WriteAreaTable({"C:\\FILES\\"});
    testing::MakeZip(tree.MakeFolder("FILES") / "GAME.ZIP", {{"FILE_ID.DIZ", "A game\r\n"}});
  }
  HostTree tree;
};

TEST_F(HelpRunTest, HelpAndVersionExitZeroAndTouchNothing) {
  const std::map<std::string, std::string> before = TimesAndSizes(tree.driveC());
  const std::vector<std::vector<std::string>> requests = {
      {"--help"}, {"-h"}, {"/?"}, {"--version"}};
  for (const std::vector<std::string>& arguments : requests) {
    // Even a drive map that no run could start with does not stand in the way.
    for (const std::string& drives : {"C=" + tree.driveC().string(), std::string("no drive map")}) {
      testing::ProgramResult result = tree.Run(arguments, {{"DESCPULL_DRIVES", drives}});
      EXPECT_EQ(result.exitStatus, 0) << arguments[0] << " with " << drives;
      EXPECT_EQ(result.output, *UsageOrVersion(arguments[0])) << arguments[0];
    }
  }
  EXPECT_EQ(TimesAndSizes(tree.driveC()), before);
  EXPECT_TRUE(tree.Imports().empty());
}

TEST(UsageTest, EveryLineFitsEightyColumns) {
  for (std::string tail : {"--help", "--version"}) {
    std::string text = *UsageOrVersion(tail);
    ASSERT_TRUE(text.ends_with("\n")) << tail;
    for (size_t start = 0, end; start < text.size(); start = end + 1) {
      end = text.find('\n', start);
      EXPECT_LE(end - start, 80u) << tail << ": " << text.substr(start, end - start);
    }
  }
}

// The help text takes the formats from the table: the summary names every row in its order, the
// setting lists them all, and the rows enabled when it is unset are named as its default.
TEST(UsageTest, NamesTheTablesFormats) {
  const std::string help = *UsageOrVersion("--help");
  const size_t summaryAt = help.find("\n\n") + 2, summaryEnd = help.find("\n\n", summaryAt);
  const std::string summary = help.substr(summaryAt, summaryEnd - summaryAt);
  ASSERT_EQ(summary.rfind("Describes ", 0), 0u) << summary;
  EXPECT_EQ(testing::FirstMentionedFormats(summary), testing::TableFormatNames());
  const std::string summaryLine = testing::OnOneLine(summary);
  for (std::string words : {"uploaded ZIP, ARJ and LZH archives (and RAR, 7Z, ",
                            " and self-extracting EXE when DESCPULL_FORMATS names them): "})
    EXPECT_NE(summaryLine.find(words), std::string::npos) << summaryLine;

  const size_t settingAt = help.find("\n  DESCPULL_FORMATS ");
  ASSERT_NE(settingAt, std::string::npos);
  const std::string setting =
      testing::OnOneLine(help.substr(settingAt, help.find("\n  DESCPULL_TEXT ") - settingAt));
  EXPECT_NE(setting.find("any of " + FormatNames() +
                         ", by spaces or commas (unset: " + std::string(kDefaultFormats) + ")"),
            std::string::npos)
      << setting;
  // Wrapped under the setting's column, as the other settings are.
  for (size_t line = help.find('\n', settingAt + 1); line < help.find("\n  DESCPULL_TEXT ");
       line = help.find('\n', line + 1))
    EXPECT_EQ(help.substr(line + 1, 19), std::string(19, ' ')) << help.substr(line + 1, 80);
}

TEST(UsageTest, UnknownOptionsNameTheTailOnOneLine) {
  const std::vector<std::pair<std::string, std::string>> complaints = {
      {"--bogus", "--bogus"}, {"-v", "-v"},      {"-H X", "-H X"}, {"--help x", "--help x"},
      {"--", "--"},           {"-x\n1", "-x?1"},  // a line feed would split the complaint
  };
  for (const auto& [tail, shown] : complaints)
    EXPECT_EQ(UnknownOptionMessage(tail),
              "descpull: unknown option '" + shown + "'; see 'descpull --help'")
        << tail;
  for (std::string tail : {"--help", "-h", "/?", "--version", "-1", "-5/T", "-", "- 1", "ALL",
                           "C:\\UP\\-X.ZIP", " --bogus", "/-v", "1 --bogus"})
    EXPECT_FALSE(UnknownOptionMessage(tail)) << "'" << tail << "'";
}

TEST_F(HelpRunTest, UnknownOptionIsAUsageErrorOnStandardError) {
  const std::map<std::string, std::string> before = TimesAndSizes(tree.driveC());
  const std::vector<std::vector<std::string>> options = {
      {"--bogus"}, {"-v"},      {"--help/1"}, {"-h", "/1"},    {"--version/1"}, {"-H"},
      {"-H", "X"}, {"-h", "x"}, {"--HELP"},   {"--help", "x"}, {"-all"}};
  for (const std::vector<std::string>& arguments : options) {
    // Answered before the drive map is looked at, as help is.
    for (const std::string& drives : {"C=" + tree.driveC().string(), std::string("no drive map")}) {
      testing::ProgramResult result = tree.Run(arguments, {{"DESCPULL_DRIVES", drives}});
      EXPECT_EQ(result.exitStatus, 2) << arguments[0];
      std::string tail = arguments[0] + (arguments.size() > 1 ? " " + arguments[1] : "");
      EXPECT_EQ(result.output, *UnknownOptionMessage(tail) + "\n") << tail;
    }
  }
  EXPECT_EQ(TimesAndSizes(tree.driveC()), before);
  EXPECT_TRUE(tree.Imports().empty());

  // Standard output gets nothing of it.
  testing::FinishedRun quiet = testing::RunProgram(
      {"sh", "-c", "exec \"$0\" --bogus 2>/dev/null", DESCPULL_BINARY}, tree.home());
  EXPECT_EQ(quiet.exitStatus, 2);
  EXPECT_EQ(quiet.output, "");
}

TEST_F(HelpRunTest, OtherTailsKeepTheirMeaning) {
  // Words beside a help word make a run when the tail does not start as an option: here one
  // that selects area 1 and imports it; "-1" is every area.
  const std::vector<std::vector<std::string>> areaRuns = {{"/?/1"}, {"HELP/1"}, {"-1"}};
  for (size_t run = 0; run < areaRuns.size(); ++run) {
    testing::ProgramResult result = tree.Run(areaRuns[run]);
    EXPECT_EQ(result.exitStatus, 0) << areaRuns[run][0];
    EXPECT_EQ(result.output, "") << areaRuns[run][0];
    ASSERT_EQ(tree.Imports().size(), run + 1) << areaRuns[run][0];
    EXPECT_EQ(tree.Imports().back().arguments.front(), "/a:1") << areaRuns[run][0];
  }

  // Tails that only look like a request for help reach the platform's setup, which rejects this
  // drive map; a help request would not have looked at it.
  const std::vector<std::vector<std::string>> otherTails = {{"HELP"}, {"?"}, {"-1"}, {"/-v"}};
  for (const std::vector<std::string>& arguments : otherTails) {
    testing::ProgramResult result = tree.Run(arguments, {{"DESCPULL_DRIVES", "no drive map"}});
    EXPECT_EQ(result.exitStatus, 2) << arguments[0];
    EXPECT_EQ(result.output.rfind("descpull: ", 0), 0u) << result.output;
  }
}

}  // namespace
}  // namespace descpull
