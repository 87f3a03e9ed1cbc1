// Description files are uploaders' bytes. Real ones from public collections, and made ones
// (binary junk, runs of zero bytes, thousands of blank lines, a line of 200 MB), each as
// "File_ID.Diz" and as "Desc.Sdi" in a real archive, through whole runs of the real binary: every
// entry is well formed, and nothing of a file's bytes is changed but split into lines, trimmed
// and cut.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/archives.h"
#include "support/host_tree.h"
#include "support/list_entry.h"
#include "support/program_runs.h"

namespace descpull::testing {
namespace {

namespace fs = std::filesystem;

constexpr size_t kWidth = 60;
constexpr size_t kMostLines = 50;

// The lines of a text file by the DOS line rules, written out here once more, apart from the
// program's reader: a CR ends a line and swallows a LF after it; any other LF is a byte of the
// line, and so is a CR right after such a LF; zero bytes are dropped; a Ctrl-Z ends the file.
std::vector<std::string> DosLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t at = 0;
  auto atEnd = [&] { return at >= bytes.size() || bytes[at] == '\x1a'; };
  while (!atEnd()) {
    std::string line;
    while (!atEnd()) {
      char c = bytes[at++];
      if (c == '\r') {
        if (at < bytes.size() && bytes[at] == '\n') ++at;
        break;
      }
      if (c == '\0') continue;
      line += c;
      if (c == '\n' && at < bytes.size() && bytes[at] == '\r') line += bytes[at++];
    }
    lines.push_back(line);
  }
  return lines;
}

// The lines of a description file, written out here once more, apart from the program's reader:
// CR LF, CR and LF alone each end a line; zero bytes are dropped; a Ctrl-Z ends the file.
std::vector<std::string> DescriptionFileLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t at = 0;
  auto atEnd = [&] { return at >= bytes.size() || bytes[at] == '\x1a'; };
  while (!atEnd()) {
    std::string line;
    while (!atEnd()) {
      char c = bytes[at++];
      if (c == '\r' && at < bytes.size() && bytes[at] == '\n') ++at;
      if (c == '\r' || c == '\n') break;
      if (c != '\0') line += c;
    }
    lines.push_back(line);
  }
  return lines;
}

std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Trimmed, then cut or filled to 60. Where a cut was needed, an ESC among the last bytes goes
// with all after it when only '[' and bytes 0x20-0x3F follow it, or nothing: a colour sequence
// that the cut left unfinished.
std::string Fit(const std::string& text) {
  std::string line = Trim(text).substr(0, std::min(kWidth, Trim(text).size()));
  if (Trim(text).size() > kWidth) {
    for (size_t escape = line.size(); escape-- > 0;) {
      if (line[escape] != '\x1b') continue;
      bool open = escape + 1 == line.size() || line[escape + 1] == '[';
      for (size_t i = escape + 2; open && i < line.size(); ++i)
        open = line[i] >= 0x20 && line[i] <= 0x3f;
      if (open) line.erase(escape);
      break;
    }
  }
  return line + std::string(kWidth - line.size(), ' ');
}

// The entry an archive with only this "File_ID.Diz", or only this "Desc.Sdi", must get.
std::string ExpectedEntry(const std::string& name, const std::string& bytes, bool oneLine) {
  std::vector<std::string> kept;
  std::vector<std::string> lines = DescriptionFileLines(bytes);
  if (oneLine) {
    kept.push_back(Fit(lines.empty() ? "" : lines[0]));
  } else {
    for (const std::string& line : lines)
      if (!Trim(line).empty() && kept.size() < kMostLines) kept.push_back(Fit(line));
  }
  return ListEntry(name, kept);
}

// Each line of the list, read by the same rules the host's import reads it with, is a full
// 73-column line (13 for an entry without a line), no entry has more than 50, and every LF
// follows a CR: none of an uploader's line ends reaches the list.
void ExpectWellFormed(const std::string& list) {
  ASSERT_TRUE(list.ends_with("\r\n"));
  for (size_t lf = list.find('\n'); lf != std::string::npos; lf = list.find('\n', lf + 1))
    EXPECT_TRUE(lf > 0 && list[lf - 1] == '\r') << "a bare LF at byte " << lf;
  for (size_t cr = list.find('\r'); cr != std::string::npos; cr = list.find('\r', cr + 1))
    EXPECT_TRUE(cr + 1 < list.size() && list[cr + 1] == '\n') << "a bare CR at byte " << cr;
  size_t linesOfEntry = 0;
  for (const std::string& line : DosLines(list)) {
    bool first = line[0] != ' ';
    linesOfEntry = first ? 1 : linesOfEntry + 1;
    EXPECT_TRUE(line.size() == 73 || (first && line.size() == 13))
        << "a line of " << line.size() << ": " << line;
    EXPECT_LE(linesOfEntry, kMostLines) << line;
  }
}

struct Upload {
  std::string name;  // 8.3, in the area
  std::string bytes;
  bool oneLine;  // as "Desc.Sdi", else as "File_ID.Diz"
};

class HostileDescriptionTest : public ::testing::Test {
 protected:
  HostileDescriptionTest() {
    area = host.MakeFolder("FILES/DIZ");
    host.WriteAreaTable({"C:\\FILES\\DIZ\\"});
  }

  // Each upload as a real ZIP; one run; the one import holds each expected entry, in order.
  void ExpectEntries(std::vector<Upload> uploads) {
    std::sort(uploads.begin(), uploads.end(),
              [](const Upload& a, const Upload& b) { return a.name < b.name; });
    std::string expected;
    for (const Upload& upload : uploads) {
      MakeZip(area / upload.name, {{upload.oneLine ? "DESC.SDI" : "FILE_ID.DIZ", upload.bytes}});
      expected += ExpectedEntry(upload.name, upload.bytes, upload.oneLine);
    }
    ProgramResult result = host.Run({"ALL"});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    std::vector<ImportRecord> imports = host.Imports();
    ASSERT_EQ(imports.size(), 1u);
    ExpectWellFormed(imports[0].list);
    EXPECT_EQ(imports[0].list, expected);
  }

  HostTree host;
  fs::path area;
};

TEST_F(HostileDescriptionTest, RealFilesFromPublicCollections) {
  fs::path corpus = fs::path(DESCPULL_SOURCE_DIR) / ".." / "shared" / "corpus" / "diz";
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no description corpus at " << corpus;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    std::string extension = entry.path().extension().string();
    if (extension == ".diz" || extension == ".sdi") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());

  std::vector<Upload> uploads;
  for (size_t i = 0; i < files.size(); ++i) {
    std::string bytes = HostTree::ReadFile(files[i]);
    std::string stem = std::to_string(1000 + i).substr(1);
    uploads.push_back({"D" + stem + ".ZIP", bytes, false});
    uploads.push_back({"S" + stem + ".ZIP", bytes, true});
  }
  ExpectEntries(uploads);
}

TEST_F(HostileDescriptionTest, MadeFiles) {
  std::mt19937 random(6);
  std::string junk;
  for (int i = 0; i < 20000; ++i) junk += static_cast<char>(random() & 0xFF);
  std::string junkWithoutCtrlZ = junk;
  for (char& c : junkWithoutCtrlZ)
    if (c == '\x1a') c = 'z';
  std::string blankLines;
  for (int i = 0; i < 5000; ++i) blankLines += i % 2 ? "\r\n" : "   \r\n";
  const std::vector<std::pair<std::string, std::string>> files = {
      {"JUNK", junk},
      {"JUNKNOZ", junkWithoutCtrlZ},
      {"ZEROS", std::string(100000, '\0')},
      {"ZEROLINE", std::string(5000, '\0') + "after zeros" + std::string(5000, '\0') + "\r\nnext"},
      {"BLANKS", blankLines + "  the only line  \r\n" + blankLines},
      {"MANY",
       [] {
         std::string many;
         for (int i = 0; i < 3000; ++i) many += "line " + std::to_string(i) + "\r\n";
         return many;
       }()},
      {"CRONLY", "one\rtwo\rthree"},
      {"LFCRLF", "a\n\r\nb\r\nc"},
      {"CTRLZ",
       "\x1a"
       "hidden\r\n"},
      {"LFAT60", std::string(59, 'x') + "\nnext line\n"},
      {"LFONLY", "one\n\n  two  \nthree"},
      {"MIXED", "crlf\r\ncr\rlf\nlfcr\n\rend"},
      // Colour sequences that the cut leaves open, or a lone ESC at it; complete ones and lines
      // that need no cut keep theirs.
      {"ANSIOPEN",
       std::string(56, 'a') + "\x1b[1;31mred\r\n" + std::string(58, 'b') + "\x1b[0m and more\r\n"},
      {"ANSIESC", std::string(59, 'c') + "\x1b[0m\r\n"},
      {"ANSIDONE", std::string(54, 'd') + "\x1b[31m tail\r\n\x1b[1;33m" + std::string(70, 'e')},
      {"ANSIFITS", std::string(50, 'f') + "\x1b[1;31\r\n"},
      {"EMPTY", ""},
  };
  std::vector<Upload> uploads;
  for (const auto& [stem, bytes] : files) {
    uploads.push_back({stem.substr(0, 7) + "D.ZIP", bytes, false});
    uploads.push_back({stem.substr(0, 7) + "S.ZIP", bytes, true});
  }
  ExpectEntries(uploads);
}

// A ZIP of 200 MB of one line, streamed, so the test never holds it.
void MakeHugeZip(const fs::path& path, const std::string& member, uint64_t size) {
  archive* writer = archive_write_new();
  archive_write_set_format_zip(writer);
  archive_write_set_options(writer, "zip:compression=deflate,zip:compression-level=1");
  ASSERT_EQ(archive_write_open_filename(writer, path.c_str()), ARCHIVE_OK);
  archive_entry* entry = archive_entry_new();
  archive_entry_set_pathname(entry, member.c_str());
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_entry_set_perm(entry, 0644);
  archive_entry_set_size(entry, static_cast<la_int64_t>(size));
  ASSERT_EQ(archive_write_header(writer, entry), ARCHIVE_OK);
  const std::string block(1 << 20, 'A');
  for (uint64_t written = 0; written < size; written += block.size())
    ASSERT_EQ(archive_write_data(writer, block.data(), block.size()),
              static_cast<la_ssize_t>(block.size()));
  archive_entry_free(entry);
  archive_write_close(writer);
  archive_write_free(writer);
}

// The member is over the extractors' size bound: only its start is decoded, as far as its one line
// is kept, or 4 MiB of the line that never ends; the run's memory stays far below the line's size.
TEST_F(HostileDescriptionTest, LineOf200MegabytesFromASmallArchive) {
  constexpr uint64_t kHuge = 200ull << 20;
  MakeHugeZip(area / "HUGED.ZIP", "FILE_ID.DIZ", kHuge);
  MakeHugeZip(area / "HUGES.ZIP", "DESC.SDI", kHuge);
  ASSERT_LT(fs::file_size(area / "HUGED.ZIP"), 1u << 20);
  MakeZip(area / "OTHER.ZIP", {{"FILE_ID.DIZ", "the next upload\r\n"}});

  // The peak of a process includes what it had before its exec, a copy of this test's own; a run
  // that reads nothing but the table shows that part.
  RunSetup baseline{{"C:\\NOWHERE\\X.ZIP"}, {}, host.root() / "run.out", std::nullopt};
  long baselineKb = WaitForRun(StartDescpull(host, baseline), baseline.output).maxResidentKb;
  RunSetup setup{{"ALL"}, {}, host.root() / "run.out", std::nullopt};
  FinishedRun run = WaitForRun(StartDescpull(host, setup), setup.output);

  ASSERT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_LT(run.maxResidentKb, baselineKb + 32 * 1024) << "kilobytes resident";
  std::vector<ImportRecord> imports = host.Imports();
  ASSERT_EQ(imports.size(), 1u);
  EXPECT_EQ(imports[0].list, ExpectedEntry("HUGED.ZIP", std::string(60, 'A'), false) +
                                 ExpectedEntry("HUGES.ZIP", std::string(60, 'A'), true) +
                                 ExpectedEntry("OTHER.ZIP", "the next upload\r\n", false));
  for (const auto& entry : fs::recursive_directory_iterator(host.root()))
    EXPECT_LT(entry.is_regular_file() ? entry.file_size() : 0, 1u << 20) << entry.path();
}

}  // namespace
}  // namespace descpull::testing
