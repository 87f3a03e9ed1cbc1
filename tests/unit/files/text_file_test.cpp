/*
 * Checks text reading, text writing and plain record access by placing host files on a temporary
 * drive and opening them through the drive's Dos. The file objects open in their constructors and
 * close in Close or on destruction, so the Dos has to be declared before them and outlive them.
 * Failures arrive as StoppingFailure exceptions, which StoppingFailureOf turns into text for
 * comparison. A ScriptedDos goes between object and drive where one request must fail or handles
 * are counted, and MemoryDos generates a file too large to store.
 */
#include "files/text_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/stopping_failure.h"
#include "files/plain_file.h"
#include "support/memory_dos.h"
#include "support/scripted_dos.h"
#include "support/temp_drive.h"

namespace descpull {
namespace {

using testing::AtCall;
using testing::ScriptedDos;
using testing::TempDrive;

// The explicit length keeps zero bytes, at which a string built from a plain literal would end.
std::string Bytes(const char* text, size_t length) { return std::string(text, length); }

// The message a stopping failure would print, or "" when the action did not stop.
template <typename Action>
std::string StoppingFailureOf(Action action) {
  // Other exception types pass through and fail the test, so they cannot be mistaken for a stop.
  // The message is copied into the returned string before the exception is destroyed.
  try {
    action();
  } catch (const StoppingFailure& failure) {
    return failure.what();
  }
  return "";
}

// One input and the lines expected from it, shared by the parameterized test and the loop over the
// kAnySystem cases.
struct ReaderCase {
  // For the parameterized cases this becomes part of the test's name, so it has to be unique and
  // made of letters, digits or underscores.
  std::string name;
  std::string bytes;
  std::vector<std::string> lines;
};

// GoogleTest finds this overload by argument type and prints the case's name in its reports in
// place of the raw bytes.
void PrintTo(const ReaderCase& c, std::ostream* out) { *out << c.name; }

class TextReaderTest : public ::testing::TestWithParam<ReaderCase> {};

// AtEnd is asked before each read because reading at the end is a stop and not an empty line. The
// last check makes that extra read on purpose.
TEST_P(TextReaderTest, ReadsLinesUntilTheEnd) {
  const ReaderCase& c = GetParam();
  // An empty home puts T.TXT in the drive's root, to match C:\T.TXT.
  TempDrive drive('C', "");
  drive.WriteFile("T.TXT", c.bytes);
  TextReader reader(drive.dos(), "C:\\T.TXT");
  std::vector<std::string> lines;
  while (!reader.AtEnd()) lines.push_back(reader.ReadLine(kMaxTextLength));
  EXPECT_EQ(lines, c.lines);
  EXPECT_EQ(StoppingFailureOf([&] { reader.ReadLine(kMaxTextLength); }), "Input past end of file");
}

// With 4095 characters before it, the CR is byte 4096 and the LF opens the next block, so the
// reader has to remember across a refill that it has just seen a CR.
const std::string kBlockLine(4095, 'x');  // its line end starts on the last byte of a block

// In the default mode a CR ends a line and takes one LF directly after it along. A LF elsewhere is
// data, and it makes a CR right after it data too, as well as a LF after that CR: "A\n\r\nB\rC"
// has one line end, before C. Zero bytes are dropped but still separate a CR from a LF, so in
// "A\r\0\nB\r" the LF starts the second line. The first Ctrl-Z ends the file, whatever follows it.
INSTANTIATE_TEST_SUITE_P(
    ByteStrings, TextReaderTest,
    ::testing::Values(ReaderCase{"Empty", "", {}}, ReaderCase{"CrLf", "A\r\nB\r\n", {"A", "B"}},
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
                      ReaderCase{"CtrlZInTheMiddle",
                                 "A\r\nB\x1A"
                                 "C\r\nD\r\n",
                                 {"A", "B"}},
                      ReaderCase{"CtrlZAtTheEnd", "A\r\n\x1A", {"A"}},
                      ReaderCase{"CtrlZAfterCr", "A\r\x1A\nB", {"A"}},
                      ReaderCase{"CtrlZFirst",
                                 "\x1A"
                                 "A\r\n",
                                 {}},
                      ReaderCase{"HighBytesAndTabs", "\t\xff\x80 \r\n", {"\t\xff\x80 "}},
                      ReaderCase{"CrLfAcrossBlocks", kBlockLine + "\r\nB", {kBlockLine, "B"}},
                      ReaderCase{"LfCrAcrossBlocks", kBlockLine + "\n\rB", {kBlockLine + "\n\rB"}}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) { return info.param.name; });

// Uploaders' files: a LF alone ends a line as a CR does; zero bytes and Ctrl-Z as before.
TEST(TextReaderTest, AnySystemLineEnds) {
  // CR LF still counts as one end, while LF CR counts as two, with an empty line between them. In
  // "A\r\0\nB" the zero byte parts the pair: the CR ends "A", and the LF then ends a line that is
  // empty once the zero is dropped. The default mode keeps that LF as data.
  const std::vector<ReaderCase> cases = {
      {"LfAlone", "A\nB\n", {"A", "B"}},
      {"Mixed", "A\r\nB\rC\nD", {"A", "B", "C", "D"}},
      {"LfCrIsTwoEnds", "A\n\rB", {"A", "", "B"}},
      {"EmptyLines", "\n\n\r\n", {"", "", ""}},
      {"ZeroBetweenCrAndLf", Bytes("A\r\0\nB", 6), {"A", "", "B"}},
      {"CtrlZAfterLf",
       "A\n\x1A"
       "B\n",
       {"A"}},
      {"LfAcrossBlocks", kBlockLine + "\nB", {kBlockLine, "B"}},
      {"CrLfAcrossBlocks", kBlockLine + "\r\nB", {kBlockLine, "B"}},
  };
  for (const ReaderCase& c : cases) {
    TempDrive drive('C', "");
    drive.WriteFile("T.TXT", c.bytes);
    // The third argument selects these rules. The other readers here leave it out and get the CR
    // rules.
    TextReader reader(drive.dos(), "C:\\T.TXT", LineEnds::kAnySystem);
    std::vector<std::string> lines;
    while (!reader.AtEnd()) lines.push_back(reader.ReadLine(kMaxTextLength));
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

TEST(TextReaderTest, KeepsOnlyThePartAskedFor) {
  TempDrive drive('C', "");
  drive.WriteFile("T.TXT", "ABCDEF\r\nGH\r\n\nIJKL");
  TextReader reader(drive.dos(), "C:\\T.TXT");
  // The limit cuts what is returned, not what is consumed: DEF is skipped up to its line end, so
  // the next call starts at GH.
  EXPECT_EQ(reader.ReadLine(3), "ABC");
  EXPECT_EQ(reader.ReadLine(3), "GH");
  // The CR LF after GH is used up, so the second LF is data and counts towards the limit of 2.
  EXPECT_EQ(reader.ReadLine(2), "\nI");
  EXPECT_TRUE(reader.AtEnd());
}

TEST(TextReaderTest, HundredMegabyteLineInBoundedMemory) {
  // 100 << 20 is 104857600 bytes, all of them before the first line end.
  constexpr uint64_t kLineLength = 100ull << 20;
  const std::string head = "HEAD of a very long line";
  const std::string after = "\r\nNEXT\r\n";
  testing::MemoryDos dos;
  // The callback computes the bytes for whatever offset and count are asked for, so the test does
  // not hold the file in memory either.
  dos.ServeGenerated(
      "C:\\HUGE.DIZ", kLineLength + after.size(),
      [&](uint64_t offset, char* buffer, uint32_t count) {
        // The loop header does not advance i. Each branch moves it by the number of bytes it has
        // filled.
        for (uint32_t i = 0; i < count;) {
          uint64_t at = offset + i;
          if (at < head.size()) {
            buffer[i++] = head[at];
          } else if (at >= kLineLength) {
            buffer[i++] = after[at - kLineLength];
          } else {
            // The run of x ends at the end of the buffer or at the end of the long line, whichever
            // comes first. It is at most count, so the narrowing cast loses nothing.
            auto run = static_cast<uint32_t>(std::min<uint64_t>(count - i, kLineLength - at));
            std::memset(buffer + i, 'x', run);
            i += run;
          }
        }
      });
  TextReader reader(dos, "C:\\HUGE.DIZ");
  std::string line = reader.ReadLine(60);
  EXPECT_EQ(line, head + std::string(60 - head.size(), 'x'));
  // The capacity shows that the line was not collected whole and then cut to 60.
  EXPECT_LE(line.capacity(), 4096u);
  // Getting NEXT proves that the first call read on through the whole line to its end.
  EXPECT_EQ(reader.ReadLine(60), "NEXT");
  EXPECT_TRUE(reader.AtEnd());

  // In blocks: neither a byte at a time nor all at once.
  EXPECT_LE(dos.readSizes.size(), kLineLength / 4096 + 4);
  // The bound on the count allows 104857600 / 4096 + 4 = 25604 reads, which rules out small ones.
  // This one rules out a read larger than a block.
  EXPECT_LE(*std::max_element(dos.readSizes.begin(), dos.readSizes.end()), 4096u);
}

TEST(PlainFileTest, ReadsRecordsAndTheLastPartialOne) {
  TempDrive drive('C', "");
  drive.WriteFile("AREA.DAT", std::string(303, 'a') + std::string(152, 'b'));
  PlainFile file(drive.dos(), "C:\\AREA.DAT");
  // 303 + 152 = 455 bytes, one whole record and a partial one.
  EXPECT_EQ(file.Length(), 455u);
  EXPECT_EQ(file.Read(303), std::string(303, 'a'));
  // Asked again between two reads, Length must leave the read position where it was, or the next
  // record would not be the b bytes.
  EXPECT_EQ(file.Length(), 455u);
  // A read that reaches the end returns what is left, and a read at the end returns an empty
  // string. Neither is a stop, unlike a TextReader's read at the end.
  EXPECT_EQ(file.Read(303), std::string(152, 'b'));
  EXPECT_EQ(file.Read(303), "");
}

TEST(FileFailureTest, MissingOrLockedFilesStopWithTheirMessages) {
  TempDrive drive('C', "");
  drive.WriteFile("LOCKED.TXT", "X\r\n");
  // Owner-read alone leaves the file without write permission, so both writer modes have to be
  // refused.
  std::filesystem::permissions(drive.At("LOCKED.TXT"), std::filesystem::perms::owner_read);
  Dos& dos = drive.dos();
  EXPECT_EQ(StoppingFailureOf([&] { TextReader reader(dos, "C:\\NONE.TXT"); }), "File not found");
  EXPECT_EQ(StoppingFailureOf([&] { PlainFile file(dos, "C:\\NONE\\A.DAT"); }), "Path not found");
  // A drive that does not exist gives the same message as a missing directory.
  EXPECT_EQ(StoppingFailureOf([&] { TextReader reader(dos, "Q:\\A.TXT"); }), "Path not found");
  for (TextWriter::Mode mode : {TextWriter::Mode::kAppend, TextWriter::Mode::kReplace}) {
    EXPECT_EQ(StoppingFailureOf([&] { TextWriter writer(dos, "C:\\LOCKED.TXT", mode); }),
              "Path/File access error");
  }
  // The refused kReplace must not have emptied the file on its way to failing.
  EXPECT_EQ(drive.ReadFile("LOCKED.TXT"), "X\r\n");
}

TEST(FileFailureTest, ScriptedRequestFailuresStopWithTheirMessages) {
  struct Case {
    std::string function;
    DosCode code;
    std::string message;
  };
  // 3Dh opens, 3Fh reads and 3Eh closes a file. Sharing and lock violations share one message,
  // while a plain access denial has another, whichever request reports it.
  const std::vector<Case> cases = {
      {"3Dh", dos_code::kTooManyOpenFiles, "Too many files"},
      {"3Dh", dos_code::kSharingViolation, "Permission denied"},
      {"3Dh", dos_code::kLockViolation, "Permission denied"},
      {"3Dh", dos_code::kAccessDenied, "Path/File access error"},
      {"3Dh", dos_code::kPathNotFound, "Path not found"},
      {"3Fh", dos_code::kAccessDenied, "Path/File access error"},
      {"3Fh", dos_code::kLockViolation, "Permission denied"},
      {"3Eh", dos_code::kAccessDenied, "Path/File access error"},
  };
  for (const Case& c : cases) {
    TempDrive drive('C', "");
    drive.WriteFile("T.TXT", "A\r\n");
    ScriptedDos dos(drive.dos());
    // The 0 picks the first request of that function, as calls are counted from 0.
    dos.FailAt(AtCall(c.function, 0), c.code);
    // Open, read and close all stand in the one action, so that whichever request is scripted is
    // reached.
    EXPECT_EQ(StoppingFailureOf([&] {
                TextReader reader(dos, "C:\\T.TXT");
                reader.ReadLine(kMaxTextLength);
                reader.Close();
              }),
              c.message)
        << c.function << " failing with " << static_cast<uint16_t>(c.code);
    // This covers the failed close as well: the handle must not be counted as open after it.
    EXPECT_TRUE(dos.openHandles().empty()) << "left open after " << c.function;
  }
}

// DOS itself reports a sharing conflict as access denied, with the conflict in the extended code.
class SharingDos : public ScriptedDos {
 public:
  using ScriptedDos::ScriptedDos;
  // With this answer an open that fails as access denied is a sharing conflict. The same code
  // without it gives "Path/File access error" in the table above.
  DosCode GetExtendedError() override { return dos_code::kSharingViolation; }
};

TEST(FileFailureTest, AccessDeniedBySharingIsPermissionDenied) {
  TempDrive drive('C', "");
  drive.WriteFile("T.TXT", "A\r\n");
  SharingDos dos(drive.dos());
  dos.FailAt(AtCall("3Dh", 0), dos_code::kAccessDenied);
  EXPECT_EQ(StoppingFailureOf([&] { TextReader reader(dos, "C:\\T.TXT"); }), "Permission denied");
}

TEST(FileFailureTest, DeviceFailureStopsWithTheDeviceMessageAndClosesTheFile) {
  TempDrive drive('C', "");
  drive.WriteFile("T.TXT", "A\r\n");
  ScriptedDos dos(drive.dos());
  dos.RaiseCriticalAt(AtCall("3Fh", 0), critical_code::kDriveNotReady);
  // The reader is a temporary, so it is destroyed while the exception leaves the action. That
  // destruction is what closes the file.
  EXPECT_EQ(StoppingFailureOf([&] { TextReader(dos, "C:\\T.TXT").ReadLine(kMaxTextLength); }),
            "Disk not ready");
  EXPECT_TRUE(dos.openHandles().empty());
}

TEST(FileFailureTest, NamesThatNameNoFileAreBadFileNames) {
  TempDrive drive('C', "");
  // An empty name, the two wildcards and a zero byte inside the name. The last needs its length of
  // 3, or the string would be just "A".
  for (std::string path :
       {std::string(), std::string("C:\\*.TXT"), std::string("A?.TXT"), std::string("A\0B", 3)}) {
    ScriptedDos dos(drive.dos());
    EXPECT_EQ(StoppingFailureOf([&] { TextReader reader(dos, path); }), "Bad file name") << path;
    EXPECT_EQ(StoppingFailureOf([&] { TextWriter writer(dos, path, TextWriter::Mode::kAppend); }),
              "Bad file name");
    // An empty log means the name was rejected before a single request was made.
    EXPECT_TRUE(dos.log().empty()) << "the platform was asked about " << path;
  }
}

TEST(FileFailureTest, ShortWriteIsDiskFull) {
  TempDrive drive('C', "");
  ScriptedDos dos(drive.dos());
  // The second write request takes 2 bytes of "DEF\r\n" and reports no error code. The short count
  // alone has to be recognised as a full disk.
  dos.ShortenWriteAt(AtCall("40h", 1), 2);
  TextWriter writer(dos, "C:\\LIST.TXT", TextWriter::Mode::kReplace);
  writer.WriteLine("ABC");
  EXPECT_EQ(StoppingFailureOf([&] { writer.WriteLine("DEF"); }), "Disk full");
}

// Offers a root-level drive and a helper that runs one append from a known starting content to the
// resulting bytes.
class TextWriterTest : public ::testing::Test {
 protected:
  std::string AppendLine(const std::string& before, const std::string& line) {
    drive_.WriteFile("LIST.TXT", before);
    TextWriter writer(drive_.dos(), "C:\\LIST.TXT", TextWriter::Mode::kAppend);
    writer.WriteLine(line);
    // Closing comes before reading the host file back, so the comparison sees the finished
    // content.
    writer.Close();
    return drive_.ReadFile("LIST.TXT");
  }

  TempDrive drive_{'C', ""};
};

TEST_F(TextWriterTest, WritesLinesWithCrLfAndNothingElse) {
  // Existing content shows that kReplace discards what was there.
  drive_.WriteFile("LIST.TXT", "older and longer content");
  TextWriter writer(drive_.dos(), "C:\\LIST.TXT", TextWriter::Mode::kReplace);
  writer.WriteLine("GAME.ZIP     A game");
  writer.WriteLine("");
  // A tab, a zero byte, a Ctrl-Z and a high byte are written unchanged. The special treatment of
  // zero and Ctrl-Z belongs to reading.
  writer.WriteLine(Bytes("\t\0\x1A\xff", 4));
  writer.Close();
  EXPECT_EQ(drive_.ReadFile("LIST.TXT"),
            "GAME.ZIP     A game\r\n\r\n" + Bytes("\t\0\x1A\xff\r\n", 6));
}

TEST_F(TextWriterTest, CreatesMissingFiles) {
  for (TextWriter::Mode mode : {TextWriter::Mode::kReplace, TextWriter::Mode::kAppend}) {
    // Removes the first round's file so that kAppend also starts without one. In the first round
    // there is nothing to remove, which is not an error.
    std::filesystem::remove(drive_.At("NEW.TXT"));
    TextWriter writer(drive_.dos(), "C:\\NEW.TXT", mode);
    writer.WriteLine("A");
    writer.Close();
    EXPECT_EQ(drive_.ReadFile("NEW.TXT"), "A\r\n");
  }
}

TEST_F(TextWriterTest, AppendsAtTheEndOrOverALateCtrlZ) {
  const std::string filler(200, 'f');
  struct Case {
    std::string name;
    std::string before;
    std::string after;
  };
  // Appending searches the last 128 bytes and starts on the first Ctrl-Z there, or at the end if
  // there is none. In a file of 200 bytes that range starts at offset 72, so a Ctrl-Z at 72 is
  // overwritten and one at 71 is kept. The file is not cut at the new end: Y, CR and LF cover the
  // Ctrl-Z and the digits 0 and 1, and 23456789 stays behind them.
  const std::vector<Case> cases = {
      {"empty file", "", "Y\r\n"},
      {"no Ctrl-Z", "X\r\n", "X\r\nY\r\n"},
      {"Ctrl-Z last", "X\r\n\x1A", "X\r\nY\r\n"},
      {"Ctrl-Z alone", "\x1A", "Y\r\n"},
      {"first of several", "X\x1A\x1A\x1A\x1A", "XY\r\n\x1A"},
      {"not shortened",
       "X\r\n\x1A"
       "0123456789",
       "X\r\nY\r\n23456789"},
      {"Ctrl-Z 128 from the end", filler.substr(0, 72) + "\x1A" + filler.substr(0, 127),
       filler.substr(0, 72) + "Y\r\n" + filler.substr(0, 125)},
      {"Ctrl-Z 129 from the end", filler.substr(0, 71) + "\x1A" + filler.substr(0, 128),
       filler.substr(0, 71) + "\x1A" + filler.substr(0, 128) + "Y\r\n"},
      {"early Ctrl-Z and a late one", "\x1A" + filler + "\x1A", "\x1A" + filler + "Y\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(AppendLine(c.before, "Y"), c.after) << c.name;
}

TEST_F(TextWriterTest, WrittenLinesReadBack) {
  const std::vector<std::string> lines = {"one", "", "  three  ", "\x1A"};
  TextWriter writer(drive_.dos(), "C:\\LIST.TXT", TextWriter::Mode::kReplace);
  for (const std::string& line : lines) writer.WriteLine(line);
  writer.Close();

  TextReader reader(drive_.dos(), "C:\\LIST.TXT");
  std::vector<std::string> read;
  while (!reader.AtEnd()) read.push_back(reader.ReadLine(kMaxTextLength));
  // The last line is written as data but read as the end of the file, so one line fewer comes
  // back.
  EXPECT_EQ(read, std::vector<std::string>(lines.begin(), lines.end() - 1))
      << "a line that starts with Ctrl-Z ends the file";
}

TEST_F(TextWriterTest, FilesAreClosedWhenTheyGo) {
  ScriptedDos dos(drive_.dos());
  {
    // None of the three is closed by hand, so leaving the block has to release them all.
    TextWriter writer(dos, "C:\\LIST.TXT", TextWriter::Mode::kReplace);
    writer.WriteLine("A");
    TextReader reader(dos, "C:\\LIST.TXT");
    PlainFile file(dos, "C:\\LIST.TXT");
    EXPECT_EQ(dos.openHandles().size(), 3u);
  }
  EXPECT_TRUE(dos.openHandles().empty());
  // Each handle must also be closed just once: a second close could hit a file that was given the
  // same number since.
  EXPECT_EQ(dos.strayCloseCount(), 0);
}

}  // namespace
}  // namespace descpull
