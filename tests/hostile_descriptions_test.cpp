// Description files are uploaders' bytes. Real ones from public collections, and made ones
// (binary junk, runs of zero bytes, thousands of blank lines, a line of 200 MB), each as
// "File_ID.Diz" and as "Desc.Sdi" in a real archive, through whole runs of the real binary: every
// entry is well formed, and nothing of a file's bytes is changed but trimmed and cut.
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

std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Trimmed, then cut or filled to 60; a LF that the cut leaves last is cut as well.
std::string Fit(const std::string& text) {
  std::string line = Trim(text).substr(0, std::min(kWidth, Trim(text).size()));
  if (line.size() == kWidth && line.back() == '\n') line.pop_back();
  return line + std::string(kWidth - line.size(), ' ');
}

// The entry an archive with only this "File_ID.Diz", or only this "Desc.Sdi", must get.
std::string ExpectedEntry(const std::string& name, const std::string& bytes, bool oneLine) {
  std::vector<std::string> kept;
  std::vector<std::string> lines = DosLines(bytes);
  if (oneLine) {
    kept.push_back(Fit(lines.empty() ? "" : lines[0]));
  } else {
    for (const std::string& line : lines)
      if (!Trim(line).empty() && kept.size() < kMostLines) kept.push_back(Fit(line));
  }
  std::string entry = name + std::string(13 - name.size(), ' ') + (kept.empty() ? "" : kept[0]);
  entry += "\r\n";
  for (size_t k = 1; k < kept.size(); ++k) entry += std::string(13, ' ') + kept[k] + "\r\n";
  return entry;
}

// Each line of the list, read by the same rules the host's import reads it with, is a full
// 73-column line (13 for an entry without a line), and no entry has more than 50.
void ExpectWellFormed(const std::string& list) {
  ASSERT_TRUE(list.ends_with("\r\n"));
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
      {"MANY", [] {
         std::string many;
         for (int i = 0; i < 3000; ++i) many += "line " + std::to_string(i) + "\r\n";
         return many;
       }()},
      {"CRONLY", "one\rtwo\rthree"},
      {"LFCRLF", "a\n\r\nb\r\nc"},
      {"CTRLZ", "\x1a" "hidden\r\n"},
      {"LFAT60", std::string(59, 'x') + "\nnext line\n"},  // the cut leaves a LF last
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

// The member is over the extractors' size bound: it is never written out, and the run's memory
// stays far below the line's size.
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
  EXPECT_EQ(imports[0].list, ExpectedEntry("OTHER.ZIP", "the next upload\r\n", false));
  for (const auto& entry : fs::recursive_directory_iterator(host.root()))
    EXPECT_LT(entry.is_regular_file() ? entry.file_size() : 0, 1u << 20) << entry.path();
}

}  // namespace
}  // namespace descpull::testing
