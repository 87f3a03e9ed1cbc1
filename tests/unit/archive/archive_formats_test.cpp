// The table of formats: what a new row must give for the rest of the program to take it, and the
// signatures that decide a misnamed upload's format, on real archives of each format.
#include "archive/archive_formats.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/archives.h"
#include "support/format_fixtures.h"

namespace descpull::testing {
namespace {
namespace fs = std::filesystem;

TEST(ArchiveFormatsTest, EveryRowIsReadOneWayAndNamedOnce) {
  std::set<std::string> names, endings;
  for (const ArchiveFormat& format : ArchiveFormats()) {
    EXPECT_TRUE(names.insert(std::string(format.name)).second) << format.name;
    EXPECT_TRUE(endings.insert(std::string(format.nameEnding)).second) << format.name;
    EXPECT_EQ(format.nameEnding.size(), 3u) << format.name;
    EXPECT_NE(format.carriesSignature, nullptr) << format.name;
    EXPECT_NE(format.dosCommand.empty(), format.reader == nullptr) << format.name;
    EXPECT_EQ(FindArchiveFormat(format.name), &format);
  }
  EXPECT_EQ(FindArchiveFormat("7z"), FindArchiveFormat("7Z"));
  EXPECT_EQ(FindArchiveFormat("ACE"), nullptr);
}

// Each real archive carries its own format's signature and no other's (PAK writes ARC's).
TEST(ArchiveFormatsTest, SignaturesTellRealArchivesApart) {
  fs::path dir = fs::temp_directory_path() / ("descpull-sig-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::vector<std::pair<std::string, fs::path>> archives{
      {"RAR", TestDataFile("rar/Rar15.rar")},       {"RAR", TestDataFile("rar/Rar5.rar")},
      {"ARC", TestDataFile("arc/ARC.METHOD3.ARC")}, {"ARC", TestDataFile("arc/ARC6.FOLDER.ARC")},
      {"PAK", TestDataFile("arc/PAK.CRUSHED.PAK")}, {"ZOO", TestDataFile("zoo/PATOOL.STORED.ZOO")}};
  MakeZip(dir / "a.zip", {{"FILE_ID.DIZ", "zip\r\n"}});
  MakeArj(dir / "a.arj", {{"FILE_ID.DIZ", "arj\r\n"}});
  MakeLzh(dir / "a.lzh", {{"FILE_ID.DIZ", "lzh\r\n"}});
  archives.insert(archives.end(),
                  {{"ZIP", dir / "a.zip"}, {"ARJ", dir / "a.arj"}, {"LZH", dir / "a.lzh"}});
  if (HaveProgram("7z")) {
    Make7z(dir / "a.7z", {{"FILE_ID.DIZ", "7z\r\n"}}, {});
    archives.push_back({"7Z", dir / "a.7z"});
  }
  for (const auto& [name, path] : archives) {
    std::string head = ReadBytes(path).substr(0, kSignatureLength);
    SignatureTest own = FindArchiveFormat(name)->carriesSignature;
    for (const ArchiveFormat& format : ArchiveFormats())
      EXPECT_EQ(format.carriesSignature(head), format.carriesSignature == own)
          << path << " " << format.name;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace descpull::testing
