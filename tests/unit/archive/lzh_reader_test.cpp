// The LZH reader against the real lhasa tool: every member it reads must be the bytes lhasa
// extracts, on real archives of every method, on archives made by the real jlha, and on damaged
// copies of both.
#include "archive/formats/lzh_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "archive/checks/crc16.h"
#include "support/archives.h"
#include "support/crafted_streams.h"
#include "support/lharc_packers.h"
#include "support/program_runs.h"

namespace descpull::testing {
namespace {
namespace fs = std::filesystem;

// lhasa drops leading slashes when it extracts.
std::string AsExtracted(std::string path) { return path.erase(0, path.find_first_not_of('/')); }

// What one run of the tool left behind, from two sources: files and modified come from the disk,
// melted from the printed output. They can differ, since a damaged member may leave a file without
// being reported as whole.
struct LhasaExtraction {
  std::map<std::string, std::string> files;  // by path
  std::map<std::string, time_t> modified;
  std::set<std::string> melted;  // the members the tool reported as extracted whole
};

// What `lhasa xf` leaves in the empty folder `into`.
LhasaExtraction ExtractWithLhasa(const fs::path& archive, const fs::path& into) {
  FinishedRun run = RunProgram({"lhasa", "xf", archive.string()}, into);
  LhasaExtraction extraction;
  // Progress and results are lines ending in CR or LF: "NAME\t- Melted".
  const std::string kMelted = "\t- Melted";
  // Walks the output line by line. When no line end is left, find_first_of gives npos, min turns
  // it into the size, and start then passes the end and stops the loop. A CR LF pair only yields
  // an extra empty line.
  size_t start = 0;
  while (start < run.output.size()) {
    size_t end = std::min(run.output.find_first_of("\r\n", start), run.output.size());
    std::string line = run.output.substr(start, end - start);
    // Drops trailing spaces so that the suffix test holds. For a blank line find_last_not_of gives
    // npos, npos + 1 wraps to 0, and the line becomes empty.
    line.erase(line.find_last_not_of(' ') + 1);
    if (line.ends_with(kMelted))
      extraction.melted.insert(line.substr(0, line.size() - kMelted.size()));
    start = end + 1;
  }
  // Each regular file below the folder counts as extracted, which is why it must start empty. Keys
  // are relative with '/' between folders, the form AsExtracted gives for member paths.
  for (const auto& entry : fs::recursive_directory_iterator(into)) {
    if (!entry.is_regular_file()) continue;
    std::string path = fs::relative(entry.path(), into).generic_string();
    extraction.files[path] = ReadBytes(entry.path());
    struct stat info;
    // Taken with stat because st_mtime is in whole seconds and compares directly with the tv_sec
    // of a member.
    if (stat(entry.path().c_str(), &info) == 0) extraction.modified[path] = info.st_mtime;
  }
  return extraction;
}

// The outcome of one pass of the reader: its return value and a copy of each member it reported,
// in the order of the calls, unchecked ones and those that are not plain files included.
struct Visit {
  bool read = false;
  std::vector<LzhMember> members;
};

Visit VisitAll(const std::string& archive) {
  Visit visit;
  visit.read = VisitLzhMembers(archive, kMemberBound,
                               [&](const LzhMember& member) { visit.members.push_back(member); });
  return visit;
}

class LzhReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's in place, so it needs a writable string of its
    // own.
    std::string pattern = (fs::temp_directory_path() / "descpull-lzh-XXXXXX").string();
    // A throw here fails the test and keeps its body from running without a folder.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
  }
  void TearDown() override {
    // The error_code overload does not throw, so a failed cleanup does not fail the test.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // A fresh empty folder for one extraction.
  fs::path Scratch() {
    // The counter rises before use (x1, x2, ...), so no name repeats within a test and files of an
    // earlier extraction cannot mix with a later one.
    fs::path folder = root_ / ("x" + std::to_string(++scratches_));
    fs::create_directory(folder);
    return folder;
  }

  // An intact archive: every plain file read and checked, and exactly the files lhasa leaves,
  // with lhasa's times.
  void ExpectSameAsLhasa(const fs::path& archive) {
    SCOPED_TRACE(archive.string());
    // Taken before the tool runs, so that it is a lower bound for the time of any file the tool
    // creates without a stored time.
    time_t started = time(nullptr);
    LhasaExtraction tool = ExtractWithLhasa(archive, Scratch());
    Visit visit = VisitAll(ReadBytes(archive));
    // A fatal failure returns from this helper only, so a caller looping over archives goes on to
    // the next one.
    ASSERT_TRUE(visit.read);
    std::map<std::string, std::string> read;
    for (const LzhMember& member : visit.members) {
      if (!member.plainFile) continue;
      EXPECT_TRUE(member.checked) << member.path;
      read[AsExtracted(member.path)] = member.bytes;
      // Without a stored time (PMarc stores none) lhasa leaves the time of extraction.
      if (member.modified)
        EXPECT_EQ(member.modified->tv_sec, tool.modified[AsExtracted(member.path)]) << member.path;
      else
        EXPECT_GE(tool.modified[AsExtracted(member.path)], started) << member.path;
    }
    // Without this, a reader that found nothing would agree with a tool that extracted nothing.
    EXPECT_FALSE(read.empty());
    // Comparing whole maps catches a file missing on either side as well as differing bytes.
    EXPECT_EQ(read, tool.files);
  }

  fs::path root_;
  int scratches_ = 0;
};

TEST_F(LzhReaderTest, EveryCorpusArchiveAsLhasaExtractsIt) {
  std::vector<fs::path> archives = CorpusArchives({".lzh", ".lzs", ".pma", ".lha"});
  if (archives.empty()) GTEST_SKIP() << "no archive corpus at " << CorpusPlaces();
  for (const fs::path& archive : archives) ExpectSameAsLhasa(archive);
}

// Contents from empty to the size bound: text, binary, runs of one byte, incompressible.
std::vector<ArchiveMember> GeneratedContents() {
  // A fixed seed: the standard defines the output of mt19937, so each run packs the same bytes.
  std::mt19937 random(12);
  auto noise = [&](size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
  };
  std::string text;
  while (text.size() < kMemberBound)
    text += "Line " + std::to_string(text.size() % 977) + " of a description\r\n";
  text.resize(kMemberBound);
  std::string binary;
  // Each step adds a run of 1 to 7 equal bytes and then 0 to 4 of noise. For i = 10 that is four
  // bytes of 0x72 (370 modulo 256) and no noise. The result may pass 300000 by a few bytes.
  for (size_t i = 0; binary.size() < 300000; ++i)
    binary += std::string(1 + i % 7, static_cast<char>(i * 37)) + noise(i % 5);
  return {{"EMPTY.TXT", ""},
          {"ONE.BIN", "x"},
          {"TEXT.TXT", text},
          {"DOCS/TEXT.TXT", text.substr(0, 70000)},
          {"BINARY.EXE", binary},
          {"RUN.DAT", std::string(kMemberBound, '\xaa')},
          {"NOISE.BIN", noise(kMemberBound)},
          {"SMALL.BIN", noise(1000)}};
}

TEST_F(LzhReaderTest, JlhaArchivesOfEveryMethodAndHeaderLevelAsLhasaExtractsThem) {
  const std::vector<ArchiveMember> contents = GeneratedContents();
  struct Case {
    LzhMethod method;
    int headerLevel;
  };
  // Covers header levels 0, 1 and 2 without trying each method at each level. The method's number
  // goes into the file name, so each case has its own archive.
  for (Case c : {Case{LzhMethod::kLh0, 0}, Case{LzhMethod::kLh5, 1}, Case{LzhMethod::kLh6, 2},
                 Case{LzhMethod::kLh7, 0}}) {
    fs::path archive = root_ / ("made" + std::to_string(static_cast<int>(c.method)) + ".lzh");
    MakeLzh(archive, contents, c.method, c.headerLevel);
    ExpectSameAsLhasa(archive);
  }
}

// No tool of today packs LHarc's -lh1- or LArc's -lz5-: our packers' streams, judged by lhasa,
// over contents long enough for -lh1-'s code to be halved and made again many times.
TEST_F(LzhReaderTest, OldMethodsPackedHereAsLhasaExtractsThem) {
  std::vector<ArchiveMember> contents = GeneratedContents();
  std::string rising;
  for (int i = 0; i < 3000; ++i) rising += static_cast<char>(i % 7 == 0 ? i : 255 - i);
  // Runs that the windows start with: spaces for -lh1-, LArc's pattern for -lz5-.
  contents.push_back(
      {"RING.BIN", std::string(20, ' ') + std::string(40, '\0') + rising + std::string(30, ' ')});
  for (const char* method : {"-lh1-", "-lz5-"}) {
    for (const ArchiveMember& content : contents) {
      SCOPED_TRACE(std::string(method) + " " + content.name);
      std::string packed = method[3] == '1' ? PackLh1(content.bytes) : PackLz5(content.bytes);
      std::string name = content.name.substr(content.name.find('/') + 1);
      fs::path archive = root_ / (name + ".lzh");
      WriteBytes(archive,
                 LzhArchiveOf(method, name, packed, static_cast<uint32_t>(content.bytes.size()),
                              descpull::Crc16(content.bytes)));
      ExpectSameAsLhasa(archive);
    }
  }
}

// A block whose literal code gives every symbol a code, the last one (the longest match) used;
// and one that claims a symbol more, which lhasa refuses: as lhasa extracts them.
TEST_F(LzhReaderTest, LiteralCodeOfEverySymbolAsLhasaExtractsIt) {
  for (int symbols : {510, 511}) {
    const std::string bytes(1 + symbols - 254, 'A');
    for (auto [method, countBits] :
         {std::pair{"-lh5-", 4}, std::pair{"-lh6-", 5}, std::pair{"-lh7-", 5}}) {
      SCOPED_TRACE(std::string(method) + " of " + std::to_string(symbols) + " symbols");
      fs::path archive = root_ / "every.lzh";
      WriteBytes(archive,
                 LzhArchiveOf(method, "EVERY.TXT", SchemeOfEveryLiteralSymbol(countBits, symbols),
                              static_cast<uint32_t>(bytes.size()), descpull::Crc16(bytes)));
      LhasaExtraction tool = ExtractWithLhasa(archive, Scratch());
      Visit visit = VisitAll(ReadBytes(archive));
      ASSERT_TRUE(visit.read);
      ASSERT_EQ(visit.members.size(), 1u);
      const LzhMember& member = visit.members[0];
      EXPECT_EQ(member.checked, symbols == 510);
      EXPECT_EQ(tool.files["every.txt"], symbols == 510 ? bytes : "");
      if (member.checked) {
        EXPECT_EQ(member.bytes, bytes);
      }
    }
  }
}

// Damaged copies: whatever the reader checks is what lhasa extracts whole, and the reverse.
TEST_F(LzhReaderTest, DamagedCopiesNeverDifferFromLhasa) {
  std::vector<fs::path> sources = CorpusArchives({".lzh", ".lzs", ".pma", ".lha"});
  fs::path made = root_ / "made.lzh";
  MakeLzh(made, {{"FILE_ID.DIZ", "A description\r\n"}, {"DOCS/README.TXT", std::string(3000, 'r')}},
          LzhMethod::kLh5, 1);
  // With this one there is a source to damage even where no corpus is installed, so the test need
  // not skip.
  sources.push_back(made);
  std::mt19937 random(7);
  int compared = 0;
  for (const fs::path& source : sources) {
    const std::string original = ReadBytes(source);
    std::vector<std::string> copies;
    // Cuts at one to seven eighths: a file of 800 bytes gives copies of 100, 200 and so on to 700.
    for (int i = 1; i < 8; ++i) copies.push_back(original.substr(0, original.size() * i / 8));
    for (int i = 0; i < 40; ++i) {
      std::string copy = original;
      // Most flips in the first bytes, where the headers are.
      size_t at = random() % (i % 2 ? copy.size() : std::min<size_t>(copy.size(), 64));
      // XOR with a single set bit always changes the byte, so no flipped copy equals the original.
      copy[at] = static_cast<char>(copy[at] ^ (1 << (random() % 8)));
      copies.push_back(copy);
    }
    for (size_t i = 0; i < copies.size(); ++i) {
      SCOPED_TRACE(source.filename().string() + " copy " + std::to_string(i));
      fs::path damaged = root_ / "damaged.lzh";
      WriteBytes(damaged, copies[i]);
      LhasaExtraction tool = ExtractWithLhasa(damaged, Scratch());
      Visit visit = VisitAll(copies[i]);
      // Paths must be counted over the whole archive before comparing, as a later member can
      // overwrite an earlier one on disk. Counting them as extracted makes "/A" and "A" the same
      // path.
      std::map<std::string, int> seen;
      for (const LzhMember& member : visit.members) ++seen[AsExtracted(member.path)];
      for (const LzhMember& member : visit.members) {
        std::string path = AsExtracted(member.path);
        if (!member.plainFile || seen[path] > 1) continue;  // lhasa keeps the last of two
        // Holds both ways: a member the tool did not report must not be checked, and one it
        // reported must be. visit.read is not asserted, since a damaged copy may be refused.
        EXPECT_EQ(member.checked, tool.melted.count(path) == 1) << path;
        if (member.checked && tool.melted.count(path)) {
          EXPECT_EQ(member.bytes, tool.files[path]) << path;
          ++compared;
        }
      }
    }
  }
  // Guards against passing with no member's bytes ever compared.
  EXPECT_GT(compared, 0);
}

// A level-0 archive written here, for what no archiver writes on request.
struct Level0Member {
  std::string name;  // as stored, '\' or '/' between folders
  std::string bytes;
  std::string method = "-lh0-";  // the bytes are stored as they are whatever it says
  bool spoilCrc = false;
  std::string extended = "";  // the area after the CRC: a Unix one starts with 'U'
};

// CRC-16 with the reflected polynomial 0xA001 and a start of 0, returned low byte first as the
// header stores it. The single byte 0x01 gives 0xC0C1, so the result is C1 C0.
std::string Crc16(const std::string& bytes) {
  uint16_t crc = 0;
  for (char c : bytes) {
    crc ^= static_cast<uint8_t>(c);
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return {static_cast<char>(crc & 0xff), static_cast<char>(crc >> 8)};
}

// Low byte first, each cast keeping the lowest eight bits: 0x12345678 becomes 78 56 34 12.
std::string Le32(uint32_t value) {
  return {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
          static_cast<char>(value >> 24)};
}

// A level-0 Unix area: the time, then mode, user and group, the mode a symbolic link's.
std::string UnixLinkArea() {
  constexpr uint16_t kLinkMode = 0120777;
  return "U" + std::string(1, '\0') + Le32(1577880000) +
         std::string{static_cast<char>(kLinkMode & 0xFF), static_cast<char>(kLinkMode >> 8)} +
         std::string(4, '\0');
}

std::string Level0Archive(const std::vector<Level0Member>& members,
                          const std::string& prefix = "") {
  constexpr uint32_t kDosTime = ((2020 - 1980) << 25) | (1 << 21) | (15 << 16) | (12 << 11);
  std::string archive = prefix;
  for (const Level0Member& member : members) {
    std::string crc = Crc16(member.bytes);
    if (member.spoilCrc) crc[0] = static_cast<char>(crc[0] ^ 1);
    std::string header = member.method + Le32(member.bytes.size()) + Le32(member.bytes.size()) +
                         Le32(kDosTime) + std::string{'\x20', '\0'} +
                         static_cast<char>(member.name.size()) + member.name + crc +
                         member.extended;
    uint8_t sum = 0;
    for (char c : header) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    archive += std::string{static_cast<char>(header.size()), static_cast<char>(sum)} + header +
               member.bytes;
  }
  return archive + '\0';
}

TEST_F(LzhReaderTest, RootMembersByTheToolRouteRules) {
  const std::string desc = "A description\r\n";
  const std::string atBound(1000, 'b');
  constexpr uint64_t kSmallBound = 1000;
  struct Expected {
    int matches;
    bool fits;
    std::string bytes;
  };
  struct Case {
    const char* name;
    std::string archive;
    std::vector<std::string> names;
    bool taken;
    std::vector<Expected> expected;
  };
  const Case cases[] = {
      {"both names, any case",
       Level0Archive({{"FILE_ID.DIZ", desc}, {"desc.sdi", "two"}}),
       {"File_Id.Diz", "DESC.SDI"},
       true,
       {{1, true, desc}, {1, true, "two"}}},
      {"folder parts are never the root",
       Level0Archive({{"DOCS\\FILE_ID.DIZ", "1"},
                      {"..\\FILE_ID.DIZ", "2"},
                      {"./FILE_ID.DIZ", "3"},
                      {"\\FILE_ID.DIZ", "4"}}),
       {"FILE_ID.DIZ"},
       true,
       {{0, false, ""}}},
      {"high bytes compared as they are",
       Level0Archive({{"\x82\xe9.DIZ", "one"}, {"\xa2\xe9.DIZ", "two"}}),
       {"\x82\xe9.diz"},
       true,
       {{1, true, "one"}}},
      {"self-extractor",
       Level0Archive({{"FILE_ID.DIZ", desc}}, "MZ" + std::string(3000, '\x90')),
       {"FILE_ID.DIZ"},
       true,
       {{1, true, desc}}},
      {"a folder first",
       Level0Archive({{"DOCS\\", ""}, {"FILE_ID.DIZ", desc}}, ""),
       {"FILE_ID.DIZ"},
       true,
       {{1, true, desc}}},
      {"a link, stored as a folder entry",
       Level0Archive({{"FILE_ID.DIZ|/etc/passwd", "", "-lhd-", false, UnixLinkArea()}}),
       {"FILE_ID.DIZ"},
       true,
       {{1, false, ""}}},
      {"at the bound",
       Level0Archive({{"FILE_ID.DIZ", atBound}}),
       {"FILE_ID.DIZ"},
       true,
       {{1, true, atBound}}},
      {"one past the bound",
       Level0Archive({{"OTHER.TXT", atBound + "c"}}),
       {"OTHER.TXT"},
       true,
       {{1, false, ""}}},
      // A description file goes on as far as its lines need.
      {"one past the bound, a description decoded whole",
       Level0Archive({{"FILE_ID.DIZ", atBound + "c"}}),
       {"FILE_ID.DIZ"},
       true,
       {{1, true, atBound + "c"}}},
      {"past the bound, a description that ends early",
       Level0Archive({{"DESC.SDI", "the line\n" + atBound}}),
       {"DESC.SDI"},
       true,
       {{1, true, "the line\n"}}},
      {"spoilt CRC",
       Level0Archive({{"FILE_ID.DIZ", desc, "-lh0-", true}}),
       {"FILE_ID.DIZ"},
       false,
       {}},
      {"spoilt CRC of a member not asked for",
       Level0Archive({{"OTHER.TXT", desc, "-lh0-", true}, {"FILE_ID.DIZ", desc}}),
       {"FILE_ID.DIZ"},
       true,
       {{1, true, desc}}},
      {"method the library lacks, so the tool too",
       Level0Archive({{"FILE_ID.DIZ", "", "-lh9-"}}),
       {"FILE_ID.DIZ"},
       true,
       {{1, false, ""}}},
      {"stored bytes read as compressed",
       Level0Archive({{"FILE_ID.DIZ", desc, "-lh5-"}}),
       {"FILE_ID.DIZ"},
       false,
       {}},
      {"two for one name",
       Level0Archive({{"FILE_ID.DIZ", desc}, {"file_id.diz", "other"}}),
       {"FILE_ID.DIZ"},
       false,
       {}},
      {"no header the library reads, so the tool neither",
       "PK\x03\x04 not an LZH archive at all",
       {"FILE_ID.DIZ"},
       true,
       {{0, false, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RootMember> members(c.names.size());
    ASSERT_EQ(ReadLzhRootMembers(c.archive, c.names, kSmallBound, members), c.taken);
    if (!c.taken) continue;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(members[i].matches, c.expected[i].matches) << i;
      EXPECT_EQ(members[i].fits, c.expected[i].fits) << i;
      if (c.expected[i].fits) {
        EXPECT_EQ(members[i].bytes, c.expected[i].bytes) << i;
      }
    }
  }
}

// A folder named FILE_ID.DIZ, as jlha stores one at each header level, and a link by that name:
// no description, and lhasa extracts no plain file by that name either (a folder, a link).
TEST_F(LzhReaderTest, FolderEntriesAndLinksUnderTheNameAreNoDescriptionAsLhasaLeavesThem) {
  std::vector<std::pair<std::string, fs::path>> archives;
  fs::path staging = Scratch();
  fs::create_directory(staging / "FILE_ID.DIZ");
  WriteBytes(staging / "FILE_ID.DIZ" / "INSIDE.TXT", "inside\r\n");
  WriteBytes(staging / "README.TXT", "readme\r\n");
  for (int level : {0, 1, 2}) {
    fs::path archive = root_ / ("folder" + std::to_string(level) + ".lzh");
    // Given the folder itself, jlha stores it as a -lhd- entry before its files.
    ASSERT_EQ(RunProgram({"jlha", "a" + std::to_string(level) + "o5", archive.string(),
                          "FILE_ID.DIZ", "README.TXT"},
                         staging)
                  .exitStatus,
              0);
    ASSERT_NE(ReadBytes(archive).find("-lhd-"), std::string::npos);
    archives.push_back({"a folder, level " + std::to_string(level), archive});
  }
  fs::path link = root_ / "link.lzh";
  WriteBytes(link, Level0Archive({{"FILE_ID.DIZ|/etc/passwd", "", "-lhd-", false, UnixLinkArea()},
                                  {"README.TXT", "readme\r\n"}}));
  archives.push_back({"a link", link});
  for (const auto& [what, archive] : archives) {
    SCOPED_TRACE(what);
    std::vector<RootMember> members(1);
    ASSERT_TRUE(ReadLzhRootMembers(ReadBytes(archive), {"FILE_ID.DIZ"}, kMemberBound, members));
    EXPECT_FALSE(members[0].fits);
    fs::path into = Scratch();
    LhasaExtraction extraction = ExtractWithLhasa(archive, into);
    EXPECT_TRUE(extraction.files.contains("readme.txt") || extraction.files.contains("README.TXT"));
    for (const char* name : {"FILE_ID.DIZ", "file_id.diz"})
      EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(into / name))) << name;
  }
}

TEST_F(LzhReaderTest, ReadsThroughTheByteSourceAndFailsWithIt) {
  const std::string archive =
      Level0Archive({{"README.TXT", std::string(5000, 'r')}, {"FILE_ID.DIZ", "A description\r\n"}});
  int reads = 0;
  auto source = [&](uint64_t offset, char* buffer, size_t size) -> int64_t {
    ++reads;
    if (offset >= archive.size()) return 0;
    // At most 7 bytes a call, fewer than a header holds, so the reader must keep asking until it
    // has enough.
    size_t got = std::min<size_t>({size, archive.size() - offset, 7});  // short reads too
    std::copy_n(archive.data() + offset, got, buffer);
    return static_cast<int64_t>(got);
  };
  std::vector<RootMember> members(1);
  ASSERT_TRUE(ReadLzhRootMembers(source, {"FILE_ID.DIZ"}, kMemberBound, members));
  EXPECT_EQ(members[0].bytes, "A description\r\n");
  EXPECT_TRUE(members[0].fits);
  EXPECT_GT(reads, 0);

  // The first header takes 34 bytes and its member 5000, so the second header starts at 5034.
  // Failing past offset 100 lets the first header through but not FILE_ID.DIZ, and the reader must
  // return false rather than report no match.
  auto failing = [&](uint64_t offset, char* buffer, size_t size) -> int64_t {
    return offset > 100 ? -1 : source(offset, buffer, size);
  };
  std::vector<RootMember> none(1);
  EXPECT_FALSE(ReadLzhRootMembers(failing, {"FILE_ID.DIZ"}, kMemberBound, none));
}

}  // namespace
}  // namespace descpull::testing
