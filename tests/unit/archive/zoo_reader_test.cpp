// Our ZOO reader against unar, the one ZOO reader Debian has (Debian has no zoo to make them): a
// real archive of a public test suite where the corpus has it, and archives laid out here
// around streams that unar decodes: -lh5- streams made by jlha, and LZW streams of every width
// made by the packer of support/old_packers.h. Whatever our reader takes is what unar extracts.
#include "archive/formats/zoo_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/checks/crc16.h"
#include "archive/codecs/zoo_lzd.h"
#include "platform/command/archive_extraction.h"
#include "support/archives.h"
#include "support/old_packers.h"
#include "support/program_runs.h"

namespace descpull::testing {
namespace {
namespace fs = std::filesystem;

// Same size and seed give the same text, since the sequence of mt19937 is fixed by the standard.
// Whole words are appended until the size is reached, then the excess is cut: for 700 the text may
// grow to 710 bytes, as the longest word has 11, before resize trims it.
std::string ZooText(size_t size, int seed) {
  static const char* const kWords[] = {"the ", "game ", "of ",  "DOS ",       "uploads ",
                                       "ZOO ", "1988 ", "\r\n", "shareware ", "registered "};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) text += kWords[random() % std::size(kWords)];
  text.resize(size);
  return text;
}

class ZooReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "descpull-zoo-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X in place, so it needs the string's own
    // writable buffer.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
  }
  void TearDown() override {
    // The error_code overload keeps a failed clean-up from throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // What unar extracts, by path below the folder: every member, or those of `paths` one at a
  // time (unar 1.10 crashes on some archives of many LZW members read in one run).
  std::map<std::string, std::string> ExtractedByUnar(const fs::path& archive,
                                                     const std::vector<std::string>& paths = {}) {
    fs::path folder = root_ / "unar";
    // Emptied first, so that a second call in one test can't return files left by the call before.
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::vector<std::string> argv = {
        "unar", "-q", "-f", "-D", "-o", ".", fs::absolute(archive).string()};
    // Without paths one run takes the whole archive and the loop below does nothing. Exit statuses
    // are not looked at: callers judge by the files found afterwards.
    if (paths.empty()) RunProgram(argv, folder);
    for (const std::string& path : paths) {
      // The fixed arguments are the first seven, up to the archive, so this drops the path of the
      // previous round. An option added above must raise this number too.
      argv.resize(7);
      argv.push_back(path);
      RunProgram(argv, folder);
    }
    std::map<std::string, std::string> extracted;
    // Folders get no entry of their own; they show only in keys such as DOCS/FILE_ID.DIZ.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      if (entry.is_regular_file())
        extracted[fs::relative(entry.path(), folder).generic_string()] = ReadBytes(entry.path());
    return extracted;
  }

  fs::path root_;
};

std::map<std::string, std::string> DecodedByZooReader(const std::string& archive) {
  std::map<std::string, std::string> decoded;
  EXPECT_TRUE(ForEachZooEntry(archive, [&](const ZooEntry& entry) {
    std::string path;
    RootMember member = TakeEntryAs(
        ListedZooEntry(entry, path), entry.name, kReadLimits,
        [&](const EntryRequest& request) { return DecodeZooEntry(entry, request.description); });
    if (member.fits && entry.folder.empty()) decoded[std::string(entry.name)] = member.bytes;
    return true;
  }));
  return decoded;
}

TEST_F(ZooReaderTest, RealArchiveDecodesAsUnarExtractsIt) {
  if (std::string missing = MissingCorpusArchives({"PATOOL.STORED.ZOO"}); !missing.empty())
    GTEST_SKIP() << missing;
  fs::path archive = CorpusArchive("PATOOL.STORED.ZOO");
  std::map<std::string, std::string> ours = DecodedByZooReader(ReadBytes(archive));
  // The count is checked on its own because two empty maps would also compare equal.
  EXPECT_EQ(ours.size(), 2u);
  EXPECT_EQ(ours, ExtractedByUnar(archive));
}

TEST_F(ZooReaderTest, EveryMethodDecodesAsUnarExtractsIt) {
  std::vector<ZooMember> members;
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"EMPTY.TXT", ""},
           {"ONE.TXT", "x"},
           {"TEXT.TXT", ZooText(300000, 1)},  // clears the table several times
           {"NOISE.BIN", Noise(20000, 3)},    // reaches 13 bits on few bytes
           {"LARGEST.TXT", ZooText(kLargestMember, 2)},
       }) {
    // Each content goes in twice, stored as method 0 and packed as method 1; the prefix S or W
    // keeps the names apart.
    members.push_back({"S" + name, 0, bytes, bytes});
    members.push_back({"W" + name, 1, bytes, PackZooLzw(bytes)});
  }
  std::string text = ZooText(50000, 3);
  members.push_back({"H.TXT", 2, text, Lh5Stream(root_, text)});
  members.push_back({"FILE_ID.DIZ", 1, text, PackZooLzw(text), "DOCS"});
  fs::path archive = root_ / "made.zoo";
  WriteBytes(archive, LayOutZoo(members));
  std::vector<std::string> paths;
  for (const ZooMember& member : members)
    paths.push_back(member.folder.empty() ? member.name : member.folder + "/" + member.name);
  std::map<std::string, std::string> byUnar = ExtractedByUnar(archive, paths);
  EXPECT_EQ(byUnar.count("DOCS/FILE_ID.DIZ"), 1u);  // unar read the folder as a folder
  // DecodedByZooReader leaves out members in folders, so the maps can only be equal without this
  // one.
  byUnar.erase("DOCS/FILE_ID.DIZ");
  std::map<std::string, std::string> ours = DecodedByZooReader(ReadBytes(archive));
  // Five contents twice, H.TXT and the one in DOCS make 12 members, of which 11 are at the root.
  EXPECT_EQ(ours.size(), members.size() - 1);
  EXPECT_TRUE(ours == byUnar);  // not printed: megabytes
  for (const ZooMember& member : members) {
    if (member.folder.empty()) {
      // Comparing with the source bytes names the member that differs, and would show an error
      // that both decoders share.
      EXPECT_EQ(ours[member.name], member.original) << member.name;
    }
  }
}

TEST_F(ZooReaderTest, RootMembersForWantedNames) {
  std::string text = ZooText(700, 4);
  std::string spoiled = PackZooLzw(text);
  spoiled[spoiled.size() / 2] ^= 0x10;
  fs::path archive = root_ / "made.zoo";
  const std::string normal = LayOutZoo({{"FILE_ID.DIZ", 1, text, PackZooLzw(text)},
                                        {"DESC.SDI", 0, "x", "x"},
                                        {"DESC.SDI", 1, "y", PackZooLzw("y"), "SUB"},
                                        {"README.TXT", 1, text, PackZooLzw(text)}});
  const std::string twice = LayOutZoo({{"FILE_ID.DIZ", 0, "a", "a"}, {"file_id.diz", 0, "b", "b"}});
  const std::string replaced =
      LayOutZoo({{"FILE_ID.DIZ", 0, "old", "old", "", true}, {"FILE_ID.DIZ", 0, "new", "new"}});
  const std::string damaged = LayOutZoo({{"FILE_ID.DIZ", 1, text, spoiled}});
  struct Case {
    const char* name;
    const std::string& archive;
    std::vector<std::string> names;
    uint64_t largestMember;
    std::vector<int> matches;
    std::vector<bool> fits;
  };
  const Case cases[] = {
      {"any case, folders passed over",
       normal,
       {"file_id.diz", "desc.sdi"},
       kLargestMember,
       {1, 1},
       {true, true}},
      {"at the bound", normal, {"FILE_ID.DIZ"}, 700, {1}, {true}},
      {"one past the bound", normal, {"README.TXT"}, 699, {1}, {false}},
      // A description file goes on as far as its lines need: here to its end, and checked.
      {"a description past the bound", normal, {"FILE_ID.DIZ"}, 699, {1}, {true}},
      // Neither of two is decoded: the name is taken by none.
      {"two of one name", twice, {"FILE_ID.DIZ"}, kLargestMember, {2}, {false}},
      {"a deleted one passed over", replaced, {"FILE_ID.DIZ"}, kLargestMember, {1}, {true}},
      {"damaged", damaged, {"FILE_ID.DIZ"}, kLargestMember, {1}, {false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RootMember> members;
    ASSERT_TRUE(
        ReadZooRootMembers(c.archive, c.names, WithLargestMember(c.largestMember), members));
    for (size_t i = 0; i < members.size(); ++i) {
      EXPECT_EQ(members[i].matches, c.matches[i]);
      EXPECT_EQ(members[i].fits, c.fits[i]);
      EXPECT_EQ(ResultOf(members[i]) == MemberResult::kTwice, c.matches[i] > 1);
      if (&c.archive == &replaced) {
        EXPECT_EQ(members[i].bytes, "new");
      }
    }
  }
  // Cut anywhere, the archive is not taken.
  for (size_t cut : {size_t{0}, size_t{20}, size_t{40}, normal.size() - 10}) {
    std::vector<RootMember> members;
    EXPECT_FALSE(ReadZooRootMembers(normal.substr(0, cut), {"FILE_ID.DIZ"}, kReadLimits, members));
  }
}

TEST(ZooLzdTest, DamagedStreamsNeverGiveOtherBytes) {
  const std::string text = ZooText(20000, 5);
  const std::string packed = PackZooLzw(text);
  std::mt19937 random(6);
  for (int trial = 0; trial < 500; ++trial) {
    std::string spoiled = packed;
    size_t at = random() % spoiled.size();
    // The mask runs from 1 to 255 and is never 0, so the byte changes in every trial.
    spoiled[at] = static_cast<char>(spoiled[at] ^ (1 + random() % 255));
    std::string out;
    bool whole = DecodeZooLzd(spoiled, text.size(), out);
    // The decoder may go one byte past the expected size, here to 20001, but no further.
    EXPECT_LE(out.size(), text.size() + 1);
    // A spoiled stream may still decode to the end with wrong bytes, so the decoder's own result
    // is not enough; the checksum has to agree before the bytes are held against the text.
    if (whole && Crc16(out) == Crc16(text)) {
      EXPECT_EQ(out, text);
    }
  }
}

// Asked for fewer bytes than the stream holds, the decoder gives them and one more, and then
// stops: a description file's start is decoded so.
TEST(ZooLzdTest, ShorterSizesGiveTheFirstBytes) {
  const std::string text = ZooText(20000, 7);
  const std::string packed = PackZooLzw(text);
  for (size_t size : {size_t{0}, size_t{1}, size_t{4999}, text.size() - 1}) {
    SCOPED_TRACE(size);
    std::string out;
    EXPECT_FALSE(DecodeZooLzd(packed, size, out));
    EXPECT_EQ(out, text.substr(0, size + 1));
  }
  // Cut short, the stream gives what it held before its end, and is not whole.
  std::string out;
  EXPECT_FALSE(DecodeZooLzd(packed.substr(0, packed.size() / 2), text.size(), out));
  EXPECT_GT(out.size(), 0u);
  EXPECT_LT(out.size(), text.size());
  EXPECT_EQ(out, text.substr(0, out.size()));
}

}  // namespace
}  // namespace descpull::testing
