// Our ARJ reader against the real arj: every member of the real archives and of archives made by
// arj with each method decodes to the bytes and time that arj extracts, and damaged copies never
// give bytes that arj does not give.
#include "archive/formats/arj_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/command/archive_extraction.h"
#include "support/archives.h"
#include "support/program_runs.h"
#include "support/saved_process_state.h"

namespace descpull::testing {
namespace {
namespace fs = std::filesystem;

bool ListArjEntries(std::string_view archive, std::vector<ArjEntry>& entries) {
  return ForEachArjEntry(archive, [&](const ArjEntry& entry) {
    entries.push_back(entry);
    return true;
  });
}

// What `arj x` extracts into an empty folder.
Extraction ExtractedByArj(const fs::path& archive, const fs::path& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  RunProgram({"arj", "x", "-y", "-i", "-+", fs::absolute(archive).string()}, folder);
  Extraction extraction;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::string path = fs::relative(entry.path(), folder).generic_string();
    extraction.bytes[path] = ReadBytes(entry.path());
    struct stat info;
    if (stat(entry.path().c_str(), &info) == 0) extraction.times[path] = info.st_mtime;
  }
  return extraction;
}

// What our reader decodes and checks, for every member, folders or not.
Extraction DecodedByArjReader(const std::string& archive) {
  std::vector<ArjEntry> entries;
  EXPECT_TRUE(ListArjEntries(archive, entries));
  Extraction extraction;
  for (const ArjEntry& entry : entries) {
    if (LeftToArj(entry)) continue;
    std::string path(entry.path);
    RootMember member = TakeEntryAs(
        ListedArjEntry(entry), path, kReadLimits,
        [&](const EntryRequest& request) { return DecodeArjEntry(entry, request.description); });
    if (!member.fits) continue;
    extraction.bytes[path] = member.bytes;
    if (member.modified) extraction.times[path] = member.modified->tv_sec;
  }
  return extraction;
}

class ArjReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "descpull-arj-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
  }
  void TearDown() override {
    fs::current_path(fs::temp_directory_path());
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // The root member `name` as the arj route takes it: its bytes, or nothing.
  std::optional<std::string> TakenByArj(const fs::path& archive, const std::string& name) {
    fs::path folder = root_ / "route";
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::current_path(folder);
    ExtractRootMembers(*FindArchiveFormat("ARJ"), archive.string(), {name});
    fs::current_path(root_);
    if (!fs::exists(folder / name)) return std::nullopt;
    return ReadBytes(folder / name);
  }

  SavedProcessState saved_{{"TZ"}};
  fs::path root_;
};

TEST_F(ArjReaderTest, RealArchivesDecodeAsArjExtractsThem) {
  // A zone with summer time, for both: DOS times are local times.
  setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
  tzset();
  std::vector<fs::path> archives = CorpusArchives({".arj"});
  if (archives.empty()) GTEST_SKIP() << "no ARJ archives in " << CorpusPlaces();
  for (const fs::path& archive : archives) {
    SCOPED_TRACE(archive.filename().string());
    Extraction byArj = ExtractedByArj(archive, root_ / "arj");
    Extraction ours = DecodedByArjReader(ReadBytes(archive));
    EXPECT_EQ(ours.bytes, byArj.bytes);
    EXPECT_EQ(ours.times, byArj.times);
    if (archive.filename() != "Arj.encrypted.arj") {
      EXPECT_EQ(ours.bytes.size(), 3u);
    }
  }
  unsetenv("TZ");
  tzset();
}

// Contents of all kinds, from deterministic pseudo-random numbers.
std::string ArjText(size_t size) {
  static const char* const kWords[] = {"the ",       "game ",       "of ",    "DOS ",
                                       "uploads ",   "ARJ ",        "level ", "1994 ",
                                       "shareware ", "registered ", "\r\n",   "v1.02 "};
  std::mt19937 random(1);
  std::string text;
  while (text.size() < size) text += kWords[random() % std::size(kWords)];
  text.resize(size);
  return text;
}

std::string Binary(size_t size) {
  std::mt19937 random(2);
  std::geometric_distribution<int> skewed(0.2);
  std::string bytes;
  for (uint32_t word = 0; bytes.size() < size; ++word) {
    bytes.append(reinterpret_cast<const char*>(&word), 2);  // a table of counters
    bytes.push_back(static_cast<char>(skewed(random)));
  }
  bytes.resize(size);
  return bytes;
}

const std::vector<ArchiveMember>& Contents() {
  static const std::vector<ArchiveMember> members = {
      {"EMPTY", ""},
      {"ONE", "x"},
      {"TEXT.TXT", ArjText(100000)},
      {"BINARY.BIN", Binary(300000)},
      {"RUN.DAT", std::string(kLargestMember, '\xdb')},
      {"NOISE.DAT", Noise(kLargestMember, 3)},
      {"WINDOW.TXT", ArjText(26625)},  // one byte past the window
      {"DOCS/FILE_ID.DIZ", ArjText(700)},
  };
  return members;
}

TEST_F(ArjReaderTest, ArchivesOfEveryMethodDecodeAsArjExtractsThem) {
  for (const char* method : {"-m0", "-m1", "-m2", "-m3", "-m4"}) {
    SCOPED_TRACE(method);
    fs::path archive = root_ / "made.arj";
    MakeArjWith(archive, Contents(), {"a", method, "-jm"});
    Extraction byArj = ExtractedByArj(archive, root_ / "arj");
    Extraction ours = DecodedByArjReader(ReadBytes(archive));
    EXPECT_EQ(ours.bytes.size(), Contents().size());
    EXPECT_TRUE(ours.bytes == byArj.bytes);  // not printed: megabytes
    EXPECT_EQ(ours.times, byArj.times);
  }
}

TEST_F(ArjReaderTest, RootMembersAsTheArjRouteTakesThem) {
  std::string missing = MissingCorpusArchives({"Arj.encrypted.arj", "Arj.method4.arj"});
  if (!missing.empty()) GTEST_SKIP() << missing;
  fs::path encrypted = CorpusArchive("Arj.encrypted.arj");
  fs::path method4 = CorpusArchive("Arj.method4.arj");
  struct Case {
    const char* name;
    fs::path archive;
    std::vector<std::string> names;
    uint64_t largestMember;
    std::vector<bool> fits;  // per name; an empty list: no member matches
  };
  const Case cases[] = {
      {"encrypted", encrypted, {"TECT.TXT"}, kLargestMember, {false}},
      {"any case", method4, {"tect.txt", "Tect.Txt"}, kLargestMember, {true, true}},
      {"only in a folder", method4, {"TEST.EXE"}, kLargestMember, {}},
      {"at the bound", method4, {"TECT.TXT"}, 15498, {true}},
      {"one past the bound", method4, {"TECT.TXT"}, 15497, {false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RootMember> members(c.names.size());
    ASSERT_TRUE(ReadArjRootMembers(ReadBytes(c.archive), c.names, c.largestMember, members));
    for (size_t i = 0; i < c.names.size(); ++i) {
      EXPECT_EQ(members[i].matches, c.fits.empty() ? 0 : 1);
      EXPECT_EQ(members[i].fits, !c.fits.empty() && c.fits[i]);
      if (members[i].fits) {
        EXPECT_EQ(std::optional(members[i].bytes), TakenByArj(c.archive, "TECT.TXT"));
      }
    }
  }
}

TEST_F(ArjReaderTest, EncryptedMembersAreNotTaken) {
  for (const char* method : {"-m0", "-m1", "-m4"}) {
    SCOPED_TRACE(method);
    fs::path archive = root_ / "secret.arj";
    MakeArjWith(archive, {{"FILE_ID.DIZ", ArjText(500)}}, {"a", method, "-gsecret"});
    std::vector<RootMember> members;
    ASSERT_TRUE(ReadArjRootMembers(ReadBytes(archive), {"FILE_ID.DIZ"}, kLargestMember, members));
    EXPECT_EQ(members[0].matches, 1);
    EXPECT_FALSE(members[0].fits);
    EXPECT_EQ(TakenByArj(archive, "FILE_ID.DIZ"), std::nullopt);
  }
}

TEST_F(ArjReaderTest, SelfExtractorIsFoundAfterItsProgram) {
  // A program stub full of false header ids, as arj skips them: their CRC fails.
  std::string stub = "MZ" + Noise(40000, 3);
  for (size_t at = 100; at + 8 < stub.size(); at += 997) stub.replace(at, 4, "\x60\xEA\x20\x00");
  fs::path archive = root_ / "GAME.EXE";
  std::vector<ArchiveMember> members = {{"FILE_ID.DIZ", ArjText(900)}, {"GAME.DAT", Binary(5000)}};
  MakeArjWith(root_ / "plain.arj", members, {"a", "-m1"});
  WriteBytes(archive, stub + ReadBytes(root_ / "plain.arj"));
  std::vector<RootMember> found(1);
  ASSERT_TRUE(ReadArjRootMembers(ReadBytes(archive), {"FILE_ID.DIZ"}, kLargestMember, found));
  ASSERT_TRUE(found[0].fits);
  EXPECT_EQ(std::optional(found[0].bytes), TakenByArj(archive, "FILE_ID.DIZ"));
  EXPECT_EQ(found[0].bytes, members[0].bytes);
}

uint32_t Crc32(std::string_view bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

// Where the basic header of the entry whose name starts at `pathAt` starts (past its id and
// size), and its size.
std::pair<size_t, size_t> BasicHeaderOf(const std::string& archive, size_t pathAt) {
  for (size_t id = archive.rfind("\x60\xEA", pathAt); id != std::string::npos;
       id = archive.rfind("\x60\xEA", id - 1)) {
    if (static_cast<unsigned char>(archive[id + 4]) == pathAt - (id + 4))
      return {id + 4, static_cast<unsigned char>(archive[id + 2]) |
                          static_cast<unsigned char>(archive[id + 3]) << 8};
    if (id == 0) break;
  }
  throw std::runtime_error("no header before the name");
}

// Damaged copies of the archives around and in the root member TECT.TXT: bit flips and cuts
// anywhere (which CRCs mostly catch), and flips in the header's fields with its CRC made anew
// (wrong sizes, methods, flags, CRCs for the decoders to meet). Wherever both the reader and the
// arj route take the member, the bytes agree, and what the reader refuses arj refuses. Every
// member from the damage on is decoded too, which under the sanitizers shows that no damage makes
// the decoders read or write out of bounds.
TEST_F(ArjReaderTest, DamagedCopiesNeverGiveOtherBytesThanArj) {
  std::vector<fs::path> archives = CorpusArchives({".arj"});
  MakeArjWith(root_ / "small.arj", {{"TECT.TXT", ArjText(3000)}, {"B.BIN", Binary(2000)}},
              {"a", "-m4"});
  MakeArjWith(root_ / "small1.arj", {{"TECT.TXT", ArjText(3000)}}, {"a", "-m1"});
  archives.push_back(root_ / "small.arj");
  archives.push_back(root_ / "small1.arj");
  std::mt19937 random(4);
  int bothTook = 0;
  for (const fs::path& original : archives) {
    SCOPED_TRACE(original.filename().string());
    const std::string bytes = ReadBytes(original);
    std::vector<ArjEntry> entries;
    ASSERT_TRUE(ListArjEntries(bytes, entries));
    auto root = std::find_if(entries.begin(), entries.end(),
                             [](const ArjEntry& e) { return e.path == "TECT.TXT"; });
    ASSERT_NE(root, entries.end());
    auto [basic, basicSize] = BasicHeaderOf(bytes, root->path.data() - bytes.data());
    size_t from = basic - 4;
    size_t to = static_cast<size_t>(root->packed.data() - bytes.data()) + root->packed.size();
    for (int copy = 0; copy < 40; ++copy) {
      std::string damaged = bytes;
      if (copy % 4 == 3) {
        damaged.resize(from + random() % (to - from));
      } else if (copy % 4 == 2) {
        damaged[from + random() % (to - from)] ^= static_cast<char>(1 << (random() % 8));
      } else {
        for (int flip = 0; flip <= copy % 2; ++flip)
          damaged[basic + 1 + random() % (basicSize - 1)] ^= static_cast<char>(1 << (random() % 8));
        uint32_t crc = Crc32(std::string_view(damaged).substr(basic, basicSize));
        for (int i = 0; i < 4; ++i)
          damaged[basic + basicSize + i] = static_cast<char>(crc >> (8 * i));
      }
      SCOPED_TRACE("copy " + std::to_string(copy));
      std::vector<ArjEntry> all;
      if (ListArjEntries(damaged, all)) {
        for (const ArjEntry& entry : all) {
          if (static_cast<size_t>(entry.packed.data() - damaged.data()) < from)
            continue;  // as before
          if (LeftToArj(entry)) continue;
          DecodeArjEntry(entry, DescriptionFile::kNone);
        }
      }
      std::vector<RootMember> members(1);
      // A copy the reader declines is arj's to judge.
      if (!ReadArjRootMembers(damaged, {"TECT.TXT"}, kLargestMember, members)) continue;
      fs::path file = root_ / "damaged.arj";
      WriteBytes(file, damaged);
      std::optional<std::string> byArj = TakenByArj(file, "TECT.TXT");
      if (!members[0].fits) {
        EXPECT_FALSE(byArj.has_value());  // what the reader refuses, arj refuses too
        continue;
      }
      if (!byArj) continue;
      ++bothTook;
      EXPECT_TRUE(members[0].bytes == *byArj);
    }
  }
  EXPECT_GT(bothTook, 0);  // some flips (in times, attributes) leave the member whole
}

}  // namespace
}  // namespace descpull::testing
