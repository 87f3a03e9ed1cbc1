// The 7Z reader on archives that 7z makes with each method, solid and not, with a password and
// with a link, held to what 7z's own extraction gives back (the bytes put in), and on published
// ones of a public test suite where the corpus has them.
#include "archive/formats/sevenz_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "archive/checks/crc32.h"
#include "archive/checks/read_limits.h"
#include "archive/checks/stored_fields.h"
#include "archive/codecs/ppmd7.h"
#include "archive/formats/sevenz_header.h"
#include "support/archives.h"
#include "support/crafted_streams.h"
#include "support/format_fixtures.h"
#include "support/program_runs.h"

namespace descpull::testing {
namespace {
namespace fs = std::filesystem;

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
      Make7z(archive, {{"DATA.BIN", Noise(300000, 11)}, {"FILE_ID.DIZ", diz}},
             {std::string("-m0=") + method, solid});
      std::vector<RootMember> members;
      ASSERT_TRUE(
          Read7zRootMembers(ReadBytes(archive), {"File_ID.Diz", "Desc.Sdi"}, kReadLimits, members))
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

// Archives of many shapes (several solid blocks, empty members, a plain header, members after
// the wanted one), each member read as the wanted one and held to what 7z itself extracts.
TEST_F(SevenZipTest, EveryMemberOfManyShapesReadsAs7zExtractsIt) {
  struct Shape {
    std::vector<std::string> switches;
  };
  std::vector<Shape> shapes{
      {{"-m0=LZMA", "-ms=on", "-mhc=off"}},  {{"-m0=LZMA2", "-ms=2f"}},
      {{"-m0=LZMA2", "-ms=off", "-mhc=on"}}, {{"-m0=Copy", "-ms=on"}},
      {{"-m0=Deflate", "-ms=on"}},           {{"-m0=LZMA", "-ms=3f", "-mx=1"}}};
  std::mt19937 random(5);
  for (size_t s = 0; s < shapes.size(); ++s) {
    std::vector<std::pair<std::string, std::string>> members;
    for (int i = 0; i < 7; ++i) {
      std::string bytes;
      size_t size = i == 3 ? 0 : random() % 40000;  // one empty member
      for (size_t b = 0; b < size; ++b) bytes += static_cast<char>(i % 2 ? random() : 'a' + b % 7);
      members.push_back({"M" + std::to_string(i) + (i % 3 ? ".TXT" : ".DAT"), bytes});
    }
    fs::path archive = dir_ / ("shape" + std::to_string(s) + ".7z");
    Make7z(archive, members, shapes[s].switches);
    std::string bytes = ReadBytes(archive);
    for (const auto& [name, content] : members) {
      std::vector<RootMember> read;
      ASSERT_TRUE(Read7zRootMembers(bytes, {name}, kReadLimits, read)) << s << " " << name;
      EXPECT_EQ(read[0].matches, 1) << s << " " << name;
      ASSERT_TRUE(read[0].fits) << s << " " << name;
      EXPECT_EQ(read[0].bytes, content) << s << " " << name;
    }
    fs::path out = dir_ / ("out" + std::to_string(s));
    fs::create_directories(out);
    ASSERT_EQ(RunProgram({"7z", "x", "-bd", "-y", "-o" + out.string(), archive.string()}, dir_)
                  .exitStatus,
              0);
    for (const auto& [name, content] : members) EXPECT_EQ(ReadBytes(out / name), content);
  }
}

// PPMd's model fills its memory and starts afresh, in small memories and at both ends of the
// orders, behind and between members of text and noise in one solid block: each member read as
// the wanted one is what was packed (its CRC checked).
TEST_F(SevenZipTest, PpmdModelsThatFillTheirMemoryReadAs7zPackedThem) {
  std::mt19937 random(7);
  std::vector<std::pair<std::string, std::string>> members;
  for (int i = 0; i < 5; ++i) {
    std::string bytes;
    while (bytes.size() < 150000) {
      bytes += "Line " + std::to_string(random() % 5000) + " of file " + std::to_string(i);
      bytes += i % 2 ? Noise(random() % 64, static_cast<unsigned>(random())) : "\r\n";
    }
    members.push_back({"M" + std::to_string(i) + ".TXT", bytes});
  }
  members.push_back({"FILE_ID.DIZ", "The description, last\r\n"});
  for (const char* method :
       {"PPMd:mem=128k:o=2", "PPMd:mem=128k:o=32", "PPMd:mem=1m:o=16", "PPMd:mem=512k:o=6"}) {
    fs::path archive = dir_ / (std::string(method) + ".7z");
    Make7z(archive, members, {std::string("-m0=") + method, "-ms=on"});
    std::string bytes = ReadBytes(archive);
    for (const auto& [name, content] : members) {
      std::vector<RootMember> read;
      ASSERT_TRUE(Read7zRootMembers(bytes, {name}, kReadLimits, read)) << method << " " << name;
      ASSERT_TRUE(read[0].fits) << method << " " << name;
      EXPECT_EQ(read[0].bytes, content) << method << " " << name;
    }
  }
}

// A PPMd stream spoilt anywhere before the description's end gives no description but the right
// one: the decoder ends, and the CRC catches what it decoded otherwise.
TEST_F(SevenZipTest, SpoiltPpmdStreamNeverGivesOtherBytes) {
  const std::string diz = "A PPMd description\r\n";
  fs::path archive = dir_ / "spoilt.7z";
  Make7z(archive, {{"FILE_ID.DIZ", diz}, {"NOTES.TXT", Noise(5000, 9)}},
         {"-m0=PPMd", "-ms=on", "-mhc=off"});
  std::string bytes = ReadBytes(archive);
  size_t packedEnd = 32 + static_cast<size_t>(Le64(bytes, 12));  // the header follows the data
  int refused = 0;
  for (size_t at = 32; at < packedEnd; at += 97) {
    for (uint8_t flip : {0x01, 0x80}) {
      std::string spoilt = bytes;
      spoilt[at] = static_cast<char>(spoilt[at] ^ flip);
      std::vector<RootMember> members;
      if (Read7zRootMembers(spoilt, {"FILE_ID.DIZ"}, kReadLimits, members) && members[0].fits) {
        EXPECT_EQ(members[0].bytes, diz) << at;
      } else {
        ++refused;
      }
    }
  }
  EXPECT_GT(refused, 0);  // the stream's start decodes the description
}

TEST_F(SevenZipTest, FolderMembersAndOversizeAreNotTaken) {
  fs::path archive = dir_ / "folders.7z";
  Make7z(archive, {{"BIG.TXT", std::string(kMemberBound + 1, 'x')}}, {"-m0=LZMA2"});
  std::vector<RootMember> members;
  ASSERT_TRUE(Read7zRootMembers(ReadBytes(archive), {"BIG.TXT"}, kReadLimits, members));
  EXPECT_EQ(members[0].matches, 1);
  EXPECT_FALSE(members[0].fits);

  fs::create_directories(dir_ / "src" / "DOCS");
  WriteBytes(dir_ / "src" / "DOCS" / "FILE_ID.DIZ", "in a folder\r\n");
  fs::path nested = dir_ / "nested.7z";
  ASSERT_EQ(
      RunProgram({"7z", "a", "-t7z", "-bd", nested.string(), "DOCS"}, dir_ / "src").exitStatus, 0);
  ASSERT_TRUE(Read7zRootMembers(ReadBytes(nested), {"FILE_ID.DIZ"}, kReadLimits, members));
  EXPECT_EQ(members[0].matches, 0);
}

// A solid block is decoded from its start: a description behind more than a few members' worth
// of bytes is not decoded, and says so; one before them still is. 7z orders the block by name.
TEST_F(SevenZipTest, MemberTooFarIntoASolidBlockIsNotDecoded) {
  const std::string behind(kReadLimits.solidPassOver + 1, '\0');
  for (const char* method : {"LZMA", "LZMA2", "PPMd", "Deflate", "BZip2"}) {
    fs::path archive = dir_ / (std::string(method) + ".7z");
    Make7z(archive,
           {{"DESC.SDI", "before\r\n"}, {"E.BIN", behind}, {"FILE_ID.DIZ", "too far in\r\n"}},
           {std::string("-m0=") + method, "-ms=on"});
    std::vector<RootMember> members;
    ASSERT_TRUE(
        Read7zRootMembers(ReadBytes(archive), {"DESC.SDI", "FILE_ID.DIZ"}, kReadLimits, members))
        << method;
    EXPECT_TRUE(members[0].fits) << method;
    EXPECT_EQ(members[0].bytes, "before\r\n") << method;
    EXPECT_FALSE(members[1].fits) << method;
    EXPECT_TRUE(members[1].bytes.empty()) << method;
    // The library reads BZip2, and stops where the limit is passed, without seeing the member.
    if (std::string_view(method) != "BZip2") {
      EXPECT_EQ(members[1].result, MemberResult::kTooFarIn) << method;
    }
  }
}

// A PPMd model takes no more memory than it is given, whatever it declares: a stream that fills
// no more reads as with the memory declared, and one that would fill it where the declared
// memory would not be full is not decoded rather than decoded otherwise.
TEST_F(SevenZipTest, PpmdModelGivenLessThanDeclaredIsNeverFilled) {
  constexpr uint64_t kDeclared = 1 << 20, kGiven = 256 << 10;
  const std::string text = "A short description that needs little of the model\r\n";
  const std::string noise = Noise(100000, 5);  // new contexts at nearly every byte, at order 32
  for (const std::string& content : {text, noise}) {
    fs::path archive = dir_ / "model.7z";
    fs::remove(archive);
    Make7z(archive, {{"FILE_ID.DIZ", content}}, {"-m0=PPMd:mem=1m:o=32", "-mhc=off"});
    std::string bytes = ReadBytes(archive);
    std::string_view packed = std::string_view(bytes).substr(32, Le64(bytes, 12));
    std::string properties{32, 0, 0, 0x10, 0};  // order 32, 1 MiB
    std::string whole, cut;
    EXPECT_EQ(DecodePpmd7(packed, properties, 0, content.size(), kDeclared, whole),
              PpmdDecoded::kWhole);
    EXPECT_EQ(whole, content);
    PpmdDecoded decoded = DecodePpmd7(packed, properties, 0, content.size(), kGiven, cut);
    EXPECT_EQ(decoded, content == text ? PpmdDecoded::kWhole : PpmdDecoded::kOverMemory);
    if (decoded == PpmdDecoded::kWhole) {
      EXPECT_EQ(cut, content);
    }
  }
}

TEST_F(SevenZipTest, SpoiledMemberFailsItsCrc) {
  fs::path archive = dir_ / "stored.7z";
  Make7z(archive, {{"FILE_ID.DIZ", "A stored description\r\n"}}, {"-m0=Copy"});
  std::string bytes = ReadBytes(archive);
  size_t at = bytes.find("stored description");
  ASSERT_NE(at, std::string::npos);
  bytes[at] ^= 0x20;
  std::vector<RootMember> members;
  bool read = Read7zRootMembers(bytes, {"FILE_ID.DIZ"}, kReadLimits, members);
  EXPECT_FALSE(read && members[0].fits);
}

// 7z encrypts the members' data with -p and keeps the header plain; -snl keeps a link as a link.
TEST_F(SevenZipTest, EncryptedAndLinkMembersAreNotTaken) {
  fs::path locked = dir_ / "locked.7z";
  Make7z(locked, {{"FILE_ID.DIZ", "locked away\r\n"}}, {"-psecret", "-mhe=off"});
  std::vector<RootMember> members;
  ASSERT_TRUE(Read7zRootMembers(ReadBytes(locked), {"FILE_ID.DIZ"}, kReadLimits, members));
  EXPECT_EQ(members[0].matches, 1);
  EXPECT_FALSE(members[0].fits);
  EXPECT_EQ(members[0].result, MemberResult::kEncrypted);

  fs::create_directories(dir_ / "links");
  WriteBytes(dir_ / "links" / "FILE_ID.DIZ", "linked to\r\n");
  fs::create_symlink("FILE_ID.DIZ", dir_ / "links" / "DESC.SDI");
  fs::path links = dir_ / "links.7z";
  ASSERT_EQ(
      RunProgram({"7z", "a", "-t7z", "-bd", "-snl", links.string(), "FILE_ID.DIZ", "DESC.SDI"},
                 dir_ / "links")
          .exitStatus,
      0);
  ASSERT_TRUE(
      Read7zRootMembers(ReadBytes(links), {"DESC.SDI", "FILE_ID.DIZ"}, kReadLimits, members));
  EXPECT_EQ(members[0].matches, 1);
  EXPECT_FALSE(members[0].fits);
  EXPECT_TRUE(members[1].fits);
  EXPECT_EQ(members[1].bytes, "linked to\r\n");
}

TEST(SevenZipCorpusTest, EncryptedAndLinkMembersAreNotTaken) {
  const char* encrypted = "test_read_format_7zip_encryption.7z";
  const char* links = "test_read_format_7zip_symbolic_name.7z";
  if (std::string missing = MissingCorpusArchives({encrypted, links}); !missing.empty())
    GTEST_SKIP() << missing;
  std::vector<RootMember> members;
  EXPECT_FALSE(
      Read7zRootMembers(ReadBytes(CorpusArchive(encrypted)), {"bar.txt"}, kReadLimits, members) &&
      members[0].fits);
  std::string linked = ReadBytes(CorpusArchive(links));
  EXPECT_FALSE(Read7zRootMembers(linked, {"symlinkfile"}, kReadLimits, members) && members[0].fits);
  ASSERT_TRUE(Read7zRootMembers(linked, {"file1"}, kReadLimits, members));
  EXPECT_TRUE(members[0].fits);
}

// Early 7-Zip builds kept a Unix mode without its file type beside the DOS attributes; 7z
// extracts such members as plain files, and so must they be taken.
TEST_F(SevenZipTest, MemberWithAModeButNoFileTypeIsAPlainFile) {
  fs::path archive = SharedCorpusFolder("era/7z") / "7ZIP465.7Z";
  if (!fs::exists(archive)) GTEST_SKIP() << archive.string() << " is missing";
  ASSERT_EQ(RunProgram({"7z", "e", "-y", archive.string()}, dir_).exitStatus, 0);
  std::vector<std::string> names{"TESTDAT1.TXT", "TESTDAT2.TXT", "TESTDAT3.TXT"};
  std::vector<RootMember> members;
  ASSERT_TRUE(Read7zRootMembers(ReadBytes(archive), names, kReadLimits, members));
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_TRUE(members[i].fits) << names[i] << ": " << ResultInWords(members[i].result);
    EXPECT_EQ(members[i].bytes, ReadBytes(dir_ / names[i])) << names[i];
  }
}

}  // namespace
}  // namespace descpull::testing

namespace descpull::testing {
namespace {

void PutLe32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}
void PutLe64(std::string& bytes, size_t at, uint64_t value) {
  PutLe32(bytes, at, static_cast<uint32_t>(value));
  PutLe32(bytes, at + 4, static_cast<uint32_t>(value >> 32));
}

// The start header's fields after its CRC, with the CRCs made right again.
void SetNextHeader(std::string& archive, uint64_t offset, uint64_t size) {
  PutLe64(archive, 12, offset);
  PutLe64(archive, 20, size);
  if (32 + offset + size <= archive.size())
    PutLe32(archive, 28, Crc32(std::string_view(archive).substr(32 + offset, size)));
  PutLe32(archive, 8, Crc32(std::string_view(archive).substr(12, 20)));
}

// The library would ask for as much memory as these headers declare: they are never handed to it.
TEST_F(SevenZipTest, HeaderDeclaringMoreThanTheArchiveHoldsIsNotRead) {
  fs::path archive = dir_ / "declared.7z";
  std::vector<std::pair<std::string, std::string>> members7z{{"FILE_ID.DIZ", "declared\r\n"}};
  for (int i = 0; i < 40; ++i) members7z.push_back({"PART" + std::to_string(i) + ".TXT", "part"});
  Make7z(archive, members7z, {"-m0=LZMA2", "-mhc=on"});
  std::string bytes = ReadBytes(archive);
  std::vector<RootMember> members;
  ASSERT_TRUE(Read7zRootMembers(bytes, {"FILE_ID.DIZ"}, kReadLimits, members));
  ASSERT_TRUE(members[0].fits);

  std::string huge = bytes;
  SetNextHeader(huge, Le64(bytes, 12), uint64_t{1} << 40);
  EXPECT_FALSE(Read7zRootMembers(huge, {"FILE_ID.DIZ"}, kReadLimits, members));

  // 7z packs its header: its one stream's unpacked size, the last number before the CRCs,
  // becomes 2^40 in 7-Zip's nine-byte form.
  size_t next = 32 + static_cast<size_t>(Le64(bytes, 12));
  std::string header = bytes.substr(next);
  ASSERT_EQ(header[0], '\x17');
  size_t sizes = header.find('\x0C');
  ASSERT_NE(sizes, std::string::npos);
  size_t numberSize = 1;
  for (uint8_t mask = 0x80; (static_cast<uint8_t>(header[sizes + 1]) & mask) != 0; mask >>= 1)
    ++numberSize;
  auto declaring = [&](uint64_t size) {
    std::string nine(9, '\xFF');
    for (int i = 0; i < 8; ++i) nine[1 + i] = static_cast<char>(size >> (8 * i) & 0xFF);
    std::string changed = header;
    changed.replace(sizes + 1, numberSize, nine);
    std::string archive = bytes.substr(0, next) + changed;
    SetNextHeader(archive, Le64(bytes, 12), changed.size());
    return archive;
  };
  // The number as written: the first byte's leading one bits count the bytes that follow.
  uint8_t first = static_cast<uint8_t>(header[sizes + 1]);
  uint64_t size = 0;
  for (size_t i = 1; i < numberSize; ++i)
    size |= static_cast<uint64_t>(static_cast<uint8_t>(header[sizes + 1 + i])) << (8 * (i - 1));
  if (numberSize < 9)
    size |= static_cast<uint64_t>(first & (0xFF >> numberSize)) << (8 * (numberSize - 1));
  std::string unpacked;
  EXPECT_TRUE(
      Read7zHeader(declaring(size), kReadLimits, unpacked).fits);  // the same size, written long
  // Past the listing's bound a header is not read, by us nor by the library, however large the
  // archive: what it declares is memory taken once by the reader and again by the library.
  const uint64_t bound = kReadLimits.headerListing;
  for (uint64_t declared : {bound + 1, uint64_t{64} << 20, uint64_t{1} << 40}) {
    std::string packed = declaring(declared);
    EXPECT_FALSE(Read7zRootMembers(packed, {"FILE_ID.DIZ"}, kReadLimits, members)) << declared;
    EXPECT_EQ(ResultOf(members[0]), MemberResult::kListingTooLong) << declared;
    EXPECT_FALSE(Read7zHeader(packed, kReadLimits, unpacked).fits) << declared;
  }
  EXPECT_TRUE(Read7zHeader(declaring(bound), kReadLimits, unpacked).fits);
  SevenZipHeader original = Read7zHeader(bytes, kReadLimits, unpacked);
  EXPECT_TRUE(original.fits);
  ASSERT_TRUE(original.plain);  // unpacked by LZMA, its names readable
  EXPECT_EQ(CountNamesEndingIn(*original.plain, "file_id.diz"), 1u);
}

// A header over the listing's bound, or one that lists more streams or folders than the limits,
// is not read, and every name says why; a header within them that holds nothing says nothing.
TEST(SevenZipHeaderTest, ListingOverTheLimitsIsRefusedForEveryName) {
  const uint64_t bound = kReadLimits.headerListing;
  // kHeader, kMainStreamsInfo, then kPackInfo (its position 0) or kUnpackInfo's kFolder, then a
  // count: 0xC1 0x01 0x00 is 65,537 in the header's number form, 0xC1 0x00 0x00 65,536.
  const std::string streams("\x01\x04\x06\x00", 4), folders("\x01\x04\x07\x0B", 4);
  const std::string over("\xC1\x01\x00", 3), atLimit("\xC1\x00\x00", 3);
  ASSERT_EQ(kReadLimits.listedEntries, 65536u);
  std::string spoilt = SevenZipArchiveOf(streams + over);
  spoilt.back() ^= 1;  // the next header's CRC fails
  struct Case {
    const char* name;
    std::string archive;
    bool refused;
  };
  const Case cases[] = {
      {"a header longer than the bound", SevenZipArchiveOf(std::string(bound + 1, '\x01')), true},
      {"a header as long as the bound", SevenZipArchiveOf(std::string(bound, '\x01')), false},
      {"more pack streams than listed", SevenZipArchiveOf(streams + over), true},
      {"as many pack streams as listed", SevenZipArchiveOf(streams + atLimit), false},
      {"more folders than listed", SevenZipArchiveOf(folders + over), true},
      {"as many folders as listed", SevenZipArchiveOf(folders + atLimit), false},
      {"a header whose CRC fails", spoilt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RootMember> members;
    bool read = Read7zRootMembers(c.archive, {"FILE_ID.DIZ", "DESC.SDI"}, kReadLimits, members);
    if (c.refused) {
      EXPECT_FALSE(read);
    }
    ASSERT_EQ(members.size(), 2u);
    for (const RootMember& member : members) {
      EXPECT_EQ(ResultOf(member),
                c.refused ? MemberResult::kListingTooLong : MemberResult::kNotFound);
      EXPECT_TRUE(member.bytes.empty());
    }
  }
}

// The library takes a PPMd model of the memory declared: behind a filter it is not given a model
// larger than the decoders' limit, and reads a smaller one as before. 7z shrinks a small member's
// model, so the memory is written into the plain header here (a larger memory decodes the same).
TEST_F(SevenZipTest, LibraryIsNotGivenAPpmdModelOverTheLimit) {
  const std::string diz = "behind a filter\r\n";
  fs::path archive = dir_ / "filtered.7z";
  Make7z(archive, {{"FILE_ID.DIZ", diz}}, {"-m0=BCJ", "-m1=PPMd:o=6", "-mhc=off"});
  const std::string bytes = ReadBytes(archive);
  const size_t next = 32 + static_cast<size_t>(Le64(bytes, 12));
  // The PPMd coder: its id, five property bytes, the order first.
  const size_t coder = bytes.find(std::string("\x03\x04\x01\x05\x06", 5), next);
  ASSERT_NE(coder, std::string::npos);
  for (uint64_t memory : {uint64_t{16} << 20, kReadLimits.decoderMemory + 1}) {
    std::string declaring = bytes;
    PutLe32(declaring, coder + 5, static_cast<uint32_t>(memory));
    SetNextHeader(declaring, Le64(bytes, 12), bytes.size() - next);
    bool fits = memory <= kReadLimits.decoderMemory;
    std::vector<RootMember> members;
    ASSERT_TRUE(Read7zRootMembers(declaring, {"FILE_ID.DIZ"}, kReadLimits, members)) << memory;
    EXPECT_EQ(members[0].fits, fits) << memory;
    EXPECT_EQ(ResultOf(members[0]), fits ? MemberResult::kTaken : MemberResult::kTooCostly)
        << memory;
    EXPECT_EQ(members[0].bytes, fits ? diz : "") << memory;
  }
}

TEST(SevenZipHeaderTest, CountsEveryNameEndingInTheWantedOne) {
  auto wide = [](std::string_view name) {
    std::string bytes;
    for (char c : name) bytes += {c, '\0'};
    return bytes + std::string(2, '\0');
  };
  std::string names =
      wide("DOCS/FILE_ID.DIZ") + wide("file_id.diz") + wide("FILE_ID.DIZX") + wide("README.TXT");
  EXPECT_EQ(CountNamesEndingIn(names, "File_Id.Diz"), 2u);
  EXPECT_EQ(CountNamesEndingIn(names, "Desc.Sdi"), 0u);
}

}  // namespace
}  // namespace descpull::testing
