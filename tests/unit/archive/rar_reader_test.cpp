// The RAR reader held to what unar extracts: on archives of stored members laid out here in both
// header layouts (RAR 1.5 to 4 and RAR 5), which lsar must list as they were meant, and on real
// archives of every version from public test suites, where the corpus has them. Each member it
// takes is unar's byte for byte, and what it must not take (encrypted, a link, a folder member, a
// failed CRC) it never takes.
#include "archive/formats/rar_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/checks/crc32.h"
#include "support/archives.h"
#include "support/crafted_streams.h"
#include "support/format_fixtures.h"
#include "support/rar_writer.h"

namespace descpull::testing {
namespace {
namespace fs = std::filesystem;

RootMember ReadOne(const std::string& archive, const std::string& name,
                   uint64_t bound = kMemberBound) {
  std::vector<RootMember> members;
  EXPECT_TRUE(ReadRarRootMembers(archive, {name}, WithLargestMember(bound), members));
  return members.empty() ? RootMember{} : members[0];
}

// The archive's bytes in a file of its own for the tools to judge, removed with it.
class ScratchArchive {
 public:
  explicit ScratchArchive(const std::string& bytes)
      : path_(fs::temp_directory_path() / ("descpull-rar-" + std::to_string(getpid()) + "-" +
                                           std::to_string(++made_) + ".rar")) {
    WriteBytes(path_, bytes);
  }
  ~ScratchArchive() { fs::remove(path_); }
  ScratchArchive(const ScratchArchive&) = delete;
  ScratchArchive& operator=(const ScratchArchive&) = delete;
  const fs::path& path() const { return path_; }

 private:
  static inline int made_ = 0;
  fs::path path_;
};

// One header layout, and the version RAR 1.5 to 4 keeps in each file header (RAR 2.9 stored
// members of an archive neither solid nor encrypted go through libarchive, the rest through
// libunarr; RAR 5 through libarchive).
struct Layout {
  const char* what;
  bool rar5;
  RarVersion version;
};

std::string LayOut(const Layout& layout, std::vector<RarMember> members,
                   const std::string& comment = "") {
  if (!layout.rar5) return LayOutRar4(members, layout.version, comment);
  for (RarMember& member : members)
    for (char& byte : member.name)
      if (byte == '\\') byte = '/';
  return LayOutRar5(members, comment);
}

class LaidOutRarTest : public ::testing::TestWithParam<Layout> {};

// Root members are read as unar extracts them; the one in a folder, the link and the encrypted
// one are not (nor is the folder's own entry in the way), and lsar lists each as what it was meant
// to be. With and without the encrypted member, since it takes a RAR 2.9 archive from libarchive to
// libunarr.
TEST_P(LaidOutRarTest, ReadsWhatUnarExtracts) {
  const std::string diz = "A laid-out description\r\nof two lines\r\n";
  std::vector<RarMember> plain = {{"FILE_ID.DIZ", diz},
                                  {"DESC.SDI", "Desc.Sdi text\r\n"},
                                  {.name = "DOCS", .folder = true},
                                  {"DOCS\\FILE_ID.DIZ", "in a folder\r\n"},
                                  {"LINK.DIZ", "", false, "FILE_ID.DIZ"}};
  std::vector<RarMember> locked = plain;
  locked.push_back({"LOCKED.DIZ", "stored as it is\r\n", true});
  for (const std::vector<RarMember>* members : {&plain, &locked}) {
    std::string archive = LayOut(GetParam(), *members, "An archive comment\r\n");
    std::vector<RootMember> read;
    ASSERT_TRUE(ReadRarRootMembers(archive, {"file_id.diz", "desc.sdi", "link.diz", "locked.diz"},
                                   kReadLimits, read));
    EXPECT_TRUE(read[0].fits);
    EXPECT_EQ(read[0].matches, 1);  // not DOCS\FILE_ID.DIZ
    EXPECT_EQ(read[0].bytes, diz);
    EXPECT_TRUE(read[1].fits);
    EXPECT_EQ(read[2].matches, 1);
    EXPECT_FALSE(read[2].fits);
    EXPECT_EQ(read[3].matches, members == &locked ? 1 : 0);
    EXPECT_FALSE(read[3].fits);
    EXPECT_EQ(read[3].result == MemberResult::kEncrypted, members == &locked);
    if (!HaveProgram("unar")) continue;
    ScratchArchive file(archive);
    std::map<std::string, std::string> listed = {{"FILE_ID.DIZ", ""},
                                                 {"DESC.SDI", ""},
                                                 {"DOCS/", "D"},
                                                 {"DOCS/FILE_ID.DIZ", ""},
                                                 {"LINK.DIZ", "L"}};
    if (members == &locked) listed["LOCKED.DIZ"] = "E";
    EXPECT_EQ(LsarFlags(file.path()), listed);
    EXPECT_EQ(UnarMember(file.path(), "FILE_ID.DIZ"), read[0].bytes);
    EXPECT_EQ(UnarMember(file.path(), "DESC.SDI"), read[1].bytes);
  }
  if (!HaveProgram("unar")) GTEST_SKIP() << "unar is missing: lsar and unar judged nothing";
}

// A stored member's bytes spoiled fail its CRC; cut archives never give it.
TEST_P(LaidOutRarTest, SpoiledOrCutMemberIsNotTaken) {
  std::string diz = "A description to spoil\r\n";
  std::string archive = LayOut(GetParam(), {{"FILE_ID.DIZ", diz}, {"OTHER.TXT", "x"}});
  ASSERT_TRUE(ReadOne(archive, "FILE_ID.DIZ").fits);
  std::string spoiled = archive;
  spoiled[spoiled.find(diz) + 3] ^= 0x20;
  EXPECT_FALSE(ReadOne(spoiled, "FILE_ID.DIZ").fits);
  for (size_t cut : {archive.find(diz) + diz.size() - 1, archive.find(diz) - 1}) {
    std::vector<RootMember> members;
    bool read = ReadRarRootMembers(archive.substr(0, cut), {"FILE_ID.DIZ"}, kReadLimits, members);
    EXPECT_FALSE(read && members[0].fits) << cut;
  }
}

// Past the bound only a description file is taken, as far as its lines need.
TEST_P(LaidOutRarTest, MemberOverTheBoundIsTakenOnlyAsADescription) {
  const std::string over(kMemberBound + 1, 'd');
  std::string archive =
      LayOut(GetParam(), {{"README.TXT", over}, {"DESC.SDI", "the first line\r\n" + over}});
  RootMember bounded = ReadOne(archive, "README.TXT");
  EXPECT_EQ(bounded.matches, 1);
  EXPECT_FALSE(bounded.fits);
  EXPECT_TRUE(ReadOne(archive, "README.TXT", kMemberBound + 1).fits);
  RootMember description = ReadOne(archive, "DESC.SDI");
  EXPECT_TRUE(description.fits);
  EXPECT_TRUE(description.readInPart);
  EXPECT_EQ(description.bytes, "the first line\r");
}

TEST_P(LaidOutRarTest, TwoMembersForOneNameAreNeitherTaken) {
  std::string archive =
      LayOut(GetParam(), {{"FILE_ID.DIZ", "one\r\n"}, {"File_Id.Diz", "two\r\n"}});
  RootMember member = ReadOne(archive, "FILE_ID.DIZ");
  EXPECT_EQ(member.matches, 2);  // which the caller never takes
}

// Every header counts, however many: a name matched three times among thousands of other
// headers is still taken by none, and the one name matched once is taken.
TEST_P(LaidOutRarTest, ManyHeadersAndANameMatchedThriceAreCountedWhole) {
  std::vector<RarMember> members;
  for (int i = 0; i < 3000; ++i) {
    members.push_back({"E" + std::to_string(i)});
    if (i % 1000 == 999) members.push_back({"FILE_ID.DIZ", "one of three\r\n"});
  }
  members.push_back({"DESC.SDI", "the one\r\n"});
  std::string archive = LayOut(GetParam(), members);
  std::vector<RootMember> read;
  ASSERT_TRUE(ReadRarRootMembers(archive, {"FILE_ID.DIZ", "DESC.SDI"}, kReadLimits, read));
  EXPECT_EQ(read[0].matches, 3);  // which the caller never takes
  EXPECT_EQ(read[1].matches, 1);
  EXPECT_TRUE(read[1].fits);
  EXPECT_EQ(read[1].bytes, "the one\r\n");
}

// RAR 5's headers are kept for the library's reading, which walks them all: an archive of more
// than the limits list is not read, and every name says why. The RAR 1.5 to 4 walk keeps nothing
// of a header under no wanted name, so it reads as many as there are.
TEST(RarReaderTest, Rar5ArchiveOfMoreEntriesThanListedIsNotRead) {
  const std::vector<RarMember> members{{"A.TXT", "a"}, {"B.TXT", "b"}, {"FILE_ID.DIZ", "game\r\n"}};
  struct Case {
    std::string archive;
    size_t most;
    bool read;
  };
  const Case cases[] = {
      {LayOutRar5(members), 2, false},
      {LayOutRar5(members), 3, true},
      {LayOutRar4(members, RarVersion::k29), 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.most) +
                 (c.archive.substr(0, 7) == "Rar!\x1a\x07\x01" ? " RAR 5" : ""));
    ReadLimits limits = kReadLimits;
    limits.listedEntries = c.most;
    std::vector<RootMember> read;
    EXPECT_EQ(ReadRarRootMembers(c.archive, {"FILE_ID.DIZ", "DESC.SDI"}, limits, read), c.read);
    EXPECT_EQ(ResultOf(read[0]), c.read ? MemberResult::kTaken : MemberResult::kListingTooLong);
    EXPECT_EQ(ResultOf(read[1]), c.read ? MemberResult::kNotFound : MemberResult::kListingTooLong);
  }
}

TEST_P(LaidOutRarTest, SignatureIsRars) {
  EXPECT_TRUE(IsRarHead(LayOut(GetParam(), {{"FILE_ID.DIZ", "x"}}).substr(0, 16)));
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, LaidOutRarTest,
                         ::testing::Values(Layout{"Rar15", false, RarVersion::k15},
                                           Layout{"Rar20", false, RarVersion::k20},
                                           Layout{"Rar29", false, RarVersion::k29},
                                           Layout{"Rar5", true, RarVersion::k29}),
                         [](const auto& info) { return std::string(info.param.what); });

// Entries that no DOS extractor gives as a root file are not taken on any route: a folder marked
// by the dictionary bits alone, a member split across volumes, one whose UTF-16 name has a folder
// in it, a Unix device. A UTF-16 name that says the same is still taken.
TEST(RarReaderTest, EntriesNoDosExtractorGivesAreNotTaken) {
  const std::string diz = "not a root file\r\n";
  struct Case {
    const char* what;
    std::string archive;
    int matches;
    bool fits;
    MemberResult result;
  };
  auto crafted = [&](uint16_t headerFlags, std::string unicodeName, uint32_t unixMode) {
    RarMember member{"FILE_ID.DIZ", diz};
    member.headerFlags = headerFlags;
    member.unicodeName = unicodeName;
    member.unixMode = unixMode;
    return std::vector<RarMember>{{"OTHER.TXT", "other\r\n"}, member};
  };
  auto rar4 = [&](RarVersion version, uint16_t flags, std::string unicodeName = "",
                  uint32_t unixMode = 0) {
    return LayOutRar4(crafted(flags, unicodeName, unixMode), version);
  };
  auto rar5 = [&](uint16_t flags) { return LayOutRar5(crafted(flags, "", 0)); };
  const std::string inFolder = "DOCS\\FILE_ID.DIZ";
  const Case cases[] = {
      {"2.9 dictionary bits of a folder", rar4(RarVersion::k29, 0x00E0), 1, false,
       MemberResult::kFolder},
      {"2.9 split from the volume before", rar4(RarVersion::k29, 0x0001), 1, false,
       MemberResult::kSplitPart},
      {"2.9 split into the next volume", rar4(RarVersion::k29, 0x0002), 1, false,
       MemberResult::kSplitPart},
      {"5 split from the volume before", rar5(0x0008), 0, false,
       MemberResult::kNotFound},  // the library skips it
      {"5 split into the next volume", rar5(0x0010), 1, false, MemberResult::kSplitPart},
      {"1.5 UTF-16 name in a folder", rar4(RarVersion::k15, 0, inFolder), 0, false,
       MemberResult::kNotFound},
      {"2.0 UTF-16 name in a folder", rar4(RarVersion::k20, 0, inFolder), 0, false,
       MemberResult::kNotFound},
      {"2.0 UTF-16 name the same", rar4(RarVersion::k20, 0, "FILE_ID.DIZ"), 1, true,
       MemberResult::kTaken},
      {"2.0 Unix character device", rar4(RarVersion::k20, 0, "", 0x21A4), 1, false,
       MemberResult::kDevice},
      {"2.0 Unix regular file", rar4(RarVersion::k20, 0, "", 0x81A4), 1, true,
       MemberResult::kTaken},
  };
  for (const Case& c : cases) {
    std::vector<RootMember> members;
    ASSERT_TRUE(ReadRarRootMembers(c.archive, {"FILE_ID.DIZ"}, kReadLimits, members)) << c.what;
    EXPECT_EQ(members[0].matches, c.matches) << c.what;
    EXPECT_EQ(members[0].fits, c.fits) << c.what;
    EXPECT_EQ(members[0].bytes, c.fits ? diz : "") << c.what;
    EXPECT_EQ(ResultOf(members[0]), c.result) << c.what;
  }
}

TEST(RarReaderTest, SignatureOfNoOtherFormat) {
  EXPECT_FALSE(IsRarHead("Rar!\x1A\x07"));
  EXPECT_FALSE(IsRarHead("PK\x03\x04"));
}

// The real archives of public test suites, where the corpus has them.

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
  if (std::string missing = MissingCorpusArchives({c.file}); !missing.empty())
    GTEST_SKIP() << missing;
  std::string archive =
      RarWithMemberRenamed(ReadBytes(CorpusArchive(c.file)), c.member, "FILE_ID.DIZ");
  RootMember member = ReadOne(archive, "file_id.diz");
  EXPECT_EQ(member.matches, 1);
  EXPECT_EQ(member.fits, c.taken) << c.what;
  if (!HaveProgram("unar")) GTEST_SKIP() << "unar is missing";
  ScratchArchive file(archive);
  std::optional<std::string> judged = UnarMember(file.path(), "FILE_ID.DIZ");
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
        RenamedCase{"Rar15.rar", "TECT.TXT", true, "RAR 1.5, text"},
        RenamedCase{"Rar15.rar", "EXE\\TEST.EXE", true, "RAR 1.5, program"},
        RenamedCase{"Rar15.rar", "JPG\\TEST.JPG", true, "RAR 1.5, picture"},
        RenamedCase{"Rar.encrypted_filesOnly.rar", "exe\\test.exe", false, "encrypted"}),
    [](const auto& info) {
      std::string name = std::string(info.param.file) + "_" + info.param.member;
      for (char& byte : name)
        if (!std::isalnum(static_cast<unsigned char>(byte))) byte = '_';
      return name;
    });

// Every RAR 1.5 member of the published archives, each renamed to a root description, read as
// unar extracts it: packed by RAR 1.5 and by WinRAR 1.54, normal and best, text, a program, a
// picture, sound, a member of a few bytes, and the second member of a solid archive.
TEST(RarReaderTest, ReadsEveryRar15MemberAsUnar) {
  if (!HaveProgram("unar")) GTEST_SKIP() << "unar is missing";
  std::vector<std::string> missing;
  int compared = 0;
  for (const char* file :
       {"Rar15.rar", "rar15-comment.rar", "rar15-comment-lock.rar", "readme_154_normal.rar",
        "readme_154_password.rar", "readme_154_store_solid.rar", "doc_154_best.rar",
        "audio_dos_names_unpack15.rar", "audio_win_names_unpack15.rar",
        "rars-generated-solid.rar"}) {
    fs::path found = CorpusArchive(file);
    if (found.empty()) {
      missing.push_back(file);
      continue;
    }
    std::string archive = ReadBytes(found);
    std::vector<RarEntry> entries;
    ASSERT_TRUE(ReadRarEntries(archive, entries)) << file;
    for (const RarEntry& entry : entries) {
      bool folder = (entry.flags & 0xE0) == 0xE0 || (entry.attributes & 0x10) != 0;
      if (entry.version != 15 || folder) continue;
      std::string where = std::string(file) + " " + std::string(entry.path);
      std::string renamed = RarWithMemberRenamed(archive, std::string(entry.path), "FILE_ID.DIZ");
      RootMember member = ReadOne(renamed, "FILE_ID.DIZ");
      if ((entry.flags & 0x0004) != 0) {
        EXPECT_FALSE(member.fits) << where << ": encrypted";
        continue;
      }
      fs::path copy =
          fs::temp_directory_path() / ("descpull-rar15-" + std::to_string(getpid()) + ".rar");
      WriteBytes(copy, renamed);
      std::optional<std::string> judged = UnarMember(copy, "FILE_ID.DIZ");
      fs::remove(copy);
      EXPECT_TRUE(member.fits) << where;
      EXPECT_EQ(Crc32(member.bytes), entry.crc) << where;
      // unar 1.10 fails some (it reads past the end of a member's data); where it extracts one
      // whole, the two agree byte for byte.
      if (judged && judged->size() == entry.size && Crc32(*judged) == entry.crc) {
        EXPECT_TRUE(member.bytes == *judged) << where;  // tens of kilobytes: not printed
        ++compared;
      }
    }
  }
  if (!missing.empty())
    GTEST_SKIP() << compared << " members compared with unar; " << MissingCorpusArchives(missing);
  EXPECT_GT(compared, 0);
}

// A solid RAR 1.5 archive made here: the description, second, copies from the bytes of the
// first member, which is decoded first; a damaged first member leaves it unread, and the same
// members in an archive that is not solid do not check.
TEST(RarReaderTest, SolidRar15GoesOnFromTheMembersBefore) {
  const std::string data(100, '\0');
  const std::string text(3, '\0');
  const Rar15Member first{"DATA.BIN", Rar15OfZeros(data.size()), 100, Crc32(data)};
  // The flag byte ranked second after the first member (a short match), three bytes from one
  // back.
  const Rar15Member second{"FILE_ID.DIZ", {'\x0d', '\x00'}, 3, Crc32(text)};
  const std::string archive = Rar15ArchiveOf({first, second}, true);
  EXPECT_TRUE(ReadOne(archive, "DATA.BIN").fits);
  RootMember member = ReadOne(archive, "FILE_ID.DIZ");
  ASSERT_TRUE(member.fits);
  EXPECT_EQ(member.bytes, text);

  Rar15Member damaged = first;
  damaged.packed = std::string(8, '\0');  // a match before any byte
  EXPECT_FALSE(ReadOne(Rar15ArchiveOf({damaged, second}, true), "FILE_ID.DIZ").fits);
  EXPECT_FALSE(ReadOne(Rar15ArchiveOf({first, second}, false), "FILE_ID.DIZ").fits);

  if (!HaveProgram("unar")) GTEST_SKIP() << "unar is missing";
  fs::path copy =
      fs::temp_directory_path() / ("descpull-solid-" + std::to_string(getpid()) + ".rar");
  WriteBytes(copy, archive);
  EXPECT_EQ(UnarMember(copy, "DATA.BIN"), data);
  EXPECT_EQ(UnarMember(copy, "FILE_ID.DIZ"), text);
  fs::remove(copy);
}

TEST(RarCorpusTest, ReadsRar5SolidOrNotAndFilteredAsUnar) {
  const char* arm = "test_read_format_rar5_arm.rar";
  if (std::string missing = MissingCorpusArchives({"Rar5.rar", "Rar5.solid.rar", arm});
      !missing.empty())
    GTEST_SKIP() << missing;
  struct Case {
    const char* file;
    const char* name;
    size_t size;
  };
  for (const Case& c :
       {Case{"Rar5.rar", "тест.txt", 15498}, Case{"Rar5.solid.rar", "тест.txt", 15498},
        Case{arm, "elf-Linux-ARMv7-ls", 0}}) {
    RootMember member = ReadOne(ReadBytes(CorpusArchive(c.file)), c.name);
    ASSERT_TRUE(member.fits) << c.file;
    if (c.size != 0) {
      EXPECT_EQ(member.bytes.size(), c.size) << c.file;
    }
    if (HaveProgram("unar")) {
      EXPECT_EQ(member.bytes, UnarMember(CorpusArchive(c.file), c.name).value_or("")) << c.file;
    }
  }
}

// The audio filter's member holds 5 MB: read within a bound that takes it, never within 1 MiB.
TEST(RarCorpusTest, PackedMemberOverTheBoundIsNeverTaken) {
  if (std::string missing = MissingCorpusArchives({"Rar.Audio_program.rar"}); !missing.empty())
    GTEST_SKIP() << missing;
  std::string archive = ReadBytes(CorpusArchive("Rar.Audio_program.rar"));
  RootMember bounded = ReadOne(archive, "test.dat");
  EXPECT_EQ(bounded.matches, 1);
  EXPECT_FALSE(bounded.fits);
  RootMember whole = ReadOne(archive, "test.dat", 8 << 20);
  ASSERT_TRUE(whole.fits);
  EXPECT_EQ(whole.bytes.size(), 5176144u);
}

TEST(RarCorpusTest, LinksEncryptedAndFolderMembersAreNotTaken) {
  struct Case {
    const char* file;
    const char* name;
    int matches;
    bool fits;
  };
  const Case cases[] = {{"rar3-symlink-unix.rar", "data_link", 1, false},
                        {"rar3-symlink-unix.rar", "data.txt", 1, true},
                        {"rar5-symlink-unix.rar", "data_link", 0, false},
                        {"Rar5.encrypted_filesOnly.rar", "тест.txt", 0, false},
                        {"Rar4.rar", "test.exe", 0, false},
                        {"Rar15.rar", "test.exe", 0, false}};
  if (std::string missing =
          MissingCorpusArchives({"rar3-symlink-unix.rar", "rar5-symlink-unix.rar",
                                 "Rar5.encrypted_filesOnly.rar", "Rar4.rar", "Rar15.rar"});
      !missing.empty())
    GTEST_SKIP() << missing;
  for (const Case& c : cases) {
    std::vector<RootMember> members;
    bool read =
        ReadRarRootMembers(ReadBytes(CorpusArchive(c.file)), {c.name}, kReadLimits, members);
    // A library that will not read the archive at all takes nothing either.
    bool fits = read && members[0].fits;
    EXPECT_EQ(fits, c.fits) << c.file << " " << c.name;
    if (read && c.matches == 1) {
      EXPECT_EQ(members[0].matches, 1) << c.file << " " << c.name;
    }
  }
  // The log names an encrypted member as such: RAR 5's is known by its encryption record alone.
  EXPECT_EQ(ReadOne(ReadBytes(CorpusArchive("Rar5.encrypted_filesOnly.rar")), "тест.txt").result,
            MemberResult::kEncrypted);
}

// Rar4.rar is read through libarchive, the others through libunarr: each checks the CRC.
TEST(RarCorpusTest, SpoiledOrCutPackedMemberIsNotTaken) {
  if (std::string missing = MissingCorpusArchives({"Rar4.rar"}); !missing.empty())
    GTEST_SKIP() << missing;
  std::string packed =
      RarWithMemberRenamed(ReadBytes(CorpusArchive("Rar4.rar")), "jpg\\test.jpg", "FILE_ID.DIZ");
  ASSERT_TRUE(ReadOne(packed, "FILE_ID.DIZ").fits);
  std::string spoiled = packed;
  spoiled[spoiled.find("FILE_ID.DIZ") + 3000] ^= 0x20;  // in its 39 KB of data
  EXPECT_FALSE(ReadOne(spoiled, "FILE_ID.DIZ").fits);
  for (size_t cut : {packed.size() / 2, packed.size() - 40}) {
    std::vector<RootMember> members;
    bool read = ReadRarRootMembers(packed.substr(0, cut), {"FILE_ID.DIZ"}, kReadLimits, members);
    EXPECT_FALSE(read && members[0].fits) << cut;
  }
}

}  // namespace
}  // namespace descpull::testing
