// The table of formats: what a new row must give for the rest of the program to take it, and the
// signatures that decide a misnamed upload's format, on real archives of each format.
#include "archive/archive_formats.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>

#include "base/text_rules.h"
#include "support/ace_writer.h"
#include "support/archives.h"
#include "support/format_fixtures.h"
#include "support/old_packers.h"
#include "support/program_runs.h"
#include "support/rar_writer.h"

namespace descpull::testing {
namespace {
namespace fs = std::filesystem;

TEST(ArchiveFormatsTest, EveryRowIsReadOneWayAndNamedOnce) {
  std::set<std::string> names, endings, commandWords;
  for (const ArchiveFormat& format : ArchiveFormats()) {
    EXPECT_TRUE(names.insert(std::string(format.name)).second) << format.name;
    EXPECT_TRUE(endings.insert(std::string(format.nameEnding)).second) << format.name;
    EXPECT_EQ(format.nameEnding.size(), 3u) << format.name;
    EXPECT_NE(format.carriesSignature, nullptr) << format.name;
    if (format.name == kProgramFormat) {
      // A program's archive is read by its own format's row: this one has no way of its own.
      EXPECT_TRUE(format.dosCommand.empty() && format.reader == nullptr &&
                  format.largeReader == nullptr && format.tool == nullptr);
      EXPECT_FALSE(format.carriesSignature("MZ\x90\x00PK\x03\x04"));
    } else {
      EXPECT_NE(format.reader, nullptr) << format.name;
      // The host's DOS tool and its Debian fallback come together: the interpreter knows the row
      // by the command's first word, and where the readers decline, the tool decides.
      EXPECT_EQ(format.dosCommand.empty(), format.tool == nullptr) << format.name;
    }
    if (!format.dosCommand.empty()) {
      EXPECT_TRUE(format.dosCommand.ends_with(' ')) << format.name;  // the archive's path follows
      std::string word(format.dosCommand.substr(0, format.dosCommand.find(' ')));
      EXPECT_TRUE(commandWords.insert(UpperCased(word)).second) << format.name;
    }
    if (format.tool) {
      EXPECT_FALSE(format.tool->program.empty()) << format.name;
      EXPECT_NE(format.tool->extractArguments, nullptr) << format.name;
      EXPECT_EQ(format.tool->listArguments == nullptr, format.tool->readListing == nullptr);
      EXPECT_EQ(format.tool->storedPaths == nullptr, format.tool->readsPathAs == nullptr);
    }
    EXPECT_EQ(FindArchiveFormat(format.name), &format);
  }
  EXPECT_EQ(FindArchiveFormat("7z"), FindArchiveFormat("7Z"));
  EXPECT_EQ(FindArchiveFormat("UC2"), nullptr);
}

// Each archive carries its own format's signature and no other's (PAK writes ARC's).
void ExpectOwnSignaturesOnly(const std::vector<std::pair<std::string, std::string>>& archives) {
  for (const auto& [name, bytes] : archives) {
    // The signature tests see only the first kSignatureLength bytes, so they must decide from
    // those alone.
    std::string head = bytes.substr(0, kSignatureLength);
    // Rows are matched by function pointer, not by name. For a PAK archive the ARC row shares the
    // pointer and so must accept it too, while rows with another function must refuse it. The name
    // must be in the table, as the result is dereferenced unchecked.
    SignatureTest own = FindArchiveFormat(name)->carriesSignature;
    for (const ArchiveFormat& format : ArchiveFormats())
      EXPECT_EQ(format.carriesSignature(head), format.carriesSignature == own)
          << name << " " << format.name;
  }
}

// Made by the real tools where Debian has them, laid out as the old tools did elsewhere.
TEST(ArchiveFormatsTest, SignaturesTellArchivesApart) {
  fs::path dir = fs::temp_directory_path() / ("descpull-sig-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string diz = "FILE_ID.DIZ";
  std::vector<std::pair<std::string, std::string>> archives{
      {"RAR", LayOutRar4({{diz, "rar\r\n"}}, RarVersion::k15)},
      {"RAR", LayOutRar5({{diz, "rar 5\r\n"}})},
      {"ARC", LayOutArc(diz, 2, "arc\r\n", "arc\r\n")},
      {"PAK", LayOutArc(diz, 10, "pak\r\n", PackCrushed(PackRuns("pak\r\n")))},
      {"ZOO", LayOutZoo({{diz, 0, "zoo\r\n", "zoo\r\n"}})},
      {"ACE", LayOutAce({{diz, "ace\r\n"}})}};
  MakeZip(dir / "a.zip", {{diz, "zip\r\n"}});
  MakeArj(dir / "a.arj", {{diz, "arj\r\n"}});
  MakeLzh(dir / "a.lzh", {{diz, "lzh\r\n"}});
  for (const char* format : {"ZIP", "ARJ", "LZH"}) {
    std::string ending = format;
    for (char& letter : ending) letter = static_cast<char>(std::tolower(letter));
    archives.push_back({format, ReadBytes(dir / ("a." + ending))});
  }
  if (HaveProgram("7z")) {
    Make7z(dir / "a.7z", {{diz, "7z\r\n"}}, {});
    archives.push_back({"7Z", ReadBytes(dir / "a.7z")});
  }
  if (HaveProgram("arc")) {
    WriteBytes(dir / diz, std::string(2000, 'a'));  // arc packs it
    ASSERT_EQ(RunProgram({"arc", "a", "a.arc", diz}, dir).exitStatus, 0);
    archives.push_back({"ARC", ReadBytes(dir / "a.arc")});
  }
  ExpectOwnSignaturesOnly(archives);
  fs::remove_all(dir);
}

TEST(ArchiveFormatsTest, SignaturesTellRealArchivesApart) {
  const std::vector<std::pair<std::string, const char*>> real{
      {"RAR", "Rar15.rar"},         {"RAR", "Rar5.rar"},          {"ARC", "ARC.METHOD3.ARC"},
      {"ARC", "ARC6.FOLDER.ARC"},   {"PAK", "PAK.CRUSHED.PAK"},   {"ZOO", "PATOOL.STORED.ZOO"},
      {"ACE", "wd_v1_onefile.ace"}, {"ACE", "sc_Ace.method2.ace"}};
  std::vector<std::string> files;
  for (const auto& [format, file] : real) files.push_back(file);
  if (std::string missing = MissingCorpusArchives(files); !missing.empty()) GTEST_SKIP() << missing;
  std::vector<std::pair<std::string, std::string>> archives;
  for (const auto& [format, file] : real)
    archives.push_back({format, ReadBytes(CorpusArchive(file))});
  ExpectOwnSignaturesOnly(archives);
}

}  // namespace
}  // namespace descpull::testing
