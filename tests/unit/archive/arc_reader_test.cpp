// Our ARC and PAK reader against the real tools: archives made by arc with each method it writes,
// real archives of public test suites where the corpus has them, and ARC 4's methods packed
// here, decode to the bytes and times that nomarch extracts (unar where nomarch lacks a method or
// ARC 6's folders); damaged and encrypted members never give bytes.
#include "archive/formats/arc_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/codecs/arc_decode.h"
#include "platform/command/archive_extraction.h"
#include "support/archives.h"
#include "support/old_packers.h"
#include "support/program_runs.h"
#include "support/saved_process_state.h"

namespace descpull::testing {
namespace {
namespace fs = std::filesystem;

std::vector<ArcEntry> ArcEntries(std::string_view archive) {
  std::vector<ArcEntry> entries;
  EXPECT_TRUE(ForEachArcEntry(archive, [&](const ArcEntry& entry) {
    entries.push_back(entry);
    return true;
  }));
  return entries;
}

// What a tool extracts into an empty folder, the files at its root only.
Extraction ExtractedBy(const std::vector<std::string>& command, const fs::path& archive,
                       const fs::path& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::vector<std::string> argv = command;
  argv.push_back(fs::absolute(archive).string());
  RunProgram(argv, folder);
  Extraction extraction;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::string name = entry.path().filename().string();
    extraction.bytes[name] = ReadBytes(entry.path());
    struct stat info;
    if (stat(entry.path().c_str(), &info) == 0) extraction.times[name] = info.st_mtime;
  }
  return extraction;
}

const std::vector<std::string> kNomarch = {"nomarch", "-U"};
const std::vector<std::string> kUnar = {"unar", "-q", "-f", "-D", "-o", "."};

Extraction DecodedByArcReader(const std::string& archive) {
  Extraction extraction;
  for (const ArcEntry& entry : ArcEntries(archive)) {
    std::string name(entry.name);
    RootMember member = TakeEntryAs(
        ListedArcEntry(entry), name, kReadLimits,
        [&](const EntryRequest& request) { return DecodeArcEntry(entry, request.description); });
    if (!member.fits) continue;
    extraction.bytes[name] = member.bytes;
    if (member.modified) extraction.times[name] = member.modified->tv_sec;
  }
  return extraction;
}

// Contents that make arc choose each of its methods, from deterministic pseudo-random numbers.
std::string ArcText(size_t size) {
  static const char* const kWords[] = {"the ",     "game ",      "of ",    "DOS ",
                                       "uploads ", "ARC ",       "level ", "1987 ",
                                       "\r\n",     "shareware ", "\x90 ",  "registered "};
  std::mt19937 random(1);
  std::string text;
  while (text.size() < size) text += kWords[random() % std::size(kWords)];
  text.resize(size);
  return text;
}

// Few distinct bytes without repeats: Huffman codes beat LZW on so short a file.
std::string Skewed(size_t size) {
  std::mt19937 random(4);
  const std::string alphabet = "aaaaaaaaaabbbbbcccdde\x90";
  std::string bytes;
  while (bytes.size() < size) bytes += alphabet[random() % alphabet.size()];
  return bytes;
}

// Runs of 0x90 and other bytes, so that the run step meets its marker in every position.
std::string Runs(size_t size) {
  std::mt19937 random(5);
  const std::string bytes = "\x90\x41\x42";
  std::string runs;
  while (runs.size() < size) runs.append(1 + random() % 300, bytes[random() % bytes.size()]);
  runs.resize(size);
  return runs;
}

void MakeArc(const fs::path& archive, const std::string& command,
             const std::vector<ArchiveMember>& members) {
  fs::path staging = archive.parent_path() / "staging";
  fs::remove_all(staging);
  fs::create_directories(staging);
  std::vector<std::string> argv = {"arc", command, fs::absolute(archive).string()};
  for (const ArchiveMember& member : members) {
    WriteBytes(staging / member.name, member.bytes);
    argv.push_back(member.name);
  }
  if (RunProgram(argv, staging).exitStatus != 0) throw std::runtime_error("arc failed");
}

class ArcReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "descpull-arc-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    // A zone with summer time, for us and the tools: DOS times are local times.
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    tzset();
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  SavedProcessState saved_{{"TZ"}};
  fs::path root_;
};

TEST_F(ArcReaderTest, ArchivesOfEveryMethodArcWritesDecodeAsNomarchExtractsThem) {
  struct Case {
    const char* command;
    ArchiveMember member;
    uint8_t method;
  };
  const Case cases[] = {
      {"a", {"NOISE.BIN", Noise(3000, 3)}, 2},
      {"a", {"EMPTY.TXT", ""}, 2},
      {"a", {"PACKED.BIN", "AB" + std::string(200, 'C')}, 3},
      {"a", {"SKEWED.TXT", Skewed(400)}, 4},
      {"a", {"TEXT.TXT", ArcText(200000)}, 8},
      {"a", {"RUNS.BIN", Runs(60000)}, 8},
      {"a", {"LARGEST.TXT", ArcText(kLargestMember)}, 8},
      {"aq", {"SQUASHED.TXT", ArcText(300000)}, 9},
      {"aq", {"NINETY.BIN", Runs(30000)}, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member.name);
    fs::path archive = root_ / "made.arc";
    fs::remove(archive);
    MakeArc(archive, c.command, {c.member});
    std::string bytes = ReadBytes(archive);
    std::vector<ArcEntry> entries = ArcEntries(bytes);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].method, c.method);  // the case shows the method it is meant to
    Extraction byNomarch = ExtractedBy(kNomarch, archive, root_ / "nomarch");
    Extraction ours = DecodedByArcReader(bytes);
    ASSERT_EQ(ours.bytes.size(), 1u);
    EXPECT_TRUE(ours.bytes == byNomarch.bytes);  // not printed: up to a megabyte
    EXPECT_EQ(ours.bytes.begin()->second, c.member.bytes);
    EXPECT_EQ(ours.times, byNomarch.times);
  }
}

TEST_F(ArcReaderTest, RealArchivesDecodeAsTheToolsExtractThem) {
  struct Case {
    const char* file;
    const std::vector<std::string>& tool;
    size_t rootMembers;
  };
  const Case cases[] = {
      {"ARC.METHOD3.ARC", kNomarch, 1}, {"ARC.METHOD4.ARC", kNomarch, 1},
      {"ARC.METHOD9.ARC", kNomarch, 1}, {"PATOOL.STORED.ARC", kNomarch, 2},
      {"ARC6.FOLDER.ARC", kUnar, 0},  // its one member is in a folder
      {"PAK.CRUSHED.PAK", kUnar, 1},
  };
  std::vector<std::string> files;
  for (const Case& c : cases) files.push_back(c.file);
  if (std::string missing = MissingCorpusArchives(files); !missing.empty()) GTEST_SKIP() << missing;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    fs::path archive = CorpusArchive(c.file);
    Extraction byTool = ExtractedBy(c.tool, archive, root_ / "tool");
    Extraction ours = DecodedByArcReader(ReadBytes(archive));
    EXPECT_EQ(ours.bytes.size(), c.rootMembers);
    EXPECT_TRUE(ours.bytes == byTool.bytes);
    // unar sets DOS times as if they were UTC; nomarch as DOS kept them.
    if (&c.tool == &kNomarch) {
      EXPECT_EQ(ours.times, byTool.times);
    }
  }
}

// The first ARC's stored members: a header four bytes shorter, without the original size.
TEST_F(ArcReaderTest, OldStoredMembersDecodeAsNomarchExtractsThem) {
  constexpr uint8_t kOldStored = 1;
  std::string text = ArcText(3000);
  std::string archive = LayOutArc("FILE_ID.DIZ", kOldStored, text, text);
  archive.erase(25, 4);               // the original size
  archive.erase(archive.size() - 2);  // the end marker: a second member follows
  fs::path file = root_ / "old.arc";
  WriteBytes(file, archive + LayOutArc("DESC.SDI", 2, "x", "x"));
  Extraction ours = DecodedByArcReader(ReadBytes(file));
  EXPECT_EQ(ours.bytes.size(), 2u);
  EXPECT_EQ(ours.bytes["FILE_ID.DIZ"], text);
  Extraction byNomarch = ExtractedBy(kNomarch, file, root_ / "nomarch");
  EXPECT_EQ(ours.bytes, byNomarch.bytes);
  EXPECT_EQ(ours.times, byNomarch.times);
}

// nomarch lacks method 7, and unar takes a file for an ARC archive only where its first member
// shrank: each method is judged by the tool that reads it, on what that tool takes.
TEST_F(ArcReaderTest, ArcFourMethodsDecodeAsTheToolsExtractThem) {
  const std::vector<ArchiveMember> all = {
      {"EMPTY.TXT", ""},
      {"ONE.TXT", "x"},
      {"TEXT.TXT", ArcText(200000)},  // fills the table
      {"RUNS.BIN", Runs(30000)},
      {"NOISE.BIN", Noise(10000, 3)},
  };
  const std::vector<ArchiveMember> shrinking(all.begin() + 2, all.begin() + 4);
  struct Case {
    uint8_t method;
    bool runs;
    bool fastHash;
    const std::vector<std::string>& tool;
    const std::vector<ArchiveMember>& contents;
  };
  const Case cases[] = {
      {5, false, false, kNomarch, all},
      {6, true, false, kNomarch, all},
      {7, true, true, kUnar, shrinking},
  };
  for (const Case& c : cases) {
    for (const ArchiveMember& member : c.contents) {
      SCOPED_TRACE(std::to_string(c.method) + " " + member.name);
      std::string before = c.runs ? PackRuns(member.bytes) : member.bytes;
      fs::path archive = root_ / "made.arc";
      WriteBytes(archive,
                 LayOutArc(member.name, c.method, member.bytes, PackHashedLzw(before, c.fastHash)));
      Extraction ours = DecodedByArcReader(ReadBytes(archive));
      ASSERT_EQ(ours.bytes.size(), 1u);
      EXPECT_EQ(ours.bytes.begin()->second, member.bytes);
      Extraction byTool = ExtractedBy(c.tool, archive, root_ / "tool");
      EXPECT_TRUE(ours.bytes == byTool.bytes);
      if (&c.tool == &kNomarch) {
        EXPECT_EQ(ours.times, byTool.times);
      }
    }
  }
}

// unar takes a file for an ARC archive only where its first member shrank: no noise here.
TEST_F(ArcReaderTest, PakMethodsDecodeAsUnarExtractsThem) {
  constexpr uint8_t kCrushed = 10, kDistilled = 11;
  for (const ArchiveMember& member : std::vector<ArchiveMember>{
           {"TEXT.TXT", ArcText(300000)},  // fills the crushing table; distances of every width
           {"RUNS.BIN", Runs(20000)},
           {"SHORT.TXT", ArcText(5000)},
       }) {
    for (uint8_t method : {kCrushed, kDistilled}) {
      SCOPED_TRACE(member.name + " " + std::to_string(method));
      std::string packed =
          method == kCrushed ? PackCrushed(PackRuns(member.bytes)) : PackDistilled(member.bytes);
      fs::path archive = root_ / "made.pak";
      WriteBytes(archive, LayOutArc(member.name, method, member.bytes, packed));
      Extraction ours = DecodedByArcReader(ReadBytes(archive));
      ASSERT_EQ(ours.bytes.size(), 1u);
      EXPECT_EQ(ours.bytes.begin()->second, member.bytes);
      EXPECT_TRUE(ours.bytes == ExtractedBy(kUnar, archive, root_ / "unar").bytes);
    }
  }
}

// Once the crushing table is full, a code can no longer name the string about to be defined.
// Noise at the end brings back the literal bit, with which such a code can be sent.
TEST_F(ArcReaderTest, CrushedCodePastAFullTableIsDamaged) {
  constexpr int kFullTable = 8192;
  std::string text = ArcText(300000) + Noise(3000, 3);
  std::string out;
  EXPECT_TRUE(DecodeArcMember(PackCrushed(PackRuns(text)), ArcMethod::kCrushed, text.size(), out));
  out.clear();
  EXPECT_FALSE(DecodeArcMember(PackCrushed(PackRuns(text), kFullTable), ArcMethod::kCrushed,
                               text.size(), out));
  EXPECT_EQ(out, text);  // decoding stopped at that code
}

// A method not read here: such a member is found but never fits.
TEST_F(ArcReaderTest, MembersOfMethodsNotReadNeverFit) {
  constexpr char kUnknown = 12;
  std::string archive = LayOutArc("FILE_ID.DIZ", 2, "text", "text");
  archive[1] = kUnknown;
  std::vector<RootMember> members;
  ASSERT_TRUE(ReadArcRootMembers(archive, {"FILE_ID.DIZ"}, kReadLimits, members));
  EXPECT_EQ(members[0].matches, 1);
  EXPECT_FALSE(members[0].fits);
}

TEST_F(ArcReaderTest, RootMembersForWantedNames) {
  fs::path archive = root_ / "made.arc";
  MakeArc(
      archive, "a",
      {{"FILE_ID.DIZ", ArcText(700)}, {"FILE_ID.DIX", ArcText(300)}, {"DESC.SDI", ArcText(40)}});
  fs::path twice = root_ / "twice.arc";
  fs::copy_file(archive, twice);
  ReplaceInFile(twice, "FILE_ID.DIX", "FILE_ID.DIZ");
  fs::path encrypted = root_ / "secret.arc";  // arc keeps to 8.3 names
  MakeArc(encrypted, "agSECRET", {{"FILE_ID.DIZ", ArcText(700)}});
  struct Case {
    const char* name;
    fs::path archive;
    std::vector<std::string> names;
    uint64_t largestMember;
    std::vector<int> matches;
    std::vector<bool> fits;
  };
  const Case cases[] = {
      {"any case", archive, {"file_id.diz", "Desc.Sdi"}, kLargestMember, {1, 1}, {true, true}},
      {"none of the name", archive, {"README.TXT"}, kLargestMember, {0}, {false}},
      {"at the bound", archive, {"FILE_ID.DIZ"}, 700, {1}, {true}},
      {"one past the bound", archive, {"FILE_ID.DIX"}, 299, {1}, {false}},
      // A description file goes on as far as its lines need: here to its end, and checked.
      {"a description past the bound", archive, {"FILE_ID.DIZ"}, 699, {1}, {true}},
      // Neither of two is decoded: the name is taken by none.
      {"two of one name",
       twice,
       {"FILE_ID.DIZ", "DESC.SDI"},
       kLargestMember,
       {2, 1},
       {false, true}},
      {"encrypted", encrypted, {"FILE_ID.DIZ"}, kLargestMember, {1}, {false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RootMember> members;
    ASSERT_TRUE(ReadArcRootMembers(ReadBytes(c.archive), c.names,
                                   WithLargestMember(c.largestMember), members));
    ASSERT_EQ(members.size(), c.names.size());
    for (size_t i = 0; i < members.size(); ++i) {
      EXPECT_EQ(members[i].matches, c.matches[i]);
      EXPECT_EQ(members[i].fits, c.fits[i]);
      EXPECT_EQ(ResultOf(members[i]) == MemberResult::kTwice, c.matches[i] > 1);
      if (!members[i].fits) {
        EXPECT_TRUE(members[i].bytes.empty());
      }
    }
  }
}

TEST_F(ArcReaderTest, ArchivesCutShortOrWithoutMarkersAreNotTaken) {
  fs::path archive = root_ / "made.arc";
  MakeArc(archive, "a", {{"FILE_ID.DIZ", ArcText(5000)}});
  std::string bytes = ReadBytes(archive);
  std::vector<RootMember> members;
  for (size_t cut : {size_t{0}, size_t{1}, size_t{20}, bytes.size() / 2, bytes.size() - 2}) {
    SCOPED_TRACE(cut);
    EXPECT_FALSE(ReadArcRootMembers(bytes.substr(0, cut), {"FILE_ID.DIZ"}, kReadLimits, members));
  }
  EXPECT_FALSE(ReadArcRootMembers("PK\3\4" + bytes, {"FILE_ID.DIZ"}, kReadLimits, members));
}

// Spoiled bytes in the packed data of each method: the member either fails its checks or comes
// out exactly as it went in.
TEST_F(ArcReaderTest, DamagedMembersNeverGiveOtherBytes) {
  const std::string text = ArcText(20000);
  std::vector<std::pair<std::string, std::string>> archives;  // a name, an archive of it
  for (const auto& [command, member] : std::vector<std::pair<std::string, ArchiveMember>>{
           {"a", {"PACKED.BIN", "AB" + std::string(200, 'C')}},
           {"a", {"SKEWED.TXT", Skewed(400)}},
           {"a", {"TEXT.TXT", text}},
           {"aq", {"TEXT.TXT", text}},
       }) {
    fs::path archive = root_ / "made.arc";
    fs::remove(archive);
    MakeArc(archive, command, {member});
    archives.push_back({member.bytes, ReadBytes(archive)});
  }
  archives.push_back({text, LayOutArc("TEXT.TXT", 5, text, PackHashedLzw(text, false))});
  archives.push_back({text, LayOutArc("TEXT.TXT", 7, text, PackHashedLzw(PackRuns(text), true))});
  archives.push_back({text, LayOutArc("TEXT.TXT", 10, text, PackCrushed(PackRuns(text)))});
  archives.push_back({text, LayOutArc("TEXT.TXT", 11, text, PackDistilled(text))});
  std::mt19937 random(6);
  for (const auto& [original, bytes] : archives) {
    SCOPED_TRACE(static_cast<int>(bytes[1]));
    constexpr size_t kHeader = 29;
    size_t packedEnd = bytes.size() - 2;  // before the end marker
    std::vector<RootMember> members;
    ASSERT_TRUE(ReadArcRootMembers(bytes, {std::string(bytes.data() + 2)}, kReadLimits, members));
    ASSERT_TRUE(members[0].fits);
    for (int trial = 0; trial < 300; ++trial) {
      std::string spoiled = bytes;
      size_t at = kHeader + random() % (packedEnd - kHeader);
      spoiled[at] = static_cast<char>(spoiled[at] ^ (1 + random() % 255));
      ASSERT_TRUE(
          ReadArcRootMembers(spoiled, {std::string(bytes.data() + 2)}, kReadLimits, members));
      if (members[0].fits) {
        EXPECT_EQ(members[0].bytes, original);
      }
    }
  }
}

}  // namespace
}  // namespace descpull::testing
