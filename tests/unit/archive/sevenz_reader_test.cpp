// The 7Z reader on archives that 7z makes with each method, solid and not, held to what 7z's own
// extraction gives back (the bytes put in), and on published ones with what 7z makes only with a
// password or a link.
#include "archive/sevenz_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/archives.h"
#include "support/format_fixtures.h"
#include "support/program_runs.h"

namespace descpull::testing {
namespace {
namespace fs = std::filesystem;

constexpr uint64_t kBound = 1 << 20;

std::string Noise(size_t size) {
  std::mt19937 random(11);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

class SevenZipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveProgram("7z")) GTEST_SKIP() << "7z is missing";
    dir_ = fs::temp_directory_path() / ("descpull-7z-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// The description last, behind a member of noise that a solid block decodes first.
TEST_F(SevenZipTest, ReadsEveryMethodSolidOrNot) {
  const std::string diz = "Seven-Zip upload\r\nof 1996\r\n";
  for (const char* method : {"LZMA", "LZMA2", "PPMd", "BZip2", "Deflate", "Copy"}) {
    for (const char* solid : {"-ms=on", "-ms=off"}) {
      fs::path archive = dir_ / (std::string(method) + solid + ".7z");
      Make7z(archive, {{"DATA.BIN", Noise(300000)}, {"FILE_ID.DIZ", diz}},
             {std::string("-m0=") + method, solid});
      std::vector<RootMember> members;
      ASSERT_TRUE(
          Read7zRootMembers(ReadBytes(archive), {"File_ID.Diz", "Desc.Sdi"}, kBound, members))
          << method << solid;
      EXPECT_TRUE(members[0].fits) << method << solid;
      EXPECT_EQ(members[0].bytes, diz) << method << solid;
      EXPECT_EQ(members[1].matches, 0);
      if (HaveProgram("unar")) {
        EXPECT_EQ(UnarMember(archive, "FILE_ID.DIZ").value_or(""), diz);
      }
    }
  }
}

TEST_F(SevenZipTest, FolderMembersAndOversizeAreNotTaken) {
  fs::path archive = dir_ / "folders.7z";
  Make7z(archive, {{"BIG.TXT", std::string(kBound + 1, 'x')}}, {"-m0=LZMA2"});
  std::vector<RootMember> members;
  ASSERT_TRUE(Read7zRootMembers(ReadBytes(archive), {"BIG.TXT"}, kBound, members));
  EXPECT_EQ(members[0].matches, 1);
  EXPECT_FALSE(members[0].fits);

  fs::create_directories(dir_ / "src" / "DOCS");
  WriteBytes(dir_ / "src" / "DOCS" / "FILE_ID.DIZ", "in a folder\r\n");
  fs::path nested = dir_ / "nested.7z";
  ASSERT_EQ(
      RunProgram({"7z", "a", "-t7z", "-bd", nested.string(), "DOCS"}, dir_ / "src").exitStatus, 0);
  ASSERT_TRUE(Read7zRootMembers(ReadBytes(nested), {"FILE_ID.DIZ"}, kBound, members));
  EXPECT_EQ(members[0].matches, 0);
}

TEST_F(SevenZipTest, SpoiledMemberFailsItsCrc) {
  fs::path archive = dir_ / "stored.7z";
  Make7z(archive, {{"FILE_ID.DIZ", "A stored description\r\n"}}, {"-m0=Copy"});
  std::string bytes = ReadBytes(archive);
  size_t at = bytes.find("stored description");
  ASSERT_NE(at, std::string::npos);
  bytes[at] ^= 0x20;
  std::vector<RootMember> members;
  bool read = Read7zRootMembers(bytes, {"FILE_ID.DIZ"}, kBound, members);
  EXPECT_FALSE(read && members[0].fits);
}

TEST(SevenZipPublishedTest, EncryptedAndLinkMembersAreNotTaken) {
  std::vector<RootMember> members;
  EXPECT_FALSE(Read7zRootMembers(ReadBytes(TestDataFile("7z/test_read_format_7zip_encryption.7z")),
                                 {"bar.txt"}, kBound, members) &&
               members[0].fits);
  std::string links = ReadBytes(TestDataFile("7z/test_read_format_7zip_symbolic_name.7z"));
  EXPECT_FALSE(Read7zRootMembers(links, {"symlinkfile"}, kBound, members) && members[0].fits);
  ASSERT_TRUE(Read7zRootMembers(links, {"file1"}, kBound, members));
  EXPECT_TRUE(members[0].fits);
}

}  // namespace
}  // namespace descpull::testing
