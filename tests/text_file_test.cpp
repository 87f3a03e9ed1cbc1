/*
 * Checks how text and record files are read and written, byte by byte, and the messages their
 * failures stop with. Byte patterns for reading and injected failures run on an in-memory
 * platform, while the writer fixture goes through the real platform to a temporary folder, so that
 * the stored bytes can be compared. Failures are turned into strings, with an empty one when
 * nothing stopped.
 */
#include "run/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/drive_map.h"
#include "platform/posix_dos.h"
#include "platform/stopping_failure.h"
#include "run/plain_file.h"
#include "support/memory_dos.h"

namespace descpull {
namespace {

namespace fs = std::filesystem;
using testing::MemoryDos;

// The length is given because a plain C string would end at its first zero byte.
std::string Bytes(const char* text, size_t length) { return std::string(text, length); }

std::vector<std::string> ReadAllLines(Dos& dos, const std::string& path) {
  TextReader reader(dos, path);
  std::vector<std::string> lines;
  while (!reader.AtEnd()) lines.push_back(reader.ReadLine(kMaxTextLength));
  return lines;
}

// The message a stopping failure would print, or "" when the action did not stop.
template <typename Action>
std::string FailureOf(Action action) {
  try {
    action();
  } catch (const StoppingFailure& failure) {
    return failure.what();
  }
  return "";
}

struct ReaderCase {
  // Becomes part of the test's name, so gtest needs it unique and made of letters, digits or
  // underscores.
  std::string name;
  std::string bytes;
  std::vector<std::string> lines;
};

class TextReaderTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(TextReaderTest, ReadsLinesUntilTheEnd) {
  const ReaderCase& c = GetParam();
  MemoryDos dos;
  dos.files["C:\\T.TXT"] = c.bytes;
  TextReader reader(dos, "C:\\T.TXT");
  std::vector<std::string> lines;
  while (!reader.AtEnd()) lines.push_back(reader.ReadLine(kMaxTextLength));
  EXPECT_EQ(lines, c.lines);
  // Past the end a read must stop the program instead of giving an empty line, which AtEnd alone
  // would not show.
  EXPECT_EQ(FailureOf([&] { reader.ReadLine(kMaxTextLength); }), "Input past end of file");
}

const std::string kLongLine(4095, 'x');  // its CR is the last byte of the first block

// CR ends a line and takes a directly following LF with it. In "A\r\r\nB" the first CR ends "A"
// and the second, with its LF, an empty line. A lone LF is data and makes the CR after it data. A
// zero byte is dropped but still parts a CR from its LF, so "A\r\0\nB\r" gives "A" and "\nB".
// Ctrl-Z ends the file wherever it stands. Literals split after \x1A keep a following hex digit
// out of the escape.
INSTANTIATE_TEST_SUITE_P(
    ByteStrings, TextReaderTest,
    ::testing::Values(
        ReaderCase{"Empty", "", {}},
        ReaderCase{"CrLf", "A\r\nB\r\n", {"A", "B"}},
        ReaderCase{"CrAlone", "A\rB\r", {"A", "B"}},
        ReaderCase{"NoLineEnd", "AB", {"AB"}},
        ReaderCase{"EmptyLines", "\r\n\r\r\n", {"", "", ""}},
        ReaderCase{"CrCrLf", "A\r\r\nB", {"A", "", "B"}},
        ReaderCase{"LfAloneIsData", "A\nB\n", {"A\nB\n"}},
        ReaderCase{"CrAfterLoneLfIsData", "A\n\rB\r\n", {"A\n\rB"}},
        ReaderCase{"LfAfterThatCrIsDataToo", "A\n\r\nB\rC", {"A\n\r\nB", "C"}},
        ReaderCase{"LfCrAtTheEnd", "A\n\r", {"A\n\r"}},
        ReaderCase{"ZeroBytesDropped", Bytes("\0A\0B\0\r\n", 7), {"AB"}},
        ReaderCase{"ZeroBytesLeftOverMakeALine", Bytes("A\r\n\0\0", 5), {"A", ""}},
        ReaderCase{"ZeroBetweenCrAndLf", Bytes("A\r\0\nB\r", 6), {"A", "\nB"}},
        ReaderCase{"CtrlZInTheMiddle", "A\r\nB\x1A" "C\r\nD\r\n", {"A", "B"}},
        ReaderCase{"CtrlZAtTheEnd", "A\r\n\x1A", {"A"}},
        ReaderCase{"CtrlZAfterCr", "A\r\x1A\nB", {"A"}},
        ReaderCase{"CtrlZFirst", "\x1A" "A\r\n", {}},
        ReaderCase{"HighBytesAndTabs", "\t\xff\x80 \r\n", {"\t\xff\x80 "}},
        ReaderCase{"CrLfAcrossBlocks", kLongLine + "\r\nB", {kLongLine, "B"}},
        ReaderCase{"LfCrAcrossBlocks", kLongLine + "\n\rB", {kLongLine + "\n\rB"}}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) { return info.param.name; });

TEST(TextReaderTest, KeepsOnlyThePartAskedFor) {
  MemoryDos dos;
  dos.files["C:\\T.TXT"] = "ABCDEF\r\nGH\r\n\nIJKL";
  TextReader reader(dos, "C:\\T.TXT");
  // The rest of the line, DEF, is skipped, so the next read starts at GH.
  EXPECT_EQ(reader.ReadLine(3), "ABC");
  EXPECT_EQ(reader.ReadLine(3), "GH");
  EXPECT_EQ(reader.ReadLine(2), "\nI");
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(FailureOf([&] { reader.ReadLine(3); }), "Input past end of file");
}

TEST(TextReaderTest, HundredMegabyteLineInBoundedMemory) {
  constexpr uint64_t kLineLength = 100ull << 20;
  const std::string head = "HEAD of a very long line";
  const std::string after = "\r\nNEXT\r\n";
  MemoryDos dos;
  // The content is computed from the offset, so the test itself holds no 100 MB. A read of 4096
  // bytes at offset 0 gets the 24 bytes of head and then one run of 4072.
  dos.ServeGenerated("C:\\HUGE.DIZ", kLineLength + after.size(),
                     [&](uint64_t offset, char* buffer, uint32_t count) {
                       for (uint32_t i = 0; i < count;) {
                         uint64_t at = offset + i;
                         if (at < head.size()) {
                           buffer[i++] = head[at];
                         } else if (at >= kLineLength) {
                           buffer[i++] = after[at - kLineLength];
                         } else {  // the middle, filled a run at a time
                           // The run stops at the end of the buffer or of the line, whichever is
                           // nearer, so the bytes after the line keep their place.
                           uint32_t run = static_cast<uint32_t>(
                               std::min<uint64_t>(count - i, kLineLength - at));
                           std::memset(buffer + i, 'x', run);
                           i += run;
                         }
                       }
                     });
  TextReader reader(dos, "C:\\HUGE.DIZ");
  std::string line = reader.ReadLine(60);
  EXPECT_EQ(line, head + std::string(60 - head.size(), 'x'));
  // The length alone would not show a string that had grown with the line and was then cut.
  EXPECT_LE(line.capacity(), 4096u);
  EXPECT_EQ(reader.ReadLine(60), "NEXT");
  EXPECT_TRUE(reader.AtEnd());

  // Read in blocks, not a byte at a time and not all at once.
  EXPECT_LE(dos.readSizes.size(), kLineLength / 4096 + 4);
  // The count above may reach 25604: 25600 blocks for the line, one for the 8 bytes after it and a
  // few to spare.
  EXPECT_LE(*std::max_element(dos.readSizes.begin(), dos.readSizes.end()), 4096u);
}

TEST(TextReaderTest, ClosesTheFileWhenItGoes) {
  MemoryDos dos;
  dos.files["C:\\T.TXT"] = "A";
  {
    TextReader reader(dos, "C:\\T.TXT");
    EXPECT_EQ(dos.openHandles(), 1);
  }
  EXPECT_EQ(dos.openHandles(), 0);
}

TEST(FileFailureTest, OpenFailuresStopWithTheirMessages) {
  struct Case {
    DosCode code;
    DosCode extended;
    std::string message;
  };
  // The extended error decides between two messages for access denied; the other codes are tested
  // with 0 there and settle the message themselves.
  const std::vector<Case> cases = {
      {dos_code::kFileNotFound, 0, "File not found"},
      {dos_code::kPathNotFound, 0, "Path not found"},
      {dos_code::kInvalidDrive, 0, "Path not found"},
      {dos_code::kTooManyOpenFiles, 0, "Too many files"},
      {dos_code::kAccessDenied, dos_code::kAccessDenied, "Path/File access error"},
      {dos_code::kAccessDenied, dos_code::kSharingViolation, "Permission denied"},
      {dos_code::kAccessDenied, dos_code::kLockViolation, "Permission denied"},
      {dos_code::kSharingViolation, 0, "Permission denied"},
      {dos_code::kLockViolation, 0, "Permission denied"},
  };
  for (const Case& c : cases) {
    MemoryDos dos;
    dos.openFailures["C:\\X.TXT"] = c.code;
    dos.extendedError = c.extended;
    EXPECT_EQ(FailureOf([&] { TextReader reader(dos, "C:\\X.TXT"); }), c.message) << c.code;
    EXPECT_EQ(FailureOf([&] { PlainFile file(dos, "C:\\X.TXT"); }), c.message) << c.code;
    EXPECT_EQ(FailureOf([&] { TextWriter writer(dos, "C:\\X.TXT", TextWriter::Mode::kReplace); }),
              c.message)
        << c.code;
  }
}

TEST(FileFailureTest, NamesThatNameNoFileAreBadFileNames) {
  for (std::string path : {std::string(), std::string("C:\\*.TXT"), std::string("A?.TXT"),
                           std::string("A\0B", 3)}) {
    MemoryDos dos;
    EXPECT_EQ(FailureOf([&] { TextReader reader(dos, path); }), "Bad file name") << path;
    EXPECT_EQ(FailureOf([&] { TextWriter writer(dos, path, TextWriter::Mode::kAppend); }),
              "Bad file name");
    // An empty name, wildcards and a zero byte must be refused by the classes themselves, before a
    // request is made.
    EXPECT_TRUE(dos.requests.empty()) << "the platform was asked about " << path;
  }
}

TEST(FileFailureTest, ShortWriteIsDiskFull) {
  MemoryDos dos;
  // "ABC" and its CR LF fill the 5 bytes exactly, so the first line succeeds and the second finds
  // no room. DOS reports this as a short count, not as an error code.
  dos.diskSpace = 5;
  TextWriter writer(dos, "C:\\LIST.TXT", TextWriter::Mode::kReplace);
  writer.WriteLine("ABC");
  EXPECT_EQ(FailureOf([&] { writer.WriteLine("D"); }), "Disk full");
}

TEST(PlainFileTest, ReadsRecordsAndTheLastPartialOne) {
  MemoryDos dos;
  dos.files["C:\\AREA.DAT"] = std::string(303, 'a') + std::string(152, 'b');
  PlainFile file(dos, "C:\\AREA.DAT");
  EXPECT_EQ(file.Length(), 455u);
  EXPECT_EQ(file.Read(303), std::string(303, 'a'));
  // Asking for the length must not move the position, or the next read would not start at byte
  // 303.
  EXPECT_EQ(file.Length(), 455u);
  EXPECT_EQ(file.Read(303), std::string(152, 'b'));
  EXPECT_EQ(file.Read(303), "");
  file.Close();
  EXPECT_EQ(dos.openHandles(), 0);
}

// Text files written to real files through the platform, on a drive C: in a temporary folder.
class TextWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "descpull-text-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    DriveSetup setup = SetUpDrives("C=" + root_.string(), root_.string());
    ASSERT_EQ(setup.error, "");
    dos_ = std::make_unique<PosixDos>(std::move(setup.drives), setup.currentDrive);
  }
  void TearDown() override { fs::remove_all(root_); }

  void Store(const std::string& name, const std::string& bytes) {
    // Binary mode keeps CR LF and Ctrl-Z as given, and the temporary stream has closed the file
    // before the writer opens it.
    std::ofstream(root_ / name, std::ios::binary) << bytes;
  }
  std::string Stored(const std::string& name) {
    std::ifstream in(root_ / name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  std::string AppendLine(const std::string& before, const std::string& line) {
    Store("LIST.TXT", before);
    TextWriter writer(*dos_, "C:\\LIST.TXT", TextWriter::Mode::kAppend);
    writer.WriteLine(line);
    writer.Close();
    return Stored("LIST.TXT");
  }

  fs::path root_;
  std::unique_ptr<PosixDos> dos_;
};

TEST_F(TextWriterTest, WritesLinesWithCrLfAndNothingElse) {
  Store("LIST.TXT", "older and longer content");
  TextWriter writer(*dos_, "C:\\LIST.TXT", TextWriter::Mode::kReplace);
  writer.WriteLine("GAME.ZIP     A game");
  writer.WriteLine("");
  writer.WriteLine(Bytes("\t\0\x1A\xff", 4));
  writer.Close();
  EXPECT_EQ(Stored("LIST.TXT"), "GAME.ZIP     A game\r\n\r\n" + Bytes("\t\0\x1A\xff\r\n", 6));
}

TEST_F(TextWriterTest, CreatesMissingFiles) {
  for (TextWriter::Mode mode : {TextWriter::Mode::kReplace, TextWriter::Mode::kAppend}) {
    // Each mode must start without the file, or the append would find what the replace left.
    fs::remove(root_ / "NEW.TXT");
    TextWriter writer(*dos_, "C:\\NEW.TXT", mode);
    writer.WriteLine("A");
    writer.Close();
    EXPECT_EQ(Stored("NEW.TXT"), "A\r\n");
  }
}

TEST_F(TextWriterTest, AppendsAtTheEndOrOverALateCtrlZ) {
  const std::string filler(200, 'f');
  struct Case {
    std::string name;
    std::string before;
    std::string after;
  };
  // The first Ctrl-Z among the last 128 bytes is where writing starts, and the file is not cut.
  // With four Ctrl-Z after X, "Y\r\n" covers offsets 1 to 3 and the last Ctrl-Z stays. Of 200
  // bytes the window begins at offset 72: a Ctrl-Z there is overwritten, while one at 71 is left
  // as data and the line goes to the end. The split literal keeps the digits out of the hex
  // escape.
  const std::vector<Case> cases = {
      {"empty file", "", "Y\r\n"},
      {"no Ctrl-Z", "X\r\n", "X\r\nY\r\n"},
      {"Ctrl-Z last", "X\r\n\x1A", "X\r\nY\r\n"},
      {"Ctrl-Z alone", "\x1A", "Y\r\n"},
      {"first of two Ctrl-Z", "X\x1A\x1A\x1A\x1A", "XY\r\n\x1A"},
      {"not shortened", "X\r\n\x1A" "0123456789", "X\r\nY\r\n23456789"},
      {"Ctrl-Z 128 from the end", filler.substr(0, 72) + "\x1A" + filler.substr(0, 127),
       filler.substr(0, 72) + "Y\r\n" + filler.substr(0, 125)},
      {"Ctrl-Z 129 from the end", filler.substr(0, 71) + "\x1A" + filler.substr(0, 128),
       filler.substr(0, 71) + "\x1A" + filler.substr(0, 128) + "Y\r\n"},
      {"early Ctrl-Z and a late one", "\x1A" + filler + "\x1A", "\x1A" + filler + "Y\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(AppendLine(c.before, "Y"), c.after) << c.name;
}

TEST_F(TextWriterTest, ReadOnlyListIsAnAccessError) {
  Store("LIST.TXT", "X\r\n");
  fs::permissions(root_ / "LIST.TXT", fs::perms::owner_read);
  EXPECT_EQ(FailureOf([&] { TextWriter writer(*dos_, "C:\\LIST.TXT", TextWriter::Mode::kAppend); }),
            "Path/File access error");
  EXPECT_EQ(Stored("LIST.TXT"), "X\r\n");
}

TEST_F(TextWriterTest, MissingFolderIsPathNotFound) {
  // The host reports both cases as ENOENT, while DOS tells a missing folder from a missing file.
  EXPECT_EQ(FailureOf([&] { TextReader reader(*dos_, "C:\\NONE\\A.TXT"); }), "Path not found");
  EXPECT_EQ(FailureOf([&] { TextReader reader(*dos_, "C:\\A.TXT"); }), "File not found");
}

TEST_F(TextWriterTest, WrittenLinesReadBack) {
  TextWriter writer(*dos_, "C:\\LIST.TXT", TextWriter::Mode::kReplace);
  // Empty lines and outer spaces must survive the round trip, neither trimmed nor skipped.
  for (std::string line : {"one", "", "  three  "}) writer.WriteLine(line);
  writer.Close();
  EXPECT_EQ(ReadAllLines(*dos_, "C:\\LIST.TXT"), (std::vector<std::string>{"one", "", "  three  "}));
}

}  // namespace
}  // namespace descpull
