// Description files far over the member bound, in whole runs of the real binary: each upload
// gets the description that the real extractor's whole file gives, read by the board's text
// rules, with no tool on PATH; the log tells which members were read only in part.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/checks/crc32.h"
#include "support/ace_packer.h"
#include "support/ace_writer.h"
#include "support/archives.h"
#include "support/format_fixtures.h"
#include "support/host_tree.h"
#include "support/list_entry.h"
#include "support/old_packers.h"

namespace descpull::testing {
namespace large_descriptions {

namespace fs = std::filesystem;

constexpr size_t kWidth = 60;
constexpr size_t kKept = 32767;
constexpr size_t kMostLines = 50;

// The board's reading of a description file, written apart from the program's: lines end at CR
// LF, CR or LF, a Ctrl-Z ends the text, zero bytes are dropped, only the first 32767 bytes of a
// line count; each line trimmed of spaces and cut to the width. The one-line file gives its
// first line, the other its first 50 lines that are not blank.
std::vector<std::string> Judged(const std::string& text, bool oneLine) {
  std::vector<std::string> lines, found;
  std::string line;
  bool ended = true;
  for (size_t at = 0; at < text.size() && text[at] != '\x1A'; ++at) {
    char c = text[at];
    ended = false;
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      ended = true;
      if (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
    } else if (c != '\0' && line.size() < kKept) {
      line += c;
    }
  }
  if (!ended) lines.push_back(line);
  for (const std::string& each : lines) {
    size_t first = each.find_first_not_of(' ');
    std::string trimmed = first == std::string::npos
                              ? ""
                              : each.substr(first, each.find_last_not_of(' ') - first + 1);
    if (oneLine) return {trimmed.substr(0, kWidth)};
    if (!trimmed.empty() && found.size() < kMostLines) found.push_back(trimmed.substr(0, kWidth));
  }
  if (oneLine) return {""};
  return found;
}

// A line of the text with its number, long enough to be cut.
std::string Lines(int count, const char* end = "\r\n") {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += "Line " + std::to_string(i) + " of a description that goes on and on and on" + end;
  return text;
}

// Where the shared corpus keeps its archives with large description files, beside its archives.

fs::path BigCorpusArchive(const std::string& name) {
  fs::path found = CorpusArchive(name);
  if (!found.empty()) return found;
  fs::path big = SharedCorpusFolder("formats2/big") / name;
  return fs::exists(big) ? big : fs::path();
}

void PutSize(std::string& bytes, size_t at, size_t value) {
  bytes[at] = static_cast<char>(value & 0xff);
  bytes[at + 1] = static_cast<char>(value >> 8 & 0xff);
}

uint32_t Le(const std::string& bytes, size_t at, int size) {
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

// A RAR 4 archive whose one file header takes `name` for its member's, its CRC made anew.
std::string WithRarMemberNamed(const std::string& archive, const std::string& name) {
  constexpr size_t kMarker = 7, kNameSizeAt = 26, kNameAt = 32, kLargeSizes = 8;
  constexpr uint8_t kFileHeader = 0x74;
  constexpr uint16_t kLongBlock = 0x8000, kLarge = 0x100;
  for (size_t at = kMarker; at + kNameAt <= archive.size();) {
    uint16_t flags = static_cast<uint16_t>(Le(archive, at + 3, 2));
    size_t size = Le(archive, at + 5, 2);
    if (static_cast<uint8_t>(archive[at + 2]) == kFileHeader) {
      size_t nameAt = at + kNameAt + ((flags & kLarge) != 0 ? kLargeSizes : 0);
      size_t oldSize = Le(archive, at + kNameSizeAt, 2);
      std::string header = archive.substr(at, nameAt - at) + name +
                           archive.substr(nameAt + oldSize, at + size - nameAt - oldSize);
      PutSize(header, 5, header.size());
      PutSize(header, kNameSizeAt, name.size());
      PutSize(header, 0, Crc32(std::string_view(header).substr(2)) & 0xffff);
      return archive.substr(0, at) + header + archive.substr(at + size);
    }
    at += size + ((flags & kLongBlock) != 0 ? Le(archive, at + 7, 4) : 0);
  }
  ADD_FAILURE() << "no file header";
  return archive;
}

struct Upload {
  std::string name;         // in the area
  fs::path archive;         // where it is made or found
  std::string member;       // the description file in it
  std::string extractInto;  // a command that extracts the archive $A into the current folder
  bool readInPart;          // the log says so: decoding stopped before the member's end
  std::string original = {};  // with no command: the bytes that the member was packed from
};

class LargeDescriptionsTest : public ::testing::Test {
 protected:
  LargeDescriptionsTest() {
    news = host.MakeFolder("FILES/NEW");
    host.WriteAreaTable({"C:\\FILES\\NEW\\"});
    made = host.root() / "made";
    fs::create_directories(made);
    // First on PATH: an extractor that ran would leave its mark.
    for (const char* tool : {"unzip", "arj", "lhasa", "7z", "arc"}) {
      fs::path fake = host.root() / "bin" / tool;
      host.WriteFile(fake, "#!/bin/sh\ntouch '" + ToolMark().string() + "'\n");
      fs::permissions(fake, fs::perms::owner_all);
    }
  }

  fs::path ToolMark() const { return host.root() / "a-tool-ran"; }

  // The member as the real extractor writes it.
  std::string Extracted(const Upload& upload) {
    if (upload.extractInto.empty()) return upload.original;
    fs::path folder = host.root() / ("judge-" + upload.name);
    fs::create_directories(folder);
    std::string command = "cd '" + folder.string() + "' && A='" + upload.archive.string() +
                          "' && { " + upload.extractInto + "; } >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    for (const auto& entry : fs::directory_iterator(folder))
      if (EqualsAnyCase(entry.path().filename().string(), upload.member))
        return ReadBytes(entry.path());
    ADD_FAILURE() << upload.member << " not extracted from " << upload.archive;
    return {};
  }

  static bool EqualsAnyCase(std::string a, std::string b) {
    for (char& c : a) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : b) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return a == b;
  }

  // Runs once over all the uploads, with no extractor on PATH, and checks each one's entry and
  // log line.
  void ExpectDescribed(const std::vector<Upload>& uploads, const std::string& formats) {
    std::string expected;
    std::vector<std::string> names;
    for (const Upload& upload : uploads) names.push_back(upload.name);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const Upload& upload = *std::find_if(uploads.begin(), uploads.end(),
                                           [&](const Upload& u) { return u.name == name; });
      fs::copy_file(upload.archive, news / upload.name);
      expected +=
          ListEntry(name, Judged(Extracted(upload), EqualsAnyCase(upload.member, "DESC.SDI")));
    }
    ProgramResult result = host.Run({"1"}, {{"DESCPULL_LOG", "-"}, {"DESCPULL_FORMATS", formats}});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_FALSE(fs::exists(ToolMark()));
    ASSERT_EQ(host.Imports().size(), 1u) << result.output;
    EXPECT_EQ(host.Imports()[0].list, expected);
    for (const Upload& upload : uploads) {
      size_t line = result.output.find("\\" + upload.name + ": ");
      ASSERT_NE(line, std::string::npos) << upload.name << "\n" << result.output;
      std::string logged = result.output.substr(line, result.output.find('\n', line) - line);
      EXPECT_EQ(logged.find("read in part, its CRC not checked") != std::string::npos,
                upload.readInPart)
          << logged;
      EXPECT_EQ(logged.find("no description"), std::string::npos) << logged;
    }
  }

  HostTree host;
  fs::path news, made;
};

constexpr const char* kUnzip = "unzip -qq \"$A\"";
constexpr const char* kArj = "arj e -y \"$A\"";
constexpr const char* kLhasa = "lhasa xq \"$A\"";
constexpr const char* kUnar = "unar -q -f -D \"$A\"";

// Cases for the formats laid out here: many lines; 2 MiB of blank lines before three lines and
// 1 MiB of spaces, read to the end and checked; a first line of 2 MiB in the one-line file.
struct LaidOut {
  const char* name;
  std::string member;
  std::string bytes;
  bool readInPart;
};

std::vector<LaidOut> LaidOutCases() {
  return {
      {"LINES", "FILE_ID.DIZ", Lines(33000), true},
      {"BLANK", "FILE_ID.DIZ",
       std::string(1 << 20, ' ') + "\r\n" + std::string((1 << 20) - 2, '\n') +
           "  first  \r\nsecond\rthird\n" + std::string(1 << 20, ' '),
       false},
      {"LONG", "DESC.SDI", std::string(2 << 20, 'w') + "\r\n" + Lines(1000), true},
  };
}

// 3.2 MB and 40 MB of lines, whose first lines are all a description needs; 2 MiB of blank
// lines before three lines and 1 MiB of spaces after them, read to the member's end and checked;
// a first line of 2 MiB in the one-line file, whose start is all it needs; a line that goes on
// past the 4 MiB that are decoded at most.
TEST_F(LargeDescriptionsTest, MadeZipsStoredAndDeflated) {
  const std::string blank = std::string(1 << 20, ' ') + "\r\n" + std::string((1 << 20) - 2, '\n') +
                            "  first  \r\nsecond\rthird\n" + std::string(1 << 20, ' ');
  const std::string longLine = std::string(2 << 20, 'w') + "\r\n" + Lines(1000);
  struct Made {
    const char* name;
    std::string member;
    std::string bytes;
    bool readInPart;
  };
  const Made cases[] = {
      {"LINES", "FILE_ID.DIZ", Lines(33000), true},
      {"LF", "file_id.diz", Lines(40000, "\n"), true},
      {"BLANK", "FILE_ID.DIZ", blank, false},
      {"LONG", "DESC.SDI", longLine, true},
      {"HUGE", "FILE_ID.DIZ", Lines(60) + std::string(40 << 20, 'h'), true},
      // Decoding stops at 4 MiB, with the line still going on.
      {"CAPPED", "FILE_ID.DIZ", Lines(3) + std::string(5 << 20, ' ') + "late\r\n", true},
  };
  std::vector<Upload> uploads;
  for (const Made& c : cases)
    for (Packing packing : {Packing::kCompressed, Packing::kStored}) {
      std::string stem = std::string(c.name) + (packing == Packing::kStored ? "0" : "9");
      std::vector<ArchiveMember> members = {{c.member, c.bytes}, {"SMALL.TXT", "small\r\n"}};
      MakeZip(made / (stem + ".ZIP"), members, packing);
      uploads.push_back({stem + ".ZIP", made / (stem + ".ZIP"), c.member, kUnzip, c.readInPart});
      MakeArj(made / (stem + ".ARJ"), members, packing);
      uploads.push_back({stem + ".ARJ", made / (stem + ".ARJ"), c.member, kArj, c.readInPart});
    }
  ExpectDescribed(uploads, "ZIP ARJ");
}

// jlha is slow to start: one archive of every case.
TEST_F(LargeDescriptionsTest, MadeLzhs) {
  MakeLzh(made / "LH5.LZH", {{"FILE_ID.DIZ", "\r\n" + Lines(40000)}, {"SMALL.TXT", "small\r\n"}},
          LzhMethod::kLh5);
  MakeLzh(made / "LONG.LZH", {{"DESC.SDI", std::string(3 << 20, 'w') + "\r\n" + Lines(10)}},
          LzhMethod::kLh6);
  MakeLzh(made / "LH7.LZH", {{"FILE_ID.DIZ", Lines(1000) + std::string(3 << 20, ' ')}},
          LzhMethod::kLh7);
  ExpectDescribed({{"LH5.LZH", made / "LH5.LZH", "FILE_ID.DIZ", kLhasa, true},
                   {"LONG.LZH", made / "LONG.LZH", "DESC.SDI", kLhasa, true},
                   {"LH7.LZH", made / "LH7.LZH", "FILE_ID.DIZ", kLhasa, true}},
                  "LZH");
}

// ZOO members stored and packed by LZW, judged by unar; one -lh5- member (jlha is slow to
// start); a stream that goes on past the 4 MiB that are decoded at most.
TEST_F(LargeDescriptionsTest, LaidOutZoos) {
  if (!HaveProgram("unar")) GTEST_SKIP() << "unar is not installed";
  std::vector<Upload> uploads;
  auto add = [&](const std::string& stem, const std::vector<ZooMember>& members,
                 const std::string& member, bool readInPart) {
    WriteBytes(made / (stem + ".ZOO"), LayOutZoo(members));
    uploads.push_back({stem + ".ZOO", made / (stem + ".ZOO"), member, kUnar, readInPart});
  };
  for (const LaidOut& c : LaidOutCases()) {
    add(std::string(c.name) + "0", {{c.member, 0, c.bytes, c.bytes}, {"SMALL.TXT", 0, "s", "s"}},
        c.member, c.readInPart);
    add(std::string(c.name) + "1", {{c.member, 1, c.bytes, PackZooLzw(c.bytes)}}, c.member,
        c.readInPart);
  }
  const std::string lh5 = "\r\n\r\n" + Lines(40000);
  add("LH5", {{"FILE_ID.DIZ", 2, lh5, Lh5Stream(made, lh5)}}, "FILE_ID.DIZ", true);
  const std::string capped = Lines(3) + std::string(5 << 20, ' ') + "late\r\n";
  add("CAPPED", {{"FILE_ID.DIZ", 1, capped, PackZooLzw(capped)}}, "FILE_ID.DIZ", true);
  ExpectDescribed(uploads, "ZOO");
}

// ACE members of ACE 1.0's LZ77 and of ACE 2.0's blocks through their filters, and in a solid
// archive behind another member, judged by the bytes they were packed from: no free tool
// extracts ACE, and the reader's own tests judge its decoding by unace's archives.
TEST_F(LargeDescriptionsTest, LaidOutAces) {
  std::vector<Upload> uploads;
  auto add = [&](const std::string& stem, const std::vector<AceMember>& members, bool solid,
                 const AceMember& description, bool readInPart) {
    WriteBytes(made / (stem + ".ACE"), LayOutAce(members, solid));
    uploads.push_back({stem + ".ACE", made / (stem + ".ACE"), description.path, "", readInPart,
                       description.original});
  };
  for (const LaidOut& c : LaidOutCases()) {
    AceMember lz77{c.member, c.bytes};
    lz77.method = 1;
    lz77.packed = PackAceLz77(c.bytes);
    add(std::string(c.name) + "1", {lz77, {"SMALL.TXT", "small\r\n"}}, false, lz77, c.readInPart);
    // An E8/E9 part, a delta part and a plain one, the lines running on through each.
    AceMember blocks{c.member, c.bytes};
    blocks.method = 2;
    const size_t exe = 40001, delta = 3 << 16;
    blocks.packed = PackAceBlocks(
        c.bytes, {{exe, 2}, {delta, 1, 4, 1 << 16}, {c.bytes.size() - exe - delta, 0}});
    add(std::string(c.name) + "2", {blocks}, false, blocks, c.readInPart);
  }
  const std::string before = Lines(20000);
  const std::string lines = "\r\n" + Lines(30000);
  AceMember first{"README.TXT", before};
  first.method = 1;
  first.packed = PackAceLz77(before);
  AceMember solid{"FILE_ID.DIZ", lines};
  solid.method = 1;
  solid.packed = PackAceLz77(lines, 32767, before);
  add("SOLID", {first, solid}, true, solid, true);
  ExpectDescribed(uploads, "ACE");
}

TEST_F(LargeDescriptionsTest, CorpusUploadsOfEveryFormat) {
  struct Format {
    const char* ending;
    const char* extractInto;
  };
  const Format formats[] = {{"zip", kUnzip},
                            {"arj", kArj},
                            {"lzh", kLhasa},
                            {"7z", "7z x -y \"$A\""},
                            {"arc", "arc x \"$A\""}};
  std::vector<Upload> uploads;
  for (const Format& format : formats)
    for (const char* kind : {"lines", "blank", "long"}) {
      std::string file = std::string("made_") + format.ending + "_" + kind + "." + format.ending;
      fs::path archive = BigCorpusArchive(file);
      if (archive.empty())
        GTEST_SKIP() << file << " not in " << CorpusPlaces() << " nor " << SharedCorpusFolder("formats2/big").string();
      std::string name = std::string(kind).substr(0, 5) + "." + format.ending;
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      uploads.push_back({name, archive, std::string(kind) == "long" ? "DESC.SDI" : "FILE_ID.DIZ",
                         format.extractInto, std::string(kind) != "blank"});
    }
  fs::path ppmd = BigCorpusArchive("made_7zppmd_lines.7z");
  if (ppmd.empty())
    GTEST_SKIP() << "made_7zppmd_lines.7z not in " << CorpusPlaces() << " nor " << SharedCorpusFolder("formats2/big").string();
  uploads.push_back({"PPMD.7Z", ppmd, "FILE_ID.DIZ", "7z x -y \"$A\"", true});
  ExpectDescribed(uploads, "ZIP ARJ LZH 7Z ARC");
}

// Published RAR 2.9 archives of one text member of 20 MB (LZSS blocks) and 241 MB (PPMd and LZSS
// blocks), taken as FILE_ID.DIZ: its first lines are decoded and the rest never is. unar judges.
TEST_F(LargeDescriptionsTest, PublishedRarsWithMembersOf20And241Megabytes) {
  if (!HaveProgram("unar")) GTEST_SKIP() << "unar is not installed";
  std::vector<Upload> uploads;
  for (const char* file : {"la_rar_multi_lzss_blocks.rar", "la_rar_ppmd_lzss_conversion.rar"}) {
    fs::path archive = CorpusArchive(file);
    if (archive.empty())
      archive = SharedCorpusFolder("formats/rar") / file;
    if (!fs::exists(archive))
      GTEST_SKIP() << file << " not in " << CorpusPlaces() << " nor "
                   << SharedCorpusFolder("formats/rar").string();
    std::string name = std::string(file).substr(7, 5) + ".RAR";
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    fs::path renamed = made / name;
    WriteBytes(renamed, WithRarMemberNamed(ReadBytes(archive), "FILE_ID.DIZ"));
    // Its first mebibyte holds far more than the lines need; unar stops when the pipe closes.
    uploads.push_back({name, renamed, "FILE_ID.DIZ",
                       "unar -q -o - \"$A\" | head -c 1048576 > FILE_ID.DIZ", true});
  }
  ExpectDescribed(uploads, "RAR");
}

}  // namespace large_descriptions
}  // namespace descpull::testing
