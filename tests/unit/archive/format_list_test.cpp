// The documents that name the upload formats name every row of the table, in its order, so that a
// row added or dropped shows where the words stay behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "archive/archive_formats.h"
#include "support/format_mentions.h"

namespace descpull::testing {
namespace {
namespace fs = std::filesystem;

std::string SourceFileText(const std::string& path) {
  std::ifstream file(fs::path(DESCPULL_SOURCE_DIR) / path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The text from `from` up to and with the first `to` after it; empty when either is missing.
std::string PassageOf(const std::string& text, const std::string& from, const std::string& to) {
  size_t start = text.find(from);
  if (start == std::string::npos) return {};
  size_t end = text.find(to, start + from.size());
  return end == std::string::npos ? std::string() : text.substr(start, end + to.size() - start);
}

// The paragraph of a commented settings file that ends with the setting's line.
std::string SettingParagraph(const std::string& text, const std::string& setting) {
  size_t line = text.find("\n#" + setting + "=");
  if (line == std::string::npos) return {};
  size_t start = text.rfind("\n\n", line);
  start = start == std::string::npos ? 0 : start + 2;
  return text.substr(start, text.find('\n', line + 1) - start);
}

// The name endings as a sentence lists them: "(ZIP, ARJ, ... or EXE)".
std::string EndingsInWords() {
  std::string words;
  std::span<const ArchiveFormat> formats = ArchiveFormats();
  for (size_t i = 0; i < formats.size(); ++i) {
    if (i > 0) words += i + 1 == formats.size() ? " or " : ", ";
    words += formats[i].nameEnding;
  }
  return "(" + words + ")";
}

TEST(FormatListTest, DocumentsNameEveryRowInTheTablesOrder) {
  const std::string manual = SourceFileText("doc/descpull.1");
  const std::string settings = SourceFileText("contrib/descpull.conf");
  const std::string build = SourceFileText("CMakeLists.txt");
  const std::string readme = SourceFileText("README.md");
  struct Case {
    std::string what;
    std::string passage;
    std::vector<std::string> fullLists;  // as written there, wrapped or not
  };
  const std::string spaced = FormatNames();
  const std::vector<Case> cases = {
      {"the manual page", manual, {spaced, EndingsInWords()}},
      {"the settings file's DESCPULL_FORMATS",
       SettingParagraph(settings, "DESCPULL_FORMATS"),
       {spaced}},
      {"the package description",
       PassageOf(build, "set(CPACK_PACKAGE_DESCRIPTION [=[", "]=])"),
       {}},
      {"README's Environment row",
       PassageOf(readme, "| `DESCPULL_FORMATS` |", "\n"),
       {"`" + spaced + "`"}},
  };
  ASSERT_GE(TableFormatNames().size(), 10u);
  for (const Case& document : cases) {
    ASSERT_FALSE(document.passage.empty()) << document.what << " is not where it was";
    EXPECT_EQ(FirstMentionedFormats(document.passage), TableFormatNames()) << document.what;
    for (const std::string& list : document.fullLists)
      EXPECT_NE(OnOneLine(document.passage).find(list), std::string::npos)
          << document.what << " lacks " << list;
  }
}

}  // namespace
}  // namespace descpull::testing
