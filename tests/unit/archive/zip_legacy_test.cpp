// The own ZIP reader against the real unzip: real archives of the old methods (shrink, reduce,
// implode) and deflate64 from public test suites, archives made by zip, and damaged copies of
// the real ones. Whatever the reader reads must be the bytes and time unzip extracts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/checks/crc32.h"
#include "archive/formats/zip_reader.h"
#include "platform/command/archive_extraction.h"
#include "platform/command/library_extractor.h"
#include "support/archives.h"
#include "support/crafted_streams.h"
#include "support/old_packers.h"
#include "support/program_runs.h"
#include "support/saved_process_state.h"

namespace descpull::testing {
namespace {
namespace fs = std::filesystem;

constexpr uint64_t kLargest = 1 << 20;

std::vector<ZipEntry> ZipEntries(std::string_view archive) {
  std::vector<ZipEntry> entries;
  EXPECT_TRUE(VisitZipEntries(archive, [&](const ZipEntry& entry) {
    entries.push_back(entry);
    return true;
  }));
  return entries;
}

struct Member {
  ZipRead result;
  std::string bytes;
  std::optional<timespec> modified;
};

Member Read(std::string_view archive, const ZipEntry& entry) {
  Member member;
  member.result = ReadZipEntry(archive, entry, kLargest, member.bytes, member.modified);
  return member;
}

// What unzip makes of an archive: its exit status, and each member's path as unzip names it on
// disk, in the central directory's order.
struct Unzipped {
  int exitStatus = -1;
  fs::path folder;
  std::vector<std::string> paths;
};

class ZipLegacyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "descpull-zip-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  Unzipped Unzip(const fs::path& archive) {
    Unzipped unzipped;
    unzipped.folder = root_ / ("unzipped" + std::to_string(++runs_));
    fs::create_directories(unzipped.folder);
    unzipped.exitStatus =
        RunProgram({"unzip", "-qq", "-o", archive.string(), "-d", unzipped.folder.string()}, root_)
            .exitStatus;
    std::istringstream listing(RunProgram({"unzip", "-Z1", archive.string()}, root_).output);
    for (std::string line; std::getline(listing, line);) unzipped.paths.push_back(line);
    return unzipped;
  }

  fs::path root_;
  int runs_ = 0;
};

timespec ModifiedOnDisk(const fs::path& file) {
  struct stat info {};
  EXPECT_EQ(stat(file.c_str(), &info), 0) << file;
  return info.st_mtim;
}

// Members by their base name in the archives unzip reads whole (it lacks reduce): the same
// files are in every real archive.
std::string Reference(const Unzipped& unzipped, const std::string& baseName) {
  for (const std::string& path : unzipped.paths)
    if (fs::path(path).filename() == baseName) return ReadBytes(unzipped.folder / path);
  throw std::runtime_error("no reference for " + baseName);
}

TEST_F(ZipLegacyTest, EveryMemberOfTheRealArchivesAsUnzipExtractsIt) {
  std::vector<fs::path> zips = CorpusArchives({".zip"});
  if (zips.empty()) GTEST_SKIP() << "no archive corpus at " << CorpusPlaces();
  Unzipped shrink = Unzip(CorpusArchive("Zip.shrink.zip"));
  ASSERT_EQ(shrink.exitStatus, 0);
  int compared = 0;
  for (const fs::path& zip : zips) {
    SCOPED_TRACE(zip.filename().string());
    std::string archive = ReadBytes(zip);
    Unzipped unzipped = Unzip(zip);
    std::vector<ZipEntry> entries = ZipEntries(archive);
    ASSERT_EQ(entries.size(), unzipped.paths.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      SCOPED_TRACE(unzipped.paths[i]);
      if (!IsPlainZipFile(entries[i])) {
        EXPECT_TRUE(fs::is_directory(unzipped.folder / unzipped.paths[i]));
        continue;
      }
      Member member = Read(archive, entries[i]);
      ASSERT_EQ(member.result, ZipRead::kRead) << "method " << entries[i].method;
      fs::path extracted = unzipped.folder / unzipped.paths[i];
      if (fs::exists(extracted)) {
        EXPECT_EQ(member.bytes, ReadBytes(extracted));
        ASSERT_TRUE(member.modified);
        EXPECT_EQ(member.modified->tv_sec, ModifiedOnDisk(extracted).tv_sec);
      } else {
        // unzip 6.0 as Debian builds it has no reduce: the same file from another archive.
        EXPECT_GE(entries[i].method, 2);
        EXPECT_LE(entries[i].method, 5);
        EXPECT_EQ(member.bytes, Reference(shrink, fs::path(unzipped.paths[i]).filename()));
      }
      ++compared;
    }
  }
  EXPECT_GE(compared, 21);
}

// Contents of 0 bytes to 1 MiB in the shapes that take a packer's different paths.
std::vector<ArchiveMember> MadeContents() {
  std::mt19937 random(12);
  auto noise = [&](size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
  };
  auto text = [&](size_t size) {
    static const char* words[] = {"file ", "area ", "upload ", "DOS ", "node\r\n", "the "};
    std::string bytes;
    while (bytes.size() < size) bytes += words[random() % 6];
    bytes.resize(size);
    return bytes;
  };
  auto binary = [&](size_t size) {  // repeats with variations, as in a program
    std::string bytes = noise(std::min<size_t>(size, 300));
    while (bytes.size() < size) {
      size_t from = random() % bytes.size(), length = 3 + random() % 200;
      for (size_t i = 0; i < length && bytes.size() < size; ++i)
        bytes.push_back(random() % 16 == 0 ? static_cast<char>(random()) : bytes[from + i]);
    }
    return bytes;
  };
  return {{"EMPTY", ""},
          {"ONE", "x"},
          {"TEXT.TXT", text(70000)},
          {"BINARY.EXE", binary(300000)},
          {"RUN.DAT", std::string(kLargest, '\xe9')},
          {"NOISE.BIN", noise(kLargest)},
          {"SMALL.TXT", text(100)},
          {"DOCS/IN.TXT", text(5000)}};
}

TEST_F(ZipLegacyTest, ArchivesMadeByZipAsUnzipExtractsThem) {
  const std::vector<ArchiveMember> contents = MadeContents();
  for (Packing packing : {Packing::kCompressed, Packing::kStored}) {
    SCOPED_TRACE(packing == Packing::kStored ? "stored" : "deflated");
    fs::path zip = root_ / "made.zip";
    MakeZip(zip, contents, packing);
    std::string archive = ReadBytes(zip);
    Unzipped unzipped = Unzip(zip);
    ASSERT_EQ(unzipped.exitStatus, 0);
    std::vector<ZipEntry> entries = ZipEntries(archive);
    ASSERT_EQ(entries.size(), unzipped.paths.size());
    int files = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (!IsPlainZipFile(entries[i])) continue;
      SCOPED_TRACE(unzipped.paths[i]);
      Member member = Read(archive, entries[i]);
      fs::path extracted = unzipped.folder / unzipped.paths[i];
      ASSERT_EQ(member.result, ZipRead::kRead);
      EXPECT_TRUE(member.bytes == ReadBytes(extracted));
      ASSERT_TRUE(member.modified);
      EXPECT_EQ(member.modified->tv_sec, ModifiedOnDisk(extracted).tv_sec);
      ++files;
    }
    EXPECT_EQ(files, static_cast<int>(contents.size()));
  }
}

TEST_F(ZipLegacyTest, MemberOverTheBoundIsTooLarge) {
  fs::path zip = root_ / "large.zip";
  std::string justOver(kLargest + 1, 'a');
  MakeZip(zip, {{"OVER.TXT", justOver}});
  std::string archive = ReadBytes(zip);
  std::vector<ZipEntry> entries = ZipEntries(archive);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(Read(archive, entries[0]).result, ZipRead::kTooLarge);
  // A size in the header that understates the stream: the decoder stops one byte past the bound.
  ZipEntry understated = entries[0];
  understated.size = 10;
  std::string bytes;
  std::optional<timespec> modified;
  EXPECT_EQ(ReadZipEntry(archive, understated, kLargest, bytes, modified), ZipRead::kTooLarge);
  EXPECT_EQ(bytes.size(), kLargest + 1);
}

TEST_F(ZipLegacyTest, RootMemberRules) {
  const std::string desc = "Stored description line\r\n";
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    bool taken;
    std::vector<int> fits;  // per name: 1 read, 0 too large, -1 no member
  };
  const Case cases[] = {
      {"plain",
       [&](const fs::path& zip) {
         MakeZip(zip, {{"desc.sdi", desc}, {"A", "b"}});
       },
       true,
       {1, -1}},
      {"only in a folder",
       [&](const fs::path& zip) {
         MakeZip(zip, {{"DOCS/DESC.SDI", desc}});
       },
       true,
       {-1, -1}},
      // Of a description file, only the start that its lines need.
      {"over the bound",
       [&](const fs::path& zip) {
         MakeZip(zip, {{"DESC.SDI", desc + std::string(kLargest + 1, 'x')}, {"FILE_ID.DIZ", desc}});
       },
       true,
       {1, 1}},
      {"over the bound, no description",
       [&](const fs::path& zip) {
         MakeZip(zip, {{"FILE_ID.DIZ", desc}, {"README.TXT", std::string(kLargest + 1, 'x')}});
       },
       true,
       {0, 1}},
      {"encrypted",  // found, never read: unzip without a password skips it
       [&](const fs::path& zip) {
         MakeZip(zip, {{"DESC.SDI", desc}}, Packing::kCompressed, "pw");
       },
       true,
       {0, -1}},
      {"two members for one name",
       [&](const fs::path& zip) {
         MakeZip(zip, {{"FILE_ID.DIZ", desc}, {"file_id.diz", "x"}});
       },
       false,
       {}},
      {"a link",
       [&](const fs::path& zip) {
         MakeZip(zip, {{"DESC.SDI", "", {}, "/etc/passwd"}});
       },
       false,
       {}},
      {"damaged",
       [&](const fs::path& zip) {
         MakeZip(zip, {{"DESC.SDI", desc}}, Packing::kStored);
         ReplaceInFile(zip, "Stored", "Spoilt");
       },
       false,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path zip = root_ / (std::string(c.name) + ".zip");
    c.make(zip);
    const bool over = std::string_view(c.name).starts_with("over the bound");
    std::vector<std::string> names = {"DESC.SDI", "File_ID.Diz"};
    if (std::string_view(c.name) == "over the bound, no description") names[0] = "README.TXT";
    std::vector<RootMember> members(2);
    ASSERT_EQ(ReadZipRootMembers(ReadBytes(zip), names, kLargest, members), c.taken);
    for (size_t i = 0; i < c.fits.size(); ++i) {
      EXPECT_EQ(members[i].readInPart, over && i == 0 && c.fits[0] == 1) << i;
      EXPECT_EQ(members[i].matches, c.fits[i] < 0 ? 0 : 1) << i;
      EXPECT_EQ(members[i].fits, c.fits[i] == 1) << i;
      EXPECT_EQ(members[i].result == MemberResult::kEncrypted,
                c.fits[i] == 0 && std::string_view(c.name) == "encrypted")
          << i;
    }
    if (c.taken && c.fits[0] == 1) {
      EXPECT_EQ(members[0].bytes, over ? desc.substr(0, desc.size() - 1) : desc);  // to its CR
    }
  }
}

// Through the extractor as the interpreter uses it: what libarchive cannot read of the real
// archives is read in process all the same, and equals what unzip leaves, with its time.
TEST_F(ZipLegacyTest, ExtractorReadsTheOldMethodsInProcess) {
  std::vector<fs::path> zips = CorpusArchives({".zip"});
  if (zips.empty()) GTEST_SKIP() << "no archive corpus at " << CorpusPlaces();
  SavedProcessState saved({});
  Unzipped shrink = Unzip(CorpusArchive("Zip.shrink.zip"));
  const std::vector<std::string> names = {"TECT.TXT", "TEST.EXE", "TEST.JPG"};
  for (const fs::path& zip : zips) {
    SCOPED_TRACE(zip.filename().string());
    fs::path tools = root_ / ("tools-" + zip.stem().string());
    fs::path inProcess = root_ / ("in-" + zip.stem().string());
    fs::create_directories(tools);
    fs::create_directories(inProcess);
    fs::current_path(tools);
    ExtractRootMembers(*FindArchiveFormat("ZIP"), zip.string(), names);
    fs::current_path(inProcess);
    ASSERT_TRUE(ExtractRootMembersInProcess(*FindArchiveFormat("ZIP"), zip.string(), names));
    fs::current_path(root_);
    // The reduce archives hold all three at the root, the others TECT.TXT at most; unzip lacks
    // reduce, so the two reduced members come only in process.
    bool reduced = zip.filename().string().starts_with("Zip.reduce");
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      if (fs::exists(tools / name)) {
        EXPECT_EQ(ReadBytes(inProcess / name), ReadBytes(tools / name));
        EXPECT_EQ(ModifiedOnDisk(inProcess / name).tv_sec, ModifiedOnDisk(tools / name).tv_sec);
      } else if (reduced && name != "TECT.TXT") {
        EXPECT_EQ(ReadBytes(inProcess / name), Reference(shrink, name));
      } else {
        EXPECT_FALSE(fs::exists(inProcess / name));
      }
    }
  }
}

// Shrink streams of our own packer, whose tables fill and are partly cleared several times at
// every width, as unzip extracts them: unzip must give back the bytes packed, and the reader the
// same bytes.
TEST_F(ZipLegacyTest, PartlyClearedShrinkAsUnzipExtractsIt) {
  std::mt19937 random(25);
  std::string words;
  static const char* const kWords[] = {"FILE_ID ", "DIZ ", "the ", "BBS ", "\r\n", "node "};
  while (words.size() < 200000) words += kWords[random() % std::size(kWords)];
  // Long strings, codes of single bytes, and the two after each other.
  const std::vector<std::string> cases = {words, Noise(30000, 3), Noise(20000, 4) + words,
                                          words.substr(0, 50000) + Noise(9000, 5)};
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string& bytes = cases[i];
    std::string packed = PackShrink(bytes);
    fs::path zip = root_ / ("shrunk" + std::to_string(i) + ".zip");
    WriteBytes(zip, ZipArchiveOf(1, 0, "FILE_ID.DIZ", packed, static_cast<uint32_t>(bytes.size()),
                                 Crc32(bytes)));
    Unzipped unzipped = Unzip(zip);
    ASSERT_EQ(unzipped.exitStatus, 0);
    ASSERT_EQ(ReadBytes(unzipped.folder / "FILE_ID.DIZ"), bytes);
    std::string archive = ReadBytes(zip);
    Member member = Read(archive, ZipEntries(archive).at(0));
    EXPECT_EQ(member.result, ZipRead::kRead);
    EXPECT_EQ(member.bytes, bytes);
  }
}

// Bit flips and cuts of the real archives: whatever the reader still reads is the member as it
// was, and equals what unzip extracts when unzip reports no error. Damage never crashes it.
TEST_F(ZipLegacyTest, DamagedCopiesGiveTheMemberOrNothing) {
  std::vector<fs::path> zips = CorpusArchives({".zip"});
  if (zips.empty()) GTEST_SKIP() << "no archive corpus at " << CorpusPlaces();
  std::mt19937 random(1990);
  constexpr int kCopies = 24;
  for (const fs::path& zip : zips) {
    SCOPED_TRACE(zip.filename().string());
    const std::string original = ReadBytes(zip);
    std::vector<std::string> intact;
    for (const ZipEntry& entry : ZipEntries(original))
      intact.push_back(Read(original, entry).bytes);
    std::vector<ZipEntry> originalEntries = ZipEntries(original);

    // Cut streams: every decoder fails or stops within the bytes it has.
    for (const ZipEntry& entry : originalEntries) {
      for (uint64_t keep : {uint64_t{0}, uint64_t{1}, entry.packedSize / 3, entry.packedSize - 1}) {
        if (keep >= entry.packedSize) continue;
        ZipEntry cut = entry;
        cut.packedSize = keep;
        Member member = Read(original, cut);
        EXPECT_NE(member.result, ZipRead::kRead) << "method " << entry.method << " cut to " << keep;
      }
    }

    for (int copy = 0; copy < kCopies; ++copy) {
      std::string damaged = original;
      // Most flips land in member data, the rest in the trees and headers at its start.
      for (int flips = 1 + copy % 3; flips > 0; --flips) {
        size_t at = copy % 2 == 0 ? random() % damaged.size()
                                  : originalEntries[random() % originalEntries.size()].localHeader +
                                        random() % 200;
        if (at < damaged.size()) damaged[at] ^= static_cast<char>(1 << (random() % 8));
      }
      fs::path copyPath = root_ / "damaged.zip";
      WriteBytes(copyPath, damaged);
      std::vector<ZipEntry> entries;
      if (!VisitZipEntries(damaged, [&](const ZipEntry& entry) {
            entries.push_back(entry);
            return true;
          }))
        continue;
      std::vector<Member> read;
      bool anyRead = false;
      for (size_t i = 0; i < entries.size(); ++i) {
        read.push_back(Read(damaged, entries[i]));
        if (read.back().result == ZipRead::kRead && i < intact.size()) {
          anyRead = true;
          EXPECT_TRUE(read.back().bytes == intact[i] || entries[i].path != originalEntries[i].path)
              << "copy " << copy << " member " << i;
        }
      }
      if (!anyRead) continue;
      Unzipped unzipped = Unzip(copyPath);
      if (unzipped.exitStatus != 0 || unzipped.paths.size() != entries.size()) continue;
      for (size_t i = 0; i < entries.size(); ++i)
        if (read[i].result == ZipRead::kRead && IsPlainZipFile(entries[i])) {
          EXPECT_TRUE(read[i].bytes == ReadBytes(unzipped.folder / unzipped.paths[i]))
              << "copy " << copy << " member " << i;
        }
    }
  }
}

}  // namespace
}  // namespace descpull::testing
