// Extraction in process against the host tools, on archives made by the real zip, arj and jlha:
// wherever the library takes an archive it must leave exactly the files the tools leave, and
// where it cannot be sure it must leave nothing and hand the archive on.
#include "platform/command/library_extractor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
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

// Every entry of a folder, hidden ones included, as its mode and bytes.
using FolderEntries = std::map<std::string, std::string>;

FolderEntries EntriesOf(const fs::path& folder) {
  FolderEntries files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    struct stat info;
    EXPECT_EQ(lstat(entry.path().c_str(), &info), 0);
    std::string mode = std::to_string(info.st_mode & 07777) + (S_ISREG(info.st_mode) ? "" : " !");
    files[entry.path().filename().string()] = mode + " " + ReadBytes(entry.path());
  }
  return files;
}

// A readable extracted file as EntriesOf shows it.
std::string Extracted(const std::string& bytes) { return std::to_string(0644) + " " + bytes; }

const std::vector<std::string> kNames = {"Desc.Sdi", "File_ID.Diz"};

// The rows of the formats whose readers are held to their tools.
const ArchiveFormat& kZipRow = *FindArchiveFormat("ZIP");
const ArchiveFormat& kLzhRow = *FindArchiveFormat("LZH");
const ArchiveFormat& kArjRow = *FindArchiveFormat("ARJ");

// jlha writes level-2 headers, which carry a CRC-16 of the header: a patched header needs it
// anew, or every reader rejects the archive.
void PatchLzhHeaders(const fs::path& archive, const std::string& from, const std::string& to) {
  ReplaceInFile(archive, from, to);
  std::string bytes = ReadBytes(archive);
  auto u16 = [&](size_t at) {
    return static_cast<size_t>(static_cast<uint8_t>(bytes[at])) |
           static_cast<size_t>(static_cast<uint8_t>(bytes[at + 1])) << 8;
  };
  for (size_t header = 0; header + 24 < bytes.size() && bytes[header] != 0;) {
    size_t size = u16(header);
    if (bytes[header + 20] != 2) throw std::runtime_error("not a level-2 LZH header");
    size_t packed = u16(header + 7) | u16(header + 9) << 16;
    size_t crcAt = 0;
    for (size_t extension = header + 24; u16(extension) != 0; extension += u16(extension))
      if (bytes[extension + 2] == 0) crcAt = extension + 3;
    if (crcAt == 0) throw std::runtime_error("LZH header without its CRC");
    bytes[crcAt] = bytes[crcAt + 1] = 0;
    uint16_t crc = 0;
    for (size_t i = header; i < header + size; ++i) {
      crc ^= static_cast<uint8_t>(bytes[i]);
      for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    bytes[crcAt] = static_cast<char>(crc & 0xff);
    bytes[crcAt + 1] = static_cast<char>(crc >> 8);
    header += size + packed;
  }
  std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
}

struct MadeFormat {
  const char* name;
  const ArchiveFormat& format;
  std::function<void(const fs::path&, const std::vector<ArchiveMember>&)> make;
};

void PrintTo(const MadeFormat& format, std::ostream* out) { *out << format.name; }

const MadeFormat kZip = {"Zip", kZipRow, [](const fs::path& archive, const auto& members) {
                           MakeZip(archive, members);
                         }};
const MadeFormat kLzh = {"Lzh", kLzhRow, [](const fs::path& archive, const auto& members) {
                           MakeLzh(archive, members, LzhMethod::kLh5);
                         }};

MadeFormat LzhOf(const char* name, LzhMethod method) {
  return {name, kLzhRow, [method](const fs::path& archive, const auto& members) {
            MakeLzh(archive, members, method);
          }};
}

// arj with one method switch, and -jm for its best effort.
MadeFormat ArjOf(const char* name, const char* method) {
  return {name, kArjRow, [method](const fs::path& archive, const auto& members) {
            MakeArjWith(archive, members, {"a", method, "-jm"});
          }};
}
const MadeFormat kArj = ArjOf("Arj", "-m1");

// archives/ holds the archives; tools/ and library/ are where each way extracts.
class LibraryExtractorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "descpull-library-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    for (const fs::path& folder : {archives(), tools(), library()}) fs::create_directories(folder);
  }
  void TearDown() override {
    fs::current_path(fs::temp_directory_path());
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  fs::path archives() const { return root_ / "archives"; }
  fs::path tools() const { return root_ / "tools"; }
  fs::path library() const { return root_ / "library"; }

  // The host tools alone, into tools/.
  void ExtractWithTools(const ArchiveFormat& format, const fs::path& archive) {
    fs::current_path(tools());
    ExtractRootMembers(format, archive.string(), kNames);
  }

  // In process, the tools only where the library declines, as the interpreter does, into
  // library/; whether the library took the archive.
  bool ExtractInProcess(const ArchiveFormat& format, const fs::path& archive) {
    fs::current_path(library());
    bool taken = ExtractRootMembersInProcess(format, archive.string(), kNames);
    if (!taken) ExtractRootMembers(format, archive.string(), kNames);
    return taken;
  }

  // Extracts both ways and checks that the library took the archive, both ways agree, and the
  // files are the expected ones.
  void ExpectBothWaysLeave(const ArchiveFormat& format, const fs::path& archive,
                           const FolderEntries& expected) {
    ExtractWithTools(format, archive);
    EXPECT_TRUE(ExtractInProcess(format, archive)) << archive;
    EXPECT_EQ(EntriesOf(library()), EntriesOf(tools())) << archive;
    EXPECT_EQ(EntriesOf(library()), expected) << archive;
  }

  SavedProcessState saved_{{}};
  fs::path root_;
};

class EveryMethodTest : public LibraryExtractorTest,
                        public ::testing::WithParamInterface<MadeFormat> {};

TEST_P(EveryMethodTest, LeavesWhatTheToolsLeave) {
  const std::string desc = "  Great game \x82\xe9\xfc  \r\n";
  const std::string fileId = std::string("\xc9\xcd\xcd\xbb Line one\r\n\r\nLine three\x1a", 28);
  fs::path archive = archives() / "game.arc";
  GetParam().make(archive, {{"DESC.SDI", desc},
                            {"file_id.diz", fileId},
                            {"README.TXT", std::string(5000, 'r')},
                            {"DOCS/DESC.SDI", "not this one\r\n"}});
  ExpectBothWaysLeave(GetParam().format, archive,
                      {{"Desc.Sdi", Extracted(desc)}, {"File_ID.Diz", Extracted(fileId)}});
}

INSTANTIATE_TEST_SUITE_P(Formats, EveryMethodTest,
                         ::testing::Values(kZip, LzhOf("Lh0", LzhMethod::kLh0),
                                           LzhOf("Lh5", LzhMethod::kLh5),
                                           LzhOf("Lh6", LzhMethod::kLh6),
                                           LzhOf("Lh7", LzhMethod::kLh7), ArjOf("Arj0", "-m0"),
                                           ArjOf("Arj1", "-m1"), ArjOf("Arj2", "-m2"),
                                           ArjOf("Arj3", "-m3"), ArjOf("Arj4", "-m4")),
                         [](const auto& info) { return std::string(info.param.name); });

// An archive over what is held in memory is read by position where its row can (ZIP, LZH) and
// whole otherwise; a ZIP member of a method libarchive lacks (deflate64, by 7z) is then taken by
// our reader from the archive read whole.
TEST_F(LibraryExtractorTest, ArchivesTooLargeToHoldLeaveWhatTheToolsLeave) {
  const std::string desc = "  Great game  \r\n";
  std::string fileId;
  for (int i = 0; i < 40; ++i) fileId += "line " + std::to_string(i) + " of the description\r\n";
  const std::vector<ArchiveMember> members{{"README.TXT", Noise(kLargestArchiveInMemory + 4096, 3)},
                                           {"DESC.SDI", desc},
                                           {"file_id.diz", fileId}};
  const FolderEntries expected{{"Desc.Sdi", Extracted(desc)}, {"File_ID.Diz", Extracted(fileId)}};
  for (const MadeFormat& made : {kZip, kLzh, kArj}) {
    fs::path archive = archives() / (std::string("big.") + made.name);
    made.make(archive, members);
    ASSERT_GT(fs::file_size(archive), kLargestArchiveInMemory);
    ExpectBothWaysLeave(made.format, archive, expected);
    fs::remove_all(tools());
    fs::remove_all(library());
    fs::create_directories(tools());
    fs::create_directories(library());
  }
  fs::path deflate64 = archives() / "big64.zip";
  WriteBytes(archives() / "README.TXT", members[0].bytes);
  WriteBytes(archives() / "FILE_ID.DIZ", fileId);
  // The padding stored, the description then added by deflate64.
  for (auto [method, file] :
       {std::pair{"-mm=Copy", "README.TXT"}, {"-mm=Deflate64", "FILE_ID.DIZ"}})
    ASSERT_EQ(RunProgram({"7z", "a", "-tzip", "-bd", method, deflate64.string(), file}, archives())
                  .exitStatus,
              0);
  ExpectBothWaysLeave(kZipRow, deflate64, {{"File_ID.Diz", Extracted(fileId)}});
}

class MemberChoiceTest : public LibraryExtractorTest,
                         public ::testing::WithParamInterface<MadeFormat> {};

TEST_P(MemberChoiceTest, RootMembersOfAnyCaseWithinTheBound) {
  const std::string atBound(kLargestMember, 'a');
  struct Case {
    const char* name;
    std::vector<ArchiveMember> members;
    FolderEntries expected;
    // Where the library leaves more than the tools: the start of a description file over the
    // bound, which the tools never write.
    std::optional<FolderEntries> inProcess = std::nullopt;
  };
  const Case cases[] = {
      {"mixed case",
       {{"dEsC.sDi", "one\r\n"}, {"File_Id.dIZ", "two\r\n"}},
       {{"Desc.Sdi", Extracted("one\r\n")}, {"File_ID.Diz", Extracted("two\r\n")}}},
      {"only in folders", {{"DOCS/FILE_ID.DIZ", "x"}, {"A/B/DESC.SDI", "y"}, {"X.TXT", "z"}}, {}},
      {"neither", {{"GAME.EXE", "MZ"}}, {}},
      {"empty members",
       {{"DESC.SDI", ""}, {"FILE_ID.DIZ", ""}},
       {{"Desc.Sdi", Extracted("")}, {"File_ID.Diz", Extracted("")}}},
      {"one over the bound",
       {{"DESC.SDI", atBound + "b"}, {"FILE_ID.DIZ", "small\r\n"}},
       {{"File_ID.Diz", Extracted("small\r\n")}},
       FolderEntries{{"Desc.Sdi", Extracted(std::string(32767, 'a'))},
                     {"File_ID.Diz", Extracted("small\r\n")}}},
      {"one at the bound", {{"DESC.SDI", atBound}}, {{"Desc.Sdi", Extracted(atBound)}}},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path archive = archives() / ("case" + std::to_string(++number) + ".arc");
    GetParam().make(archive, c.members);
    if (c.inProcess) {
      ExtractWithTools(GetParam().format, archive);
      EXPECT_TRUE(ExtractInProcess(GetParam().format, archive)) << archive;
      EXPECT_EQ(EntriesOf(tools()), c.expected);
      EXPECT_EQ(EntriesOf(library()), *c.inProcess);
    } else {
      ExpectBothWaysLeave(GetParam().format, archive, c.expected);
    }
    for (const fs::path& folder : {tools(), library()}) {
      fs::remove_all(folder);
      fs::create_directory(folder);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, MemberChoiceTest, ::testing::Values(kZip, kLzh, kArj),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LibraryExtractorTest, NameWithHighBytesBeforeTheDescriptionsInLzh) {
  // Without the CP437 header option a byte from 128 on in a name is a fatal header error, and
  // every member after it is lost.
  fs::path archive = archives() / "dos.lzh";
  MakeLzh(archive, {{"AAAA.TXT", "x"}, {"DESC.SDI", "one\r\n"}, {"FILE_ID.DIZ", "two\r\n"}});
  PatchLzhHeaders(archive, "AAAA.TXT", "\x82\x41\x82\x41.TXT");
  ExpectBothWaysLeave(kLzhRow, archive,
                      {{"Desc.Sdi", Extracted("one\r\n")}, {"File_ID.Diz", Extracted("two\r\n")}});
}

// lhasa drops "../" and "./" from stored paths, so it would take such a member for a root one;
// through the tools as in process, only the root counts. Two spellings of DESC.SDI send the
// archive to the tools, which still take that root member.
TEST_F(LibraryExtractorTest, LzhMembersOutsideTheRootAreTakenNeitherWay) {
  for (const char* folder : {"..", "./", ".//.."}) {
    SCOPED_TRACE(folder);
    const std::string stand(std::string_view(folder).size(), 'Q');
    fs::path archive = archives() / "outside.lzh";
    fs::remove(archive);
    MakeLzh(archive,
            {{stand + "/FILE_ID.DIZ", "from outside\r\n"},
             {"DESC.SDI", "root\r\n"},
             {"desc.sdi", "root\r\n"}},
            LzhMethod::kLh0);
    PatchLzhHeaders(archive, stand + "\xff", std::string(folder) + "\xff");
    std::optional<std::vector<std::string>> stored =
        StoredPathsInProcess(kLzhRow, archive.string());
    ASSERT_TRUE(stored && !stored->empty());
    EXPECT_EQ(stored->front(), std::string(folder) + "/FILE_ID.DIZ");

    ExtractWithTools(kLzhRow, archive);
    EXPECT_FALSE(ExtractInProcess(kLzhRow, archive));
    EXPECT_EQ(EntriesOf(tools()), FolderEntries({{"Desc.Sdi", Extracted("root\r\n")}}));
    EXPECT_EQ(EntriesOf(library()), EntriesOf(tools()));
    for (const fs::path& place : {tools(), library()}) {
      fs::remove_all(place);
      fs::create_directory(place);
    }
  }
}

TEST_F(LibraryExtractorTest, HandsOnWhatItCannotReadAndWritesNothing) {
  const std::string desc = "Stored description line\r\n";
  using enum MemberResult;
  struct Case {
    const char* name;
    const ArchiveFormat& format;
    std::function<void(const fs::path&)> make;
    std::vector<MemberResult> declined;  // for Desc.Sdi and File_ID.Diz, should the tool leave them
  };
  const Case cases[] = {
      {"arj header that fails its CRC",
       kArjRow,
       [&](const fs::path& archive) {
         MakeArj(archive, {{"DESC.SDI", desc}}, Packing::kStored);
         ReplaceInFile(archive, "DESC.SDI", "DESC.SDX");
       },
       {kNotFound, kNotFound}},
      {"two arj members for one name",
       kArjRow,
       [&](const fs::path& archive) {
         MakeArj(archive, {{"FILE_ID.DIZ", desc}, {"file_id.diz", "other\r\n"}});
       },
       {kNotFound, kTwice}},
      {"damaged zip member",
       kZipRow,
       [&](const fs::path& archive) {
         MakeZip(archive, {{"DESC.SDI", desc}}, Packing::kStored);
         ReplaceInFile(archive, "Stored", "Spoilt");
       },
       {kDamaged, kNotFound}},
      {"damaged lzh member",
       kLzhRow,
       [&](const fs::path& archive) {
         MakeLzh(archive, {{"DESC.SDI", desc}}, LzhMethod::kLh0);
         ReplaceInFile(archive, "Stored", "Spoilt");
       },
       {kDamaged, kNotFound}},
      {"lzh method the library lacks",
       kLzhRow,
       [&](const fs::path& archive) {
         MakeLzh(archive, {{"DESC.SDI", desc}}, LzhMethod::kLh0);
         PatchLzhHeaders(archive, "-lh0-", "-lh1-");
       },
       {kDamaged, kNotFound}},
      {"two members for one name",
       kZipRow,
       [&](const fs::path& archive) {
         MakeZip(archive, {{"FILE_ID.DIZ", desc}, {"file_id.diz", "other\r\n"}});
       },
       {kNotFound, kTwice}},
      {"zip member that is a link",
       kZipRow,
       [&](const fs::path& archive) {
         MakeZip(archive, {{"README.TXT", desc}, {"DESC.SDI", "", {}, "README.TXT"}});
       },
       {kLink, kNotFound}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path archive = archives() / (std::string(c.name) + ".arc");
    c.make(archive);
    fs::current_path(library());
    std::vector<std::string> notes;
    std::vector<MemberResult> declined;
    MemberTarget target;
    target.notes = &notes;
    target.declined = &declined;
    EXPECT_FALSE(ExtractRootMembersInProcess(c.format, archive.string(), kNames, target));
    EXPECT_EQ(EntriesOf(library()), FolderEntries{});
    EXPECT_EQ(declined, c.declined);
    EXPECT_EQ(notes, std::vector<std::string>{});  // the tool has yet to judge
  }
}

// Where the readers in process take the archive, what they leave of a wanted name is named.
TEST_F(LibraryExtractorTest, WhatTheReadersTakeTheArchiveButLeaveIsNamed) {
  const std::string desc = "Stored description line\r\n";
  struct Case {
    const char* name;
    const ArchiveFormat& format;
    std::function<void(const fs::path&)> make;
    std::vector<std::string> notes;
  };
  const Case cases[] = {
      {"damaged arj member",
       kArjRow,
       [&](const fs::path& archive) {
         MakeArj(archive, {{"FILE_ID.DIZ", desc}}, Packing::kStored);
         ReplaceInFile(archive, "Stored", "Spoilt");
       },
       {"File_ID.Diz is damaged"}},
      {"garbled arj member",
       kArjRow,
       [&](const fs::path& archive) {
         MakeArjWith(archive, {{"FILE_ID.DIZ", desc}}, {"a", "-gsecret"});
       },
       {"File_ID.Diz is encrypted"}},
      {"lzh method lhasa lacks",
       kLzhRow,
       [&](const fs::path& archive) {
         MakeLzh(archive, {{"DESC.SDI", "x"}}, LzhMethod::kLh0);
         PatchLzhHeaders(archive, "-lh0-", "-lh2-");
       },
       {"Desc.Sdi is packed by an unknown method"}},
      {"zip folder under a name",
       kZipRow,
       [&](const fs::path& archive) {
         fs::path staged = archives() / "folder";
         fs::create_directories(staged / "FILE_ID.DIZ");
         ASSERT_EQ(std::system(("cd '" + staged.string() + "' && zip -q '" + archive.string() +
                                "' FILE_ID.DIZ")
                                   .c_str()),
                   0);
       },
       {"File_ID.Diz is a folder"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path archive = archives() / (std::string(c.name) + ".arc");
    c.make(archive);
    fs::current_path(library());
    std::vector<std::string> notes;
    MemberTarget target;
    target.notes = &notes;
    EXPECT_TRUE(ExtractRootMembersInProcess(c.format, archive.string(), kNames, target));
    EXPECT_EQ(notes, c.notes);
    EXPECT_EQ(EntriesOf(library()), FolderEntries{});
  }
}

// No one reads an encrypted member without its password: unzip skips it, and so does the reader,
// which names it, beside a member that is not encrypted (zip encrypts each run's members alone).
TEST_F(LibraryExtractorTest, EncryptedZipMemberIsLeftAndNamedWithoutATool) {
  fs::path archive = archives() / "locked.zip";
  MakeZip(archive, {{"FILE_ID.DIZ", "secret\r\n"}}, Packing::kCompressed, "secret");
  fs::path staged = archives() / "staged";
  fs::create_directories(staged);
  std::ofstream(staged / "DESC.SDI", std::ios::binary) << "open\r\n";
  ASSERT_EQ(
      std::system(
          ("cd '" + staged.string() + "' && zip -q '" + archive.string() + "' DESC.SDI").c_str()),
      0);
  ExtractWithTools(kZipRow, archive);
  fs::current_path(library());
  std::vector<std::string> notes;
  EXPECT_TRUE(ExtractRootMembersInProcess(kZipRow, archive.string(), kNames, {{}, {}, &notes}));
  EXPECT_EQ(notes, (std::vector<std::string>{"File_ID.Diz is encrypted"}));
  EXPECT_EQ(EntriesOf(library()), EntriesOf(tools()));
  EXPECT_EQ(EntriesOf(library()), FolderEntries({{"Desc.Sdi", Extracted("open\r\n")}}));
}

// lhasa is of the library the reader uses: what the library cannot decode, or cannot find a
// header of, the tool extracts nothing of either, and neither way starts a tool for it.
TEST_F(LibraryExtractorTest, WhatTheLibraryCannotReadTheToolLeavesToo) {
  const std::string desc(200, 'd');  // compressible, so jlha packs it with -lh5-
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    FolderEntries expected;
  };
  const Case cases[] = {
      {"a method lhasa lacks",
       [&](const fs::path& archive) {
         MakeLzh(archive, {{"DESC.SDI", desc}, {"FILE_ID.DIZ", "x"}});
         PatchLzhHeaders(archive, "-lh0-", "-lh2-");  // only the member too short to pack
       },
       FolderEntries({{"Desc.Sdi", Extracted(desc)}})},
      {"no LZH header at all",
       [&](const fs::path& archive) {
         MakeZip(archive, {{"DESC.SDI", desc}});
       },
       FolderEntries{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path archive = archives() / (std::string(c.name) + ".lzh");
    c.make(archive);
    ExpectBothWaysLeave(kLzhRow, archive, c.expected);
    for (const fs::path& place : {tools(), library()}) {
      fs::remove_all(place);
      fs::create_directory(place);
    }
  }
}

// arj extracts each file of a chapter archive as its last chapter holds it, and nothing that the
// last chapter left out; so does the reader.
TEST_F(LibraryExtractorTest, ChapterArchiveGivesItsLastChapter) {
  fs::path archive = archives() / "chapters.arj";
  MakeArjWith(archive, {{"FILE_ID.DIZ", "first\r\n"}, {"DESC.SDI", "left out later\r\n"}}, {"ac"});
  fs::path staged = archives() / "staged";
  fs::create_directories(staged);
  std::ofstream(staged / "FILE_ID.DIZ", std::ios::binary) << "second, and longer\r\n";
  ASSERT_EQ(std::system(("cd '" + staged.string() + "' && touch -d 2030-01-01 FILE_ID.DIZ && " +
                         "arj ac -y -+ '" + archive.string() + "' FILE_ID.DIZ >/dev/null")
                            .c_str()),
            0);
  ExpectBothWaysLeave(kArjRow, archive,
                      FolderEntries({{"File_ID.Diz", Extracted("second, and longer\r\n")}}));
}

TEST_F(LibraryExtractorTest, NamesThatAreNotPlainGoToTheTools) {
  fs::path archive = archives() / "game.zip";
  MakeZip(archive, {{"DESC.SDI", "x"}});
  fs::current_path(library());
  for (const char* name : {"../Desc.Sdi", "-Desc.Sdi", ".Desc.Sdi", "D*.Sdi", "/tmp/x"}) {
    EXPECT_FALSE(ExtractRootMembersInProcess(kZipRow, archive.string(), {name})) << name;
  }
  EXPECT_EQ(EntriesOf(library()), FolderEntries{});
}

TEST_F(LibraryExtractorTest, ArchiveThatIsNoFileHoldsNothing) {
  // Opening a FIFO for reading would wait for a writer for ever.
  fs::path fifo = archives() / "pipe.zip";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  fs::current_path(library());
  EXPECT_TRUE(ExtractRootMembersInProcess(kZipRow, fifo.string(), kNames));
  EXPECT_TRUE(ExtractRootMembersInProcess(kZipRow, archives().string(), kNames));
  EXPECT_EQ(EntriesOf(library()), FolderEntries{});
}

}  // namespace
}  // namespace descpull::testing
