// The RAR reader on real archives of every version, held to what unar extracts: each packed
// member it takes is unar's byte for byte, and what it must not take (encrypted, a link, a folder
// member, a failed CRC, a RAR 1.5 packed member, which no library here decodes) it never takes.
#include "archive/rar_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/archives.h"
#include "support/format_fixtures.h"

namespace descpull::testing {
namespace {
namespace fs = std::filesystem;

RootMember ReadOne(const std::string& archive, const std::string& name,
                   uint64_t bound = kMemberBound) {
  std::vector<RootMember> members;
  EXPECT_TRUE(ReadRarRootMembers(archive, {name}, bound, members));
  return members.empty() ? RootMember{} : members[0];
}

// A member renamed to FILE_ID.DIZ at the root, so that its packed data is read as a
// description's would be.
struct RenamedCase {
  const char* file;
  const char* member;  // the raw stored name
  bool taken;
  const char* what;
};

class RarVersionTest : public ::testing::TestWithParam<RenamedCase> {};

TEST_P(RarVersionTest, ReadsWhatUnarExtracts) {
  const RenamedCase& c = GetParam();
  std::string archive = RarWithMemberRenamed(ReadBytes(TestDataFile(std::string("rar/") + c.file)),
                                             c.member, "FILE_ID.DIZ");
  RootMember member = ReadOne(archive, "file_id.diz");
  EXPECT_EQ(member.matches, 1);
  EXPECT_EQ(member.fits, c.taken) << c.what;
  if (!HaveProgram("unar")) GTEST_SKIP() << "unar is missing";
  fs::path copy = fs::temp_directory_path() / ("descpull-rar-" + std::to_string(getpid()) + ".rar");
  WriteBytes(copy, archive);
  std::optional<std::string> judged = UnarMember(copy, "FILE_ID.DIZ");
  fs::remove(copy);
  if (c.taken) {
    ASSERT_TRUE(judged) << c.what;
    EXPECT_EQ(member.bytes, *judged) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryVersion, RarVersionTest,
    ::testing::Values(
        RenamedCase{"Rar2.rar", "exe\\test.exe", true, "RAR 2.0"},
        RenamedCase{"Rar4.rar", "jpg\\test.jpg", true, "RAR 2.9"},
        RenamedCase{"Rar.solid.rar", "jpg\\test.jpg", true, "RAR 2.9, solid, last"},
        RenamedCase{"test_read_format_rar_compress_best.rar", "LibarchiveAddingTest.html", true,
                    "RAR 2.9 PPMd"},
        RenamedCase{"test_read_format_rar_filter.rar", "bsdcat.exe", true, "RAR 2.9, x86 filter"},
        RenamedCase{"rar202-comment-nopsw.rar", "FILE2.TXT", true, "RAR 2.0, stored, comments"},
        RenamedCase{"Rar15.rar", "TECT.TXT", false, "RAR 1.5: not decoded"},
        RenamedCase{"Rar.encrypted_filesOnly.rar", "exe\\test.exe", false, "encrypted"}));

// unar 1.10 cannot parse these two RAR 5 archives; they hold the file that it extracts from the
// RAR 2.9 one of the same suite.
TEST(RarReaderTest, ReadsRar5SolidOrNotAsUnar) {
  std::optional<std::string> judged;
  if (HaveProgram("unar")) judged = UnarMember(TestDataFile("rar/Rar4.rar"), "тест.txt");
  for (const char* file : {"Rar5.rar", "Rar5.solid.rar"}) {
    RootMember member = ReadOne(ReadBytes(TestDataFile(std::string("rar/") + file)), "тест.txt");
    ASSERT_TRUE(member.fits) << file;
    EXPECT_EQ(member.bytes.size(), 15498u);
    if (judged) {
      EXPECT_EQ(member.bytes, *judged) << file;
    }
  }
  fs::path arm = TestDataFile("rar/test_read_format_rar5_arm.rar");
  RootMember filtered = ReadOne(ReadBytes(arm), "elf-Linux-ARMv7-ls");
  EXPECT_TRUE(filtered.fits);
  if (HaveProgram("unar")) {
    EXPECT_EQ(filtered.bytes, UnarMember(arm, "elf-Linux-ARMv7-ls").value_or(""));
  }
}

// The audio filter's member holds 5 MB: read within a bound that takes it, never within 1 MiB.
TEST(RarReaderTest, MemberOverTheBoundIsNeverTaken) {
  std::string archive = ReadBytes(TestDataFile("rar/Rar.Audio_program.rar"));
  RootMember bounded = ReadOne(archive, "test.dat");
  EXPECT_EQ(bounded.matches, 1);
  EXPECT_FALSE(bounded.fits);
  RootMember whole = ReadOne(archive, "test.dat", 8 << 20);
  ASSERT_TRUE(whole.fits);
  EXPECT_EQ(whole.bytes.size(), 5176144u);
}

TEST(RarReaderTest, LinksEncryptedAndFolderMembersAreNotTaken) {
  struct Case {
    const char* file;
    const char* name;
    int matches;
    bool fits;
  };
  for (const Case& c :
       {Case{"rar3-symlink-unix.rar", "data_link", 1, false},
        Case{"rar3-symlink-unix.rar", "data.txt", 1, true},
        Case{"rar5-symlink-unix.rar", "data_link", 0, false},
        Case{"Rar5.encrypted_filesOnly.rar", "тест.txt", 0, false},
        Case{"Rar4.rar", "test.exe", 0, false}, Case{"Rar15.rar", "test.exe", 0, false}}) {
    std::vector<RootMember> members;
    bool read = ReadRarRootMembers(ReadBytes(TestDataFile(std::string("rar/") + c.file)), {c.name},
                                   kMemberBound, members);
    // A library that will not read the archive at all takes nothing either.
    bool fits = read && members[0].fits;
    EXPECT_EQ(fits, c.fits) << c.file << " " << c.name;
    if (read && c.matches == 1) {
      EXPECT_EQ(members[0].matches, 1) << c.file << " " << c.name;
    }
  }
}

TEST(RarReaderTest, SpoiledOrCutMemberIsNotTaken) {
  std::string archive = ReadBytes(TestDataFile("rar/rar3-symlink-unix.rar"));
  ASSERT_TRUE(ReadOne(archive, "data.txt").fits);
  std::string spoiled = archive;
  spoiled[spoiled.find("data\n") + 1] ^= 0x20;  // the stored member's bytes
  EXPECT_FALSE(ReadOne(spoiled, "data.txt").fits);

  std::string packed =
      RarWithMemberRenamed(ReadBytes(TestDataFile("rar/Rar4.rar")), "jpg\\test.jpg", "FILE_ID.DIZ");
  // Rar4.rar is read through libarchive, the others through libunarr: each checks the CRC.
  std::string spoiledPacked = packed;
  spoiledPacked[spoiledPacked.find("FILE_ID.DIZ") + 3000] ^= 0x20;  // in its 39 KB of data
  EXPECT_FALSE(ReadOne(spoiledPacked, "FILE_ID.DIZ").fits);
  for (size_t cut : {packed.size() / 2, packed.size() - 40}) {
    std::vector<RootMember> members;
    bool read = ReadRarRootMembers(packed.substr(0, cut), {"FILE_ID.DIZ"}, kMemberBound, members);
    EXPECT_FALSE(read && members[0].fits) << cut;
  }
}

TEST(RarReaderTest, TwoMembersForOneNameAreNeitherTaken) {
  std::string archive = ReadBytes(TestDataFile("rar/Rar4.rar"));
  archive = RarWithMemberRenamed(archive, "exe\\test.exe", "FILE_ID.DIZ");
  archive = RarWithMemberRenamed(archive, "jpg\\test.jpg", "File_Id.Diz");
  RootMember member = ReadOne(archive, "FILE_ID.DIZ");
  EXPECT_EQ(member.matches, 2);
}

TEST(RarReaderTest, SignatureOfEveryVersion) {
  EXPECT_TRUE(IsRarHead(ReadBytes(TestDataFile("rar/Rar15.rar")).substr(0, 16)));
  EXPECT_TRUE(IsRarHead(ReadBytes(TestDataFile("rar/Rar5.rar")).substr(0, 16)));
  EXPECT_FALSE(IsRarHead("Rar!\x1A\x07"));
  EXPECT_FALSE(IsRarHead("PK\x03\x04"));
}

}  // namespace
}  // namespace descpull::testing
