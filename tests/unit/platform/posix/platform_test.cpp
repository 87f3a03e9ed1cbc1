// The real DOS view over files in a temporary drive C: with the program in C:\BBS (host "bbs").
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>

#include "base/stopping_failure.h"
#include "platform/posix/posix_dos.h"
#include "support/saved_process_state.h"
#include "support/temp_drive.h"

namespace descpull {
namespace {

namespace fs = std::filesystem;

// Runs the real DOS view against a temporary host tree and compares what DOS callers get (codes,
// names, positions) with what the host then holds. A test arranges host files through drive, makes
// requests through dos, which is the view drive owns, and looks at the host again. SearchTest
// fills a folder for the directory searches, DirectoryTest puts process state back, and
// CriticalPathTest builds a second view with a failing device. Searches write into the transfer
// area set last, so a test that uses its own FindData must set it again after calling Search.
class PosixDosTest : public ::testing::Test {
 protected:
  // A refused Create comes back as its code with nothing written, so callers can expect failures
  // from this too. The handle is closed before returning, which matters because a file still open
  // through a handle refuses a later Create.
  DosCode CreateWith(std::string_view path, std::string_view bytes) {
    FileHandle handle = 0;
    DosCode code = dos.Create(path, 0, handle);
    if (code != dos_code::kOk) return code;
    uint32_t written = 0;
    EXPECT_EQ(dos.Write(handle, bytes.data(), bytes.size(), written), dos_code::kOk);
    EXPECT_EQ(written, bytes.size());
    return dos.Close(handle);
  }

  // The names that a search finds, in the order it finds them.
  std::vector<std::string> Search(std::string_view pattern, uint8_t mask) {
    // This stays in force after the return: a FindFirst that a test makes next without setting an
    // area also reports into searchArea.
    dos.SetTransferArea(&searchArea);
    std::vector<std::string> names;
    // Whatever code ends the loop is dropped, so a missing folder and a pattern without matches
    // both give an empty list. Tests that care which it was call FindFirst themselves.
    for (DosCode code = dos.FindFirst(pattern, mask); code == dos_code::kOk; code = dos.FindNext())
      names.push_back(searchArea.found.name);
    return names;
  }

  std::vector<std::string> HostNames(const std::string& relative) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(drive.At(relative)))
      names.push_back(entry.path().filename().string());
    // A directory iterator gives names in no particular order, so they are sorted before being
    // compared with a fixed list. The sort is bytewise, which puts upper case before lower case.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Must stay declared before dos, which is bound to the view inside it while the members are
  // initialized in order.
  testing::TempDrive drive{'C', "bbs"};
  Dos& dos = drive.dos();
  FindData searchArea;
};

// The last path has no backslash after the colon, so it starts from the current directory of C:,
// which is BBS, and reaches the same file as the first path.
TEST_F(PosixDosTest, OpensWithoutRegardToCase) {
  drive.MakeFolder("bbs/ZtWork");
  drive.WriteFile("bbs/ZtWork/File_ID.Diz", "hello");
  for (std::string_view path :
       {"ZTWORK\\FILE_ID.DIZ", "ztwork\\file_id.diz", "C:\\BBS\\ZtWork\\File_ID.Diz",
        "c:\\bbs\\ZTWORK\\FILE_ID.DIZ", "C:ZTWORK\\FILE_ID.DIZ"})
    EXPECT_EQ(drive.ReadThroughDos(path), "hello") << path;
}

// Needs a host file system that tells case apart, since three spellings of one DOS name sit side
// by side. No file is spelled "a.TXT", so the smallest wins: "A.TXT" comes before "A.txt" because
// 'T' is 0x54 and 't' is 0x74, and both come before "a.txt". With "A.TXT" gone, "A.txt" is next.
TEST_F(PosixDosTest, ExactSpellingFirstElseTheBytewiseSmallest) {
  drive.WriteFile("bbs/a.txt", "lower");
  drive.WriteFile("bbs/A.txt", "mixed");
  drive.WriteFile("bbs/A.TXT", "upper");
  EXPECT_EQ(drive.ReadThroughDos("a.txt"), "lower");
  EXPECT_EQ(drive.ReadThroughDos("A.txt"), "mixed");
  EXPECT_EQ(drive.ReadThroughDos("a.TXT"), "upper");
  fs::remove(drive.At("bbs/A.TXT"));
  EXPECT_EQ(drive.ReadThroughDos("a.TXT"), "mixed");
}

TEST_F(PosixDosTest, PathsStayOnTheirDrive) {
  drive.WriteFile("top.txt", "top");
  // A file beside the drive's root, which no DOS path may reach.
  std::string outside = drive.root().filename().string() + "-outside.txt";
  // The name is built from the drive root's own name, so the file sits right next to the root and
  // could be reached by a ".." that climbed one level too far.
  std::string outsidePath = (drive.root().parent_path() / outside).string();
  // The file only has to exist. A path that escaped would read it as empty text, while one held at
  // the root looks for the name inside the drive and gives "code 2".
  std::fclose(std::fopen(outsidePath.c_str(), "w"));
  struct Case {
    std::string path;
    std::string expected;
  };
  // Surplus ".." steps stop at the root instead of failing, so "C:\..\..\BBS\..\TOP.TXT" is the
  // same as "C:\TOP.TXT". The last case names the root's own host folder: held at the root, the
  // view looks for such a folder inside it and finds none, hence code 3 for a missing directory
  // and not code 2.
  const Case cases[] = {
      {"..\\TOP.TXT", "top"},
      {"..\\..\\..\\..\\TOP.TXT", "top"},
      {"C:\\..\\..\\BBS\\..\\TOP.TXT", "top"},
      {"\\.\\TOP.TXT", "top"},
      {"../../top.txt", "top"},
      {"..\\..\\" + outside, "code 2"},
      {"../../../" + outside, "code 2"},
      {"..\\..\\..\\" + drive.root().filename().string() + "\\TOP.TXT", "code 3"},
  };
  for (const Case& c : cases) EXPECT_EQ(drive.ReadThroughDos(c.path), c.expected) << c.path;
  // It lies outside the drive's root, so removing the tree under the root would leave it behind.
  fs::remove(outsidePath);
}

// A path resolved before leads to what its directories hold now, however they changed, with
// watches and without.
TEST_F(PosixDosTest, ResolvedAgainAfterItsDirectoriesChanged) {
  // A second view over the same host tree, so that both ways of noticing a change are held to the
  // same answers.
  std::unique_ptr<PosixDos> unwatched = drive.UnwatchedView("bbs");
  // The cast gives both list elements the type Dos*; a braced list in a range-for needs one common
  // type.
  for (Dos* view : {&dos, static_cast<Dos*>(unwatched.get())}) {
    SCOPED_TRACE(view == &dos ? "watched" : "unwatched");
    auto read = [&] { return testing::ReadThroughDos(*view, "A\\B\\F.TXT"); };
    drive.MakeFolder("bbs/a/b");
    drive.WriteFile("bbs/a/b/f.txt", "first");
    EXPECT_EQ(read(), "first");
    // The second read of an unchanged path goes over directories the view has resolved before, and
    // must give the same answer as the first.
    EXPECT_EQ(read(), "first");
    // The final directory's name goes away and another spelling takes its place. Anything
    // remembered for "A\B" now points at "old", whose f.txt still says "first", so a stale answer
    // shows up as the wrong text and not as an error.
    fs::rename(drive.At("bbs/a/b"), drive.At("bbs/a/old"));
    drive.MakeFolder("bbs/a/B");
    drive.WriteFile("bbs/a/B/f.txt", "second");
    EXPECT_EQ(read(), "second");
    // The same change one level higher: here the parent is replaced, so watching or checking the
    // last directory alone would not notice it.
    fs::rename(drive.At("bbs/a"), drive.At("bbs/x"));
    drive.MakeFolder("bbs/A/b");
    drive.WriteFile("bbs/A/b/F.TXT", "third");
    EXPECT_EQ(read(), "third");
    fs::remove_all(drive.At("bbs/A"));
    EXPECT_EQ(read(), "code 3");
    // The next view starts from the same names, and renaming "a" to an "x" that still holds files
    // would fail.
    fs::remove_all(drive.At("bbs/x"));
  }
}

// The directories of a path match as a look at each of them would match them, whether they are
// all there as spelled or not, with watches and without.
TEST_F(PosixDosTest, DirectoriesOnTheWayMatchAsEachWouldAlone) {
  // Each name covers one way of matching: NODE1 is there as spelled, node2 only in lower case,
  // NODE3 in two spellings that differ in content, and NUL is a real host folder under a DOS
  // device name. The file inside NUL would be read if the name were treated as an ordinary
  // directory.
  drive.MakeFolder("bbs/ZTWORK/NODE1");
  drive.MakeFolder("bbs/ZTWORK/node2");
  drive.MakeFolder("bbs/ZTWORK/NODE3");
  drive.MakeFolder("bbs/ZTWORK/node3");
  drive.MakeFolder("bbs/ZTWORK/NUL");
  drive.WriteFile("bbs/ZTWORK/NODE1/F.TXT", "one");
  drive.WriteFile("bbs/ZTWORK/node2/F.TXT", "two");
  drive.WriteFile("bbs/ZTWORK/NODE3/F.TXT", "three");
  drive.WriteFile("bbs/ZTWORK/node3/F.TXT", "three lower");
  drive.WriteFile("bbs/ZTWORK/NUL/F.TXT", "device");
  // A relative link target is looked up from the folder holding the link, so "NODE1" means
  // bbs/ZTWORK/NODE1.
  fs::create_directory_symlink("NODE1", drive.At("bbs/ZTWORK/LINK"));
  struct Case {
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {"ZTWORK\\NODE1\\F.TXT", "one"},
      {"C:\\BBS\\ZTWORK\\NODE1\\F.TXT", "one"},
      {"ZTWORK\\NODE2\\F.TXT", "two"},  // the last one only in another case
      {"ZTWORK\\NODE3\\F.TXT", "three"},
      {"ZTWORK\\node3\\F.TXT", "three lower"},
      {"ZTWORK\\Node3\\F.TXT", "three"},  // no exact one: the bytewise smallest
      {"ZTWORK\\LINK\\F.TXT", "one"},     // a link to a directory leads there
      {"ZTWORK\\NUL\\F.TXT", "code 3"},   // a device is no directory
      {"ZTWORK\\NODE1\\F.TXT\\F.TXT", "code 3"},
      {"ZTWORK\\NODE4\\F.TXT", "code 3"},
  };
  std::unique_ptr<PosixDos> unwatched = drive.UnwatchedView("bbs");
  for (Dos* view : {&dos, static_cast<Dos*>(unwatched.get())})
    for (const Case& c : cases)
      EXPECT_EQ(testing::ReadThroughDos(*view, c.path), c.expected)
          << c.path << (view == &dos ? " watched" : " unwatched");
}

TEST_F(PosixDosTest, TwoBackslashesCountAsOne) {
  drive.WriteFile("top.txt", "top");
  drive.WriteFile("bbs/readme", "bbs");
  EXPECT_EQ(drive.ReadThroughDos("C:\\\\TOP.TXT"), "top");  // built on the home 'C:\\'
  EXPECT_EQ(drive.ReadThroughDos("C:\\BBS\\\\README"), "bbs");
  // A leading pair of backslashes means the root of the current drive here, not a network name,
  // and a run of three counts as one as well.
  EXPECT_EQ(drive.ReadThroughDos("\\\\BBS\\\\\\README"), "bbs");
}

// The code depends on which part of the path fails: the last name gives file not found, anything
// before it gives path not found, and the drive letter is judged ahead of both. "D:\README" is
// therefore an invalid drive although a README exists on C:.
TEST_F(PosixDosTest, MissingDirectoryIsThreeMissingFileTwoUnmappedDriveFifteen) {
  drive.WriteFile("bbs/readme", "bbs");
  struct Case {
    std::string path;
    DosCode code;
  };
  const Case cases[] = {
      {"NOPE.TXT", dos_code::kFileNotFound},
      {"C:\\BBS\\NOPE.TXT", dos_code::kFileNotFound},
      {"NOPE\\NOPE.TXT", dos_code::kPathNotFound},
      {"C:\\NOPE\\BBS\\README", dos_code::kPathNotFound},
      {"README\\NOPE.TXT", dos_code::kPathNotFound},  // a file on the way
      {"D:\\README", dos_code::kInvalidDrive},
      {"d:README", dos_code::kInvalidDrive},
      {"1:\\README", dos_code::kInvalidDrive},
  };
  for (const Case& c : cases) {
    FileHandle handle = 0;
    uint8_t attributes = 0;
    EXPECT_EQ(dos.Open(c.path, OpenAccess::kRead, handle), c.code) << c.path;
    // Read right after Open, before another request can set an extended error of its own.
    EXPECT_EQ(dos.GetExtendedError(), c.code);
    EXPECT_EQ(dos.Delete(c.path), c.code) << c.path;
    EXPECT_EQ(dos.GetAttributes(c.path, attributes), c.code) << c.path;
    // Create would succeed where only the last name is missing. It would leave NOPE.TXT behind,
    // and both the next case and the listing after the loop would then see it.
    if (c.code != dos_code::kFileNotFound) {
      EXPECT_EQ(dos.Create(c.path, 0, handle), c.code) << c.path;
    }
  }
  EXPECT_EQ(HostNames("bbs"), std::vector<std::string>{"readme"});
}

// A new file takes the caller's spelling, "FArea.Dat", while an existing match keeps its own, so
// ADDDESC.TXT ends up in "addDesc.txt" and no second file appears beside it. The new text is
// shorter than the old, so leftover bytes would show if the file were not emptied first.
TEST_F(PosixDosTest, CreateMakesTheSpellingGivenOrEmptiesTheMatch) {
  EXPECT_EQ(CreateWith("FArea.Dat", "new"), dos_code::kOk);
  drive.WriteFile("bbs/addDesc.txt", "old entries");
  EXPECT_EQ(CreateWith("ADDDESC.TXT", "list"), dos_code::kOk);
  EXPECT_EQ(HostNames("bbs"), (std::vector<std::string>{"FArea.Dat", "addDesc.txt"}));
  EXPECT_EQ(drive.ReadFile("bbs/addDesc.txt"), "list");
}

// Nothing is written through a link: a create gives the name a file of its own, an open for
// writing is refused, and the file the link reaches keeps its bytes.
TEST_F(PosixDosTest, WritesNeverReachAFileThroughALink) {
  struct Case {
    std::string kind;
    std::function<void(const fs::path& target, const fs::path& link)> make;
  };
  // A hard link is a regular file by type, so looking for symbolic links alone would let a write
  // through it reach the other name. Both kinds have to give the same results.
  const std::vector<Case> cases = {
      {"symbolic link", [](const fs::path& t, const fs::path& l) { fs::create_symlink(t, l); }},
      {"hard link", [](const fs::path& t, const fs::path& l) { fs::create_hard_link(t, l); }},
  };
  for (const Case& c : cases) {
    drive.WriteFile("host.dat", "host's table");
    // In the second round the name still holds the copy made in the first, and a link cannot be
    // created over an existing name. Removing a name that is not there, as in the first round, is
    // no error.
    fs::remove(drive.At("bbs/link.dat"));
    c.make(drive.At("host.dat"), drive.At("bbs/link.dat"));
    FileHandle handle = 0;
    EXPECT_EQ(dos.Open("LINK.DAT", OpenAccess::kWrite, handle), dos_code::kAccessDenied) << c.kind;
    EXPECT_EQ(dos.Open("LINK.DAT", OpenAccess::kReadWrite, handle), dos_code::kAccessDenied)
        << c.kind;
    EXPECT_EQ(drive.ReadThroughDos("LINK.DAT"), "host's table") << c.kind;  // reading is fine

    EXPECT_EQ(CreateWith("LINK.DAT", "copy"), dos_code::kOk) << c.kind;
    EXPECT_EQ(drive.ReadFile("host.dat"), "host's table") << c.kind;
    EXPECT_EQ(drive.ReadFile("bbs/link.dat"), "copy") << c.kind;
    EXPECT_FALSE(fs::is_symlink(drive.At("bbs/link.dat"))) << c.kind;
    // For the hard link this shows that the name was detached: the file had two names before the
    // create and has one after it. For the symbolic link the count was one throughout.
    EXPECT_EQ(fs::hard_link_count(drive.At("host.dat")), 1u) << c.kind;
  }
  // A link that leads nowhere, or to a directory, is replaced the same way.
  fs::create_symlink(drive.At("missing"), drive.At("bbs/dangling.dat"));
  // Opening this name the usual way would reach a directory, which a create refuses; because the
  // link itself is replaced, the create succeeds.
  fs::create_symlink(drive.At("bbs"), drive.At("bbs/dir.dat"));
  EXPECT_EQ(CreateWith("DANGLING.DAT", "a"), dos_code::kOk);
  EXPECT_EQ(CreateWith("DIR.DAT", "b"), dos_code::kOk);
  // A create that followed the dangling link would have made the missing target.
  EXPECT_FALSE(fs::exists(drive.At("missing")));
  EXPECT_EQ(drive.ReadFile("bbs/dir.dat"), "b");
}

// Emptying a file that is open through another handle would empty a copy's own source.
TEST_F(PosixDosTest, CreateRefusesAFileOpenThroughAnotherHandle) {
  drive.WriteFile("bbs/table.dat", "records");
  FileHandle source = 0;
  ASSERT_EQ(dos.Open("TABLE.DAT", OpenAccess::kRead, source), dos_code::kOk);
  FileHandle target = 0;
  // The path is spelled differently from the one that was opened, so the open file has to be
  // recognized by what it is and not by the text of its path.
  EXPECT_EQ(dos.Create("C:\\BBS\\TABLE.DAT", 0, target), dos_code::kAccessDenied);
  // The two answers differ on purpose: the request itself returns access denied, and the extended
  // error tells the sharing conflict apart from a read-only file, where both are access denied.
  EXPECT_EQ(dos.GetExtendedError(), dos_code::kSharingViolation);
  EXPECT_EQ(dos.Close(source), dos_code::kOk);
  EXPECT_EQ(drive.ReadFile("bbs/table.dat"), "records");
}

TEST_F(PosixDosTest, ReadOnlyFilesRefuseWritingAlsoForRoot) {
  drive.WriteFile("bbs/locked.dat", "keep");
  // No write bit is left for anyone. The host lets root write regardless, so the refusals must
  // come from the view reading the permission bits and not from a failed host call.
  fs::permissions(drive.At("bbs/locked.dat"), fs::perms::owner_read | fs::perms::group_read);
  FileHandle handle = 0;
  EXPECT_EQ(dos.Create("LOCKED.DAT", 0, handle), dos_code::kAccessDenied);
  EXPECT_EQ(dos.Open("LOCKED.DAT", OpenAccess::kWrite, handle), dos_code::kAccessDenied);
  EXPECT_EQ(dos.Open("LOCKED.DAT", OpenAccess::kReadWrite, handle), dos_code::kAccessDenied);
  // A POSIX host decides on deleting by the folder's permissions, not the file's, so without a
  // check in the view this file would be deleted.
  EXPECT_EQ(dos.Delete("LOCKED.DAT"), dos_code::kAccessDenied);
  EXPECT_EQ(dos.GetExtendedError(), dos_code::kAccessDenied);
  EXPECT_EQ(drive.ReadThroughDos("LOCKED.DAT"), "keep");
  uint8_t attributes = 0;
  EXPECT_EQ(dos.GetAttributes("LOCKED.DAT", attributes), dos_code::kOk);
  EXPECT_EQ(attributes, attribute::kArchive | attribute::kReadOnly);
}

TEST_F(PosixDosTest, OnlyRegularFilesAreFiles) {
  drive.MakeFolder("bbs/sub");
  // A plain open of a FIFO for reading waits until a writer appears, which would hang this test
  // because no writer ever comes.
  ASSERT_EQ(mkfifo(drive.At("bbs/pipe").c_str(), 0644), 0);
  FileHandle handle = 0;
  uint8_t attributes = 0;
  EXPECT_EQ(dos.Create("SUB", 0, handle), dos_code::kAccessDenied);
  EXPECT_EQ(dos.Open("SUB", OpenAccess::kRead, handle), dos_code::kAccessDenied);
  EXPECT_EQ(dos.Delete("SUB"), dos_code::kAccessDenied);
  EXPECT_EQ(dos.GetAttributes("SUB", attributes), dos_code::kOk);
  EXPECT_EQ(attributes, attribute::kDirectory);
  // A FIFO neither hangs an open nor counts as a file.
  EXPECT_EQ(dos.Open("PIPE", OpenAccess::kRead, handle), dos_code::kAccessDenied);
  EXPECT_EQ(dos.Open("PIPE", OpenAccess::kWrite, handle), dos_code::kAccessDenied);
  EXPECT_EQ(dos.Create("PIPE", 0, handle), dos_code::kAccessDenied);
  // The answers differ by request: opening the existing name is denied, but asked for attributes
  // the view reports no such file, in line with searches, which leave a FIFO out.
  EXPECT_EQ(dos.GetAttributes("PIPE", attributes), dos_code::kFileNotFound);
  EXPECT_TRUE(fs::is_directory(drive.At("bbs/sub")));
}

TEST_F(PosixDosTest, HandlesReadWriteAndSeek) {
  FileHandle first = 0;
  FileHandle second = 0;
  ASSERT_EQ(dos.Create("NOTES.TXT", 0, first), dos_code::kOk);
  // Handles given out start at 5, since 0 to 4 belong to DOS itself, as the read on handle 4 below
  // shows.
  EXPECT_EQ(first, 5);
  uint32_t written = 0;
  ASSERT_EQ(dos.Write(first, "hello world", 11, written), dos_code::kOk);
  EXPECT_EQ(written, 11u);
  ASSERT_EQ(dos.Open("notes.txt", OpenAccess::kRead, second), dos_code::kOk);
  EXPECT_EQ(second, 6);

  char buffer[16] = {};
  uint32_t got = 0;
  uint64_t position = 0;
  EXPECT_EQ(dos.Seek(second, 6, SeekOrigin::kStart, position), dos_code::kOk);
  EXPECT_EQ(position, 6u);
  // Sixteen bytes are asked for at position 6 of an 11-byte file. The read succeeds with the
  // remaining five, and at the end it succeeds with none, so callers recognize the end by the
  // count and not by a code.
  EXPECT_EQ(dos.Read(second, buffer, sizeof buffer, got), dos_code::kOk);
  EXPECT_EQ(std::string(buffer, got), "world");  // the end delivers what is left
  EXPECT_EQ(dos.Read(second, buffer, sizeof buffer, got), dos_code::kOk);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(dos.Write(second, "x", 1, written), dos_code::kAccessDenied);  // opened for reading
  // Three back from the end of 11 bytes is position 8.
  EXPECT_EQ(dos.Seek(second, -3, SeekOrigin::kEnd, position), dos_code::kOk);
  EXPECT_EQ(position, 8u);

  // A write of no bytes ends the file at the current position.
  EXPECT_EQ(dos.Seek(first, 5, SeekOrigin::kStart, position), dos_code::kOk);
  // The handle was put at 5, so the 11 bytes of "hello world" are cut to "hello". A caller that
  // passes an empty buffer therefore truncates the file, where POSIX would do nothing.
  EXPECT_EQ(dos.Write(first, "", 0, written), dos_code::kOk);
  EXPECT_EQ(drive.ReadFile("bbs/NOTES.TXT"), "hello");

  EXPECT_EQ(dos.Close(first), dos_code::kOk);
  EXPECT_EQ(dos.Close(first), dos_code::kInvalidHandle);
  EXPECT_EQ(dos.Read(first, buffer, 1, got), dos_code::kInvalidHandle);
  EXPECT_EQ(dos.Read(4, buffer, 1, got), dos_code::kInvalidHandle);  // DOS's own, not ours
  FileHandle reused = 0;
  // Handle 6 is still open here, so getting 5 shows that the gap left by the close is filled
  // before higher numbers are used.
  EXPECT_EQ(dos.Open("NOTES.TXT", OpenAccess::kReadWrite, reused), dos_code::kOk);
  EXPECT_EQ(reused, 5);  // the lowest free handle

  dos.CloseAllFiles();
  EXPECT_EQ(dos.Read(reused, buffer, 1, got), dos_code::kInvalidHandle);
  EXPECT_EQ(dos.Close(second), dos_code::kInvalidHandle);
}

// Each handle has its own position, which the file's changes by another node leave where it was,
// while its end is wherever the host's file ends now.
TEST_F(PosixDosTest, PositionsAreTheHandlesOwnAndTheEndIsTheHosts) {
  ASSERT_EQ(CreateWith("SHARED.TXT", "0123456789"), dos_code::kOk);
  const fs::path host = drive.At("bbs/SHARED.TXT");
  FileHandle handle = 0;
  FileHandle reader = 0;
  ASSERT_EQ(dos.Open("SHARED.TXT", OpenAccess::kReadWrite, handle), dos_code::kOk);
  ASSERT_EQ(dos.Open("SHARED.TXT", OpenAccess::kRead, reader), dos_code::kOk);
  // Seeking by zero from the current position reports it without moving the handle.
  auto where = [&](FileHandle of) {
    uint64_t position = 0;
    EXPECT_EQ(dos.Seek(of, 0, SeekOrigin::kCurrent, position), dos_code::kOk);
    return position;
  };
  // The buffer is larger than what this test leaves to read, so one read returns everything from
  // the handle's position to the end and moves it there.
  auto read = [&](FileHandle from) {
    char buffer[16];
    uint32_t got = 0;
    EXPECT_EQ(dos.Read(from, buffer, sizeof buffer, got), dos_code::kOk);
    return std::string(buffer, got);
  };
  // Another node rewrites the same file in place.
  auto otherNodeWrites = [&](const std::string& bytes) {
    // The file is emptied and refilled in place, not replaced, so the handles already open see the
    // new bytes.
    int fd = open(host.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  };

  char four[4];
  uint32_t got = 0;
  ASSERT_EQ(dos.Read(handle, four, sizeof four, got), dos_code::kOk);
  EXPECT_EQ(std::string(four, got), "0123");
  fs::resize_file(host, 2);
  // The handle had read four bytes and stays at 4 although the file now has two. The read there
  // gives nothing instead of failing, and only a seek from the end picks up the new length.
  EXPECT_EQ(where(handle), 4u);
  EXPECT_EQ(read(handle), "");  // past the end that is now
  uint64_t position = 0;
  EXPECT_EQ(dos.Seek(handle, 0, SeekOrigin::kEnd, position), dos_code::kOk);
  EXPECT_EQ(position, 2u);

  otherNodeWrites("01abcdef");
  EXPECT_EQ(dos.Seek(handle, 0, SeekOrigin::kEnd, position), dos_code::kOk);
  EXPECT_EQ(position, 8u);
  // From position 2 the write replaces "ab" and leaves the handle at 4, so the next read gives
  // "cdef" and ends at 8. The reader, still at 0, then gets the whole new text.
  EXPECT_EQ(dos.Seek(handle, 2, SeekOrigin::kStart, position), dos_code::kOk);
  uint32_t written = 0;
  ASSERT_EQ(dos.Write(handle, "XY", 2, written), dos_code::kOk);
  EXPECT_EQ(where(handle), 4u);
  EXPECT_EQ(read(handle), "cdef");
  EXPECT_EQ(drive.ReadFile("bbs/SHARED.TXT"), "01XYcdef");
  EXPECT_EQ(read(reader), "01XYcdef");  // the other handle went nowhere meanwhile

  // Before the start there is no position: the handle stays where it was.
  EXPECT_EQ(dos.Seek(handle, -1, SeekOrigin::kStart, position), dos_code::kInvalidFunction);
  // The handle is at 8, so nine back would be position -1.
  EXPECT_EQ(dos.Seek(handle, -9, SeekOrigin::kCurrent, position), dos_code::kInvalidFunction);
  EXPECT_EQ(where(handle), 8u);
  // Beyond DOS's reach the host is asked, and the way back is counted from there.
  constexpr int64_t kFar = int64_t{1} << 31;
  // The distance is 2^31 + 5, or 2147483653, more than a signed 32-bit offset can hold. Going back
  // 2^31 from there must give exactly 5, and the read from index 5 of "01XYcdef" gives "def".
  EXPECT_EQ(dos.Seek(handle, kFar + 5, SeekOrigin::kStart, position), dos_code::kOk);
  EXPECT_EQ(position, static_cast<uint64_t>(kFar + 5));
  EXPECT_EQ(dos.Seek(handle, -kFar, SeekOrigin::kCurrent, position), dos_code::kOk);
  EXPECT_EQ(position, 5u);
  EXPECT_EQ(read(handle), "def");

  // A write of no bytes ends the file where the handle is, whatever another node did.
  otherNodeWrites("01XYcdefghij");
  EXPECT_EQ(dos.Seek(handle, 3, SeekOrigin::kStart, position), dos_code::kOk);
  // The other node made the file 12 bytes long, but the cut is made at the handle's position 3,
  // leaving "01X".
  EXPECT_EQ(dos.Write(handle, "", 0, written), dos_code::kOk);
  EXPECT_EQ(drive.ReadFile("bbs/SHARED.TXT"), "01X");
  EXPECT_EQ(dos.Close(handle), dos_code::kOk);
  EXPECT_EQ(dos.Close(reader), dos_code::kOk);
}

TEST_F(PosixDosTest, WriteThatDoesNotFitReportsWhatItWrote) {
  FileHandle handle = 0;
  ASSERT_EQ(dos.Create("BIG.DAT", 0, handle), dos_code::kOk);
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Writing past the limit raises SIGXFSZ, whose default action ends the process. Ignored, the
  // host reports the limit to the writer instead.
  auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays, so an unprivileged process can raise the
  // soft one again afterwards.
  small.rlim_cur = 10;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  uint32_t written = 0;
  DosCode code = dos.Write(handle, "0123456789abcdefghij", 20, written);
  // The limit and the signal belong to the whole process, so both are put back before anything is
  // checked; otherwise they would also apply to other files written from here on.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, savedSignal);
  // A write cut short still succeeds: 20 bytes were asked for and 10 fit. The caller has to
  // compare the count with what it asked for to notice a full disk.
  EXPECT_EQ(code, dos_code::kOk);
  EXPECT_EQ(written, 10u);
  EXPECT_EQ(dos.Close(handle), dos_code::kOk);
  EXPECT_EQ(drive.ReadFile("bbs/BIG.DAT"), "0123456789");
}

TEST_F(PosixDosTest, FileTimesAreTheModificationTimeInDosForm) {
  FileHandle handle = 0;
  ASSERT_EQ(dos.Create("STAMP.DAT", 0, handle), dos_code::kOk);
  // The time word holds the hour from bit 11, the minute from bit 5 and the seconds halved; the
  // date word holds the years since 1980 from bit 9, the month from bit 5 and the day. 12:34:56
  // gives 24576 + 1088 + 28 = 25692, and 3 February 2001 gives 10752 + 64 + 3 = 10819. An even
  // second is used because an odd one could not come back unchanged.
  const DosDateTime stamp{12 << 11 | 34 << 5 | 56 / 2, (2001 - 1980) << 9 | 2 << 5 | 3};
  EXPECT_EQ(dos.SetFileTime(handle, stamp), dos_code::kOk);
  DosDateTime read;
  EXPECT_EQ(dos.GetFileTime(handle, read), dos_code::kOk);
  EXPECT_EQ(read, stamp);
  EXPECT_EQ(dos.Close(handle), dos_code::kOk);

  // The same moment in C library terms, where years count from 1900 and months from 0. It is taken
  // as local time, since a DOS stamp has no time zone.
  tm local{};
  local.tm_year = 101;
  local.tm_mon = 1;
  local.tm_mday = 3;
  local.tm_hour = 12;
  local.tm_min = 34;
  local.tm_sec = 56;
  // A negative value lets mktime work out whether summer time applied on that day.
  local.tm_isdst = -1;
  struct stat info;
  ASSERT_EQ(stat(drive.At("bbs/STAMP.DAT").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, mktime(&local));
}

// Adds a folder that mixes names DOS can show with names it cannot. Only game.zip, Readme and
// ZED.TXT appear as files; the others have a base name over eight characters, a space, nothing
// before the dot or two dots, and the searches skip them without shortening them.
class SearchTest : public PosixDosTest {
 protected:
  void SetUp() override {
    drive.MakeFolder("bbs/area/sub1");
    drive.MakeFolder("bbs/area/SUB2");
    drive.WriteFile("bbs/area/game.zip", "zip");
    drive.WriteFile("bbs/area/Readme", "readme");
    drive.WriteFile("bbs/area/ZED.TXT", "zed");
    drive.WriteFile("bbs/area/long_filename.txt", "");
    drive.WriteFile("bbs/area/my file", "");
    drive.WriteFile("bbs/area/.hidden", "");
    drive.WriteFile("bbs/area/a.b.c", "");
  }
};

TEST_F(SearchTest, FilesAloneWithTheServicesMask) {
  EXPECT_EQ(Search("AREA\\*.*", 0x27), (std::vector<std::string>{"GAME.ZIP", "README", "ZED.TXT"}));
  EXPECT_EQ(Search("c:\\bbs\\area\\*.*", 0x27).size(), 3u);
  EXPECT_EQ(Search("AREA\\*.ZIP", 0x27), std::vector<std::string>{"GAME.ZIP"});
  // A lone "*" stands for a name without an extension, so it finds README but not GAME.ZIP; "*.*"
  // finds both.
  EXPECT_EQ(Search("AREA\\*", 0x27), std::vector<std::string>{"README"});
}

// A search reports each match as it finds it when it gets there, in the directory it listed,
// whatever another node did to the folder since; it holds nothing of the host once it ends.
TEST_F(SearchTest, MatchesAreLookedAtWhenReachedInTheListedDirectory) {
  // Counting opens a descriptor for the listing itself, but it does so at each count, so two
  // counts can still be compared.
  auto openDescriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  drive.MakeFolder("bbs/list");
  // Each file holds its own name, five bytes, so the sizes reported below tell which version of a
  // file the search looked at.
  for (std::string name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"})
    drive.WriteFile("bbs/list/" + name, name);
  EXPECT_EQ(Search("LIST\\*.TXT", 0x27).size(), 5u);  // what the view opens for good is open now
  const auto before = openDescriptors();
  FindData area;
  dos.SetTransferArea(&area);
  ASSERT_EQ(dos.FindFirst("LIST\\*.TXT", 0x27), dos_code::kOk);
  EXPECT_EQ(area.found.name, "A.TXT");
  ASSERT_EQ(dos.FindNext(), dos_code::kOk);
  EXPECT_EQ(area.found.name, "B.TXT");
  // C.TXT has been listed but not reached yet. The new text is 21 bytes, which is the size the
  // search must report in place of the 5 it had at the start.
  drive.WriteFile("bbs/list/c.txt", "grown by another node");
  fs::remove(drive.At("bbs/list/d.txt"));
  ASSERT_EQ(dos.FindNext(), dos_code::kOk);
  EXPECT_EQ(area.found.name, "C.TXT");
  EXPECT_EQ(area.found.size, 21u);  // as it is now
  // Moved away and replaced: the rest of the listed names are the moved directory's.
  fs::rename(drive.At("bbs/list"), drive.At("bbs/moved"));
  drive.MakeFolder("bbs/list");
  drive.WriteFile("bbs/list/e.txt", "another e");
  ASSERT_EQ(dos.FindNext(), dos_code::kOk);
  EXPECT_EQ(area.found.name, "E.TXT");  // d.txt was gone
  // The file moved along with the listed folder has 5 bytes, while the new one at the old path has
  // 9. The search therefore keeps to the directory it listed and does not look the path up again.
  EXPECT_EQ(area.found.size, 5u);
  EXPECT_EQ(dos.FindNext(), dos_code::kNoMoreFiles);
  EXPECT_EQ(openDescriptors(), before);
  // A search left unfinished lets go of the host when the next one starts in its area.
  ASSERT_EQ(dos.FindFirst("MOVED\\*.TXT", 0x27), dos_code::kOk);
  ASSERT_EQ(dos.FindNext(), dos_code::kOk);
  // The previous search stopped after two matches and would still be holding its directory. The
  // count shows that starting again in the same area releases it, and that this search for one
  // exact name holds nothing after its match.
  ASSERT_EQ(dos.FindFirst("MOVED\\A.TXT", 0x27), dos_code::kOk);
  EXPECT_EQ(openDescriptors(), before);
}

TEST_F(SearchTest, DirectoriesOnlyWhenAskedFor) {
  // The mask adds directories to the result and does not narrow it: the plain files come back as
  // well, sorted in among the folders.
  EXPECT_EQ(Search("AREA\\*.*", attribute::kDirectory),
            (std::vector<std::string>{"GAME.ZIP", "README", "SUB1", "SUB2", "ZED.TXT"}));
  FindData area;
  dos.SetTransferArea(&area);
  ASSERT_EQ(dos.FindFirst("AREA\\SUB1", attribute::kDirectory), dos_code::kOk);
  EXPECT_EQ(area.found.name, "SUB1");
  EXPECT_EQ(area.found.attributes, attribute::kDirectory);
  EXPECT_EQ(area.found.size, 0u);
  EXPECT_EQ(dos.FindFirst("AREA\\SUB1", 0x27), dos_code::kFileNotFound);
}

TEST_F(SearchTest, EntriesCarryAttributesSizeAndTime) {
  fs::permissions(drive.At("bbs/area/ZED.TXT"), fs::perms::owner_write, fs::perm_options::remove);
  FindData area;
  dos.SetTransferArea(&area);
  ASSERT_EQ(dos.FindFirst("AREA\\*.*", 0x27), dos_code::kOk);
  EXPECT_EQ(area.found.name, "GAME.ZIP");
  EXPECT_EQ(area.found.attributes, attribute::kArchive);
  EXPECT_EQ(area.found.size, 3u);
  // FindNext overwrites the area's entry, so the first one is set aside here and put back for the
  // time comparison at the end.
  DirEntry first = area.found;
  ASSERT_EQ(dos.FindNext(), dos_code::kOk);
  EXPECT_EQ(area.found.name, "README");
  ASSERT_EQ(dos.FindNext(), dos_code::kOk);
  EXPECT_EQ(area.found.name, "ZED.TXT");
  EXPECT_EQ(area.found.attributes, attribute::kArchive | attribute::kReadOnly);
  EXPECT_EQ(dos.FindNext(), dos_code::kNoMoreFiles);
  area.found = first;

  FileHandle handle = 0;
  DosDateTime stamp;
  ASSERT_EQ(dos.Open("AREA\\GAME.ZIP", OpenAccess::kRead, handle), dos_code::kOk);
  EXPECT_EQ(dos.GetFileTime(handle, stamp), dos_code::kOk);
  EXPECT_EQ(dos.Close(handle), dos_code::kOk);
  // The search and an open handle must give the same stamp for the same file, so callers may
  // compare one with the other.
  EXPECT_EQ(area.found.stamp, stamp);
}

// The order is that of the upper-cased names, compared as unsigned bytes: '0' is 0x30, 'A' 0x41,
// 'Z' 0x5A, '_' 0x5F, '{' 0x7B and the accented letter 0xE9. Sorting the host's spellings instead
// would put "_a.txt" ahead of "a~". The byte 0xE9 itself comes back unchanged; only the plain
// letters around it are folded.
TEST_F(SearchTest, NamesInByteOrderOfTheirDosNames) {
  drive.MakeFolder("bbs/order");
  for (const char* name : {"_a.txt", "b.txt", "Z", "\xe9t\xe9.txt", "a~", "0.TXT", "{x}"})
    drive.WriteFile(std::string("bbs/order/") + name, "");
  EXPECT_EQ(
      Search("ORDER\\*.*", 0x27),
      (std::vector<std::string>{"0.TXT", "A~", "B.TXT", "Z", "_A.TXT", "{X}", "\xe9T\xe9.TXT"}));
}

// Without an exact "DUP.TXT", "Dup.txt" wins because 'D' sorts before 'd'. The search must
// describe the same file an open of the found name would reach, or a caller would see the size of
// one file and read another.
TEST_F(SearchTest, NamesThatFoldTogetherAppearOnceAsResolutionPicksThem) {
  drive.MakeFolder("bbs/dups");
  drive.WriteFile("bbs/dups/dup.txt", "lower");
  drive.WriteFile("bbs/dups/Dup.txt", "mixed!");
  drive.WriteFile("bbs/dups/other.txt", "");
  FindData area;
  dos.SetTransferArea(&area);
  ASSERT_EQ(dos.FindFirst("DUPS\\D*.*", 0x27), dos_code::kOk);
  EXPECT_EQ(area.found.name, "DUP.TXT");
  EXPECT_EQ(area.found.size, 6u);  // "Dup.txt", which DUPS\DUP.TXT opens
  EXPECT_EQ(drive.ReadThroughDos("DUPS\\DUP.TXT"), "mixed!");
  EXPECT_EQ(dos.FindNext(), dos_code::kNoMoreFiles);
  drive.WriteFile("bbs/dups/DUP.TXT", "upper");
  EXPECT_EQ(Search("DUPS\\*.*", 0x27), (std::vector<std::string>{"DUP.TXT", "OTHER.TXT"}));
  ASSERT_EQ(dos.FindFirst("DUPS\\DUP.TXT", 0x27), dos_code::kOk);
  // The search above left the transfer area at searchArea, so this result lands there and not in
  // area. The exact spelling has taken over: 5 bytes now, where "Dup.txt" had 6.
  EXPECT_EQ(searchArea.found.size, 5u);
}

// A continued listing: the matches after a name, as the whole search has them.
TEST_F(SearchTest, FindFirstAfterStartsPastTheName) {
  drive.MakeFolder("bbs/after/SUB");
  for (const char* name : {"a.zip", "B.zip", "b.ZIP", "c.zip", "d.zip", "long-name-file.txt"})
    drive.WriteFile(std::string("bbs/after/") + name, name);
  struct Case {
    std::string pattern;
    uint8_t mask;
    std::string after;
    std::vector<std::string> names;
  };
  // The name to start after is only compared, so it need not exist: "B" sorts before "B.ZIP" and
  // skips just A.ZIP. An empty one skips nothing. It is compared as given, without folding, which
  // is why "b.zip" lies beyond all the names here.
  const Case kCases[] = {
      {"AFTER\\*.*", 0x27, "", {"A.ZIP", "B.ZIP", "C.ZIP", "D.ZIP"}},
      {"AFTER\\*.*", 0x27, "A.ZIP", {"B.ZIP", "C.ZIP", "D.ZIP"}},
      {"AFTER\\*.*", 0x27, "B", {"B.ZIP", "C.ZIP", "D.ZIP"}},
      {"AFTER\\*.*", 0x27, "B.ZIP", {"C.ZIP", "D.ZIP"}},  // both spellings of it
      {"AFTER\\*.*", 0x37, "C.ZIP", {"D.ZIP", "SUB"}},
      {"AFTER\\*.*", 0x27, "b.zip", {}},  // lower case sorts after every DOS name
      {"AFTER\\B.ZIP", 0x27, "A", {"B.ZIP"}},
      {"AFTER\\B.ZIP", 0x27, "B.ZIP", {}},
  };
  FindData area;
  dos.SetTransferArea(&area);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pattern + " after '" + c.after + "'");
    std::vector<std::string> names;
    DosCode code = dos.FindFirstAfter(c.pattern, c.mask, c.after);
    // When nothing follows the name the answer is file not found, as for a first search without
    // matches, and not the no more files that ends a running search.
    EXPECT_EQ(code, c.names.empty() ? dos_code::kFileNotFound : dos_code::kOk);
    for (; code == dos_code::kOk; code = dos.FindNext()) {
      names.push_back(area.found.name);
      if (area.found.name == "B.ZIP") {
        EXPECT_EQ(area.found.size, 5u);  // "B.zip", as resolved
      }
    }
    EXPECT_EQ(names, c.names);
  }
}

// Each match is looked at when the search reaches it, so one removed meanwhile is not reported.
TEST_F(SearchTest, MatchesAreLookedAtWhenReached) {
  FindData area;
  dos.SetTransferArea(&area);
  ASSERT_EQ(dos.FindFirst("AREA\\*.*", 0x27), dos_code::kOk);
  EXPECT_EQ(area.found.name, "GAME.ZIP");
  fs::remove(drive.At("bbs/area/Readme"));
  ASSERT_EQ(dos.FindNext(), dos_code::kOk);
  EXPECT_EQ(area.found.name, "ZED.TXT");
  EXPECT_EQ(dos.FindNext(), dos_code::kNoMoreFiles);
}

TEST_F(SearchTest, OtherKindsOfEntryAreInvisible) {
  drive.MakeFolder("bbs/kinds");
  drive.WriteFile("bbs/kinds/real.txt", "real");
  ASSERT_EQ(mkfifo(drive.At("bbs/kinds/pipe").c_str(), 0644), 0);
  fs::create_symlink(drive.At("bbs/kinds/real.txt"), drive.At("bbs/kinds/link.txt"));
  fs::create_symlink(drive.At("bbs/kinds/gone.txt"), drive.At("bbs/kinds/dangling.txt"));
  // A link to a regular file is listed under the link's own name. The dangling link and the FIFO
  // are left out even with a mask that lets directories in.
  EXPECT_EQ(Search("KINDS\\*.*", 0x37), (std::vector<std::string>{"LINK.TXT", "REAL.TXT"}));
}

TEST_F(SearchTest, NoMatchMissingDirectoryAndTheEnd) {
  FindData area;
  dos.SetTransferArea(&area);
  EXPECT_EQ(dos.FindFirst("AREA\\*.ARJ", 0x27), dos_code::kFileNotFound);
  EXPECT_EQ(dos.GetExtendedError(), dos_code::kFileNotFound);
  // After a search that found nothing there is nothing to continue, and the area answers as one
  // that has run out.
  EXPECT_EQ(dos.FindNext(), dos_code::kNoMoreFiles);
  // An existing folder with an empty pattern is a search without a match, not a path error.
  EXPECT_EQ(dos.FindFirst("AREA\\", 0x27), dos_code::kFileNotFound);
  EXPECT_EQ(dos.FindFirst("NOPE\\*.*", 0x27), dos_code::kPathNotFound);
  EXPECT_EQ(dos.FindFirst("AREA\\GAME.ZIP\\*.*", 0x27), dos_code::kPathNotFound);
  EXPECT_EQ(dos.FindFirst("D:\\*.*", 0x27), dos_code::kInvalidDrive);
  ASSERT_EQ(dos.FindFirst("AREA\\GAME.ZIP", 0x27), dos_code::kOk);
  EXPECT_EQ(dos.FindNext(), dos_code::kNoMoreFiles);
  EXPECT_EQ(dos.GetExtendedError(), dos_code::kNoMoreFiles);
}

TEST_F(SearchTest, PatternsRelativeToTheDriveAndItsRoot) {
  drive.WriteFile("root.txt", "");
  // Without a backslash after the colon the search runs in the current directory, BBS, which holds
  // only the folder "area". The files-only mask therefore finds nothing here, and the next line
  // finds AREA alone, with no entries for "." or "..".
  EXPECT_EQ(Search("C:*.*", 0x27), std::vector<std::string>{});
  EXPECT_EQ(Search("C:*.*", attribute::kDirectory), std::vector<std::string>{"AREA"});
  EXPECT_EQ(Search("\\*.*", attribute::kDirectory), (std::vector<std::string>{"BBS", "ROOT.TXT"}));
  EXPECT_EQ(Search("C:\\\\*.TXT", 0x27), std::vector<std::string>{"ROOT.TXT"});
  EXPECT_EQ(Search("..\\*.TXT", 0x27), std::vector<std::string>{"ROOT.TXT"});
}

// A search's progress belongs to the area it was started in, so two searches may be interleaved as
// long as the right area is set before each FindNext. The first one goes on from GAME.ZIP to
// README, and the second area keeps its ZED.TXT.
TEST_F(SearchTest, EachTransferAreaKeepsItsOwnSearch) {
  FindData areas;
  FindData files;
  dos.SetTransferArea(&areas);
  ASSERT_EQ(dos.FindFirst("AREA\\*.*", attribute::kDirectory), dos_code::kOk);
  dos.SetTransferArea(&files);
  ASSERT_EQ(dos.FindFirst("AREA\\Z*.*", 0x27), dos_code::kOk);
  dos.SetTransferArea(&areas);
  ASSERT_EQ(dos.FindNext(), dos_code::kOk);
  EXPECT_EQ(areas.found.name, "README");
  EXPECT_EQ(files.found.name, "ZED.TXT");
}

// Directory requests move the process too, so these put its working directory back.
class DirectoryTest : public PosixDosTest {
 protected:
  // As a member of the derived class it is destroyed before the base's drive, so the process is
  // moved back while the temporary tree is still in place.
  testing::SavedProcessState saved{{}};
};

TEST_F(DirectoryTest, CurrentDirectoryOfTheCurrentAndOtherDrives) {
  std::string directory = "stale";
  // Two numberings meet here: the current drive counts from 0 for A:, so C: is 2, while
  // GetCurrentDirectory counts from 1, so C: is 3, and takes 0 for the current drive.
  EXPECT_EQ(dos.GetCurrentDrive(), 2);
  EXPECT_EQ(dos.GetCurrentDirectory(0, directory), dos_code::kOk);
  EXPECT_EQ(directory, "BBS");
  EXPECT_EQ(dos.GetCurrentDirectory(3, directory), dos_code::kOk);
  EXPECT_EQ(directory, "BBS");
  // 1, 4 and 26 are the letters A, D and Z without a mapping, and 27 and 200 are past the last
  // letter. The plus sign makes the byte print as a number and not as a character.
  for (uint8_t unmapped : {1, 4, 26, 27, 200}) {
    EXPECT_EQ(dos.GetCurrentDirectory(unmapped, directory), dos_code::kInvalidDrive) << +unmapped;
    EXPECT_EQ(dos.GetExtendedError(), dos_code::kInvalidDrive);
  }
  ASSERT_EQ(dos.ChangeDirectory("\\"), dos_code::kOk);
  EXPECT_EQ(dos.GetCurrentDirectory(0, directory), dos_code::kOk);
  // The directory comes without a drive or a leading backslash, so the root is empty text.
  EXPECT_EQ(directory, "");
}

TEST_F(DirectoryTest, ChangeDirectoryMovesTheProcess) {
  drive.MakeFolder("bbs/ZtWork/node1");
  drive.WriteFile("bbs/ZtWork/node1/Desc.Sdi", "desc");
  ASSERT_EQ(dos.ChangeDirectory("ztwork\\NODE1"), dos_code::kOk);
  std::string directory;
  EXPECT_EQ(dos.GetCurrentDirectory(0, directory), dos_code::kOk);
  // DOS callers see the path in upper case, whereas the process sits in the folder as the host
  // spells it.
  EXPECT_EQ(directory, "BBS\\ZTWORK\\NODE1");
  EXPECT_EQ(fs::current_path(), drive.At("bbs/ZtWork/node1"));
  EXPECT_EQ(drive.ReadThroughDos("DESC.SDI"), "desc");

  EXPECT_EQ(dos.ChangeDirectory("NOPE"), dos_code::kPathNotFound);
  EXPECT_EQ(dos.ChangeDirectory("DESC.SDI"), dos_code::kPathNotFound);
  EXPECT_EQ(dos.ChangeDirectory(""), dos_code::kPathNotFound);
  EXPECT_EQ(dos.ChangeDirectory("D:\\"), dos_code::kInvalidDrive);
  // None of the four failed changes may move the process; the step up that follows relies on still
  // being in node1.
  EXPECT_EQ(fs::current_path(), drive.At("bbs/ZtWork/node1"));

  ASSERT_EQ(dos.ChangeDirectory("..\\.."), dos_code::kOk);
  EXPECT_EQ(dos.GetCurrentDirectory(0, directory), dos_code::kOk);
  EXPECT_EQ(directory, "BBS");
  EXPECT_EQ(fs::current_path(), drive.At("bbs"));
}

// What a path's directories matched is kept by the path's text: the same relative text from
// another current directory, or a name its kept directory gained or lost, leads where it leads now.
TEST_F(DirectoryTest, KeptDirectoriesFollowTheCurrentDirectoryAndTheirChanges) {
  drive.MakeFolder("bbs/One/sub");
  drive.MakeFolder("bbs/Two/SUB");
  drive.WriteFile("bbs/One/sub/f.txt", "one");
  drive.WriteFile("bbs/Two/SUB/F.TXT", "two");
  struct Step {
    std::string_view enter;  // empty: stay
    std::string_view path;
    std::string_view expected;
  };
  // The steps build on one another, as each starts in the directory the previous one left.
  // Repeated paths give the view a chance to answer from what it kept, and after "..\TWO" the same
  // text "SUB\F.TXT" has to lead to a different file.
  const Step steps[] = {
      {"ONE", "SUB\\F.TXT", "one"},
      {"", "SUB\\F.TXT", "one"},
      {"", "sub\\f.txt", "one"},
      {"..\\TWO", "SUB\\F.TXT", "two"},
      {"", "SUB\\F.TXT", "two"},
      {"", "C:\\BBS\\ONE\\SUB\\F.TXT", "one"},
      {"", "C:\\BBS\\ONE\\SUB\\F.TXT", "one"},
      {"", "SUB\\NUL", "code 2"},
      {"", "SUB\\.", "code 5"},  // the directory itself
      {"\\BBS\\ONE", "SUB\\F.TXT", "one"},
      {"", "..\\TWO\\SUB\\F.TXT", "two"},
  };
  for (const Step& step : steps) {
    if (!step.enter.empty()) {
      ASSERT_EQ(dos.ChangeDirectory(step.enter), dos_code::kOk);
    }
    EXPECT_EQ(drive.ReadThroughDos(step.path), step.expected) << step.enter << " " << step.path;
  }
  // Another node's changes to the kept directory, and to the directory above it.
  fs::remove(drive.At("bbs/One/sub/f.txt"));
  // The kept directory is still there and only the file is gone, hence code 2; once the directory
  // itself is renamed below, it becomes code 3.
  EXPECT_EQ(drive.ReadThroughDos("SUB\\F.TXT"), "code 2");
  drive.WriteFile("bbs/One/sub/F.Txt", "again");
  EXPECT_EQ(drive.ReadThroughDos("SUB\\F.TXT"), "again");
  fs::rename(drive.At("bbs/One/sub"), drive.At("bbs/One/old"));
  EXPECT_EQ(drive.ReadThroughDos("SUB\\F.TXT"), "code 3");
  drive.MakeFolder("bbs/One/Sub");
  drive.WriteFile("bbs/One/Sub/f.txt", "moved");
  EXPECT_EQ(drive.ReadThroughDos("SUB\\F.TXT"), "moved");
  std::string directory;
  EXPECT_EQ(dos.GetCurrentDirectory(0, directory), dos_code::kOk);
  EXPECT_EQ(directory, "BBS\\ONE");
}

// The process is moved into a directory the first time; entered again, it is known to be there,
// but one that went meanwhile is missing all the same.
TEST_F(DirectoryTest, DirectoryEnteredAgainAfterItWentIsMissing) {
  drive.MakeFolder("bbs/ZtWork/node1");
  // The second pass enters a directory the process has been in before, so both the first entry and
  // the repeated one have happened before the folder is removed.
  for (int time = 0; time < 2; ++time) {
    ASSERT_EQ(dos.ChangeDirectory("ZTWORK\\NODE1"), dos_code::kOk);
    ASSERT_EQ(dos.ChangeDirectory("..\\.."), dos_code::kOk);
  }
  fs::remove(drive.At("bbs/ZtWork/node1"));
  EXPECT_EQ(dos.ChangeDirectory("ZTWORK\\NODE1"), dos_code::kPathNotFound);
  // The name exists again but as a file, so checking only that something is there would not be
  // enough.
  drive.WriteFile("bbs/ZtWork/node1", "a file now");
  EXPECT_EQ(dos.ChangeDirectory("ZTWORK\\NODE1"), dos_code::kPathNotFound);
  std::string directory;
  EXPECT_EQ(dos.GetCurrentDirectory(0, directory), dos_code::kOk);
  EXPECT_EQ(directory, "BBS");
  fs::remove(drive.At("bbs/ZtWork/node1"));
  // Made anew with another spelling, so the path must be matched afresh; the spelling remembered
  // from the first visits would find nothing.
  drive.MakeFolder("bbs/ZtWork/Node1");
  drive.WriteFile("bbs/ZtWork/Node1/desc.sdi", "made again");
  ASSERT_EQ(dos.ChangeDirectory("ZTWORK\\NODE1"), dos_code::kOk);
  EXPECT_EQ(drive.ReadThroughDos("DESC.SDI"), "made again");
}

TEST_F(DirectoryTest, ChangeDirectoryOnAnotherDriveKeepsTheCurrentDrive) {
  drive.MakeFolder("c/bbs");
  drive.MakeFolder("d/Files");
  DriveSetup setup = SetUpDrives("C=" + drive.At("c").string() + ";D=" + drive.At("d").string(),
                                 drive.At("c/bbs").string());
  ASSERT_EQ(setup.error, "");
  PosixDos twoDrives(setup.drives, setup.currentDrive);
  fs::path before = fs::current_path();
  // Each drive has a current directory of its own. This one sets it for D: without making D:
  // current, so drive 4 reports FILES while drive 0 is still C: in BBS.
  ASSERT_EQ(twoDrives.ChangeDirectory("d:files"), dos_code::kOk);
  std::string directory;
  EXPECT_EQ(twoDrives.GetCurrentDirectory(4, directory), dos_code::kOk);
  EXPECT_EQ(directory, "FILES");
  EXPECT_EQ(twoDrives.GetCurrentDirectory(0, directory), dos_code::kOk);
  EXPECT_EQ(directory, "BBS");
  EXPECT_EQ(twoDrives.GetCurrentDrive(), 2);
  // The process follows the current drive only, so a change on another drive must leave it where
  // it is.
  EXPECT_EQ(fs::current_path(), before);
}

// /proc/self/mem is a regular file whose first bytes cannot be read: a real device failure.
class CriticalPathTest : public PosixDosTest {
 protected:
  // Builds a view of its own because the fixture's drive has no device that fails. P: leads to
  // /proc/self, so "P:\MEM" is the memory of the test process.
  CriticalPathTest() {
    DriveSetup setup =
        SetUpDrives("C=" + drive.root().string() + ";P=/proc/self", drive.root().string());
    EXPECT_EQ(setup.error, "");
    platform = std::make_unique<PosixDos>(setup.drives, setup.currentDrive);
  }

  DosCode ReadMemory() {
    FileHandle handle = 0;
    EXPECT_EQ(platform->Open("P:\\MEM", OpenAccess::kRead, handle), dos_code::kOk);
    char buffer[16];
    uint32_t got = 0;
    // Reading starts at offset 0, which stands for address 0 of the process. Nothing is mapped
    // there, so the open succeeds and the read fails with EIO, which the error table turns into a
    // general failure.
    return platform->Read(handle, buffer, sizeof buffer, got);
  }

  std::unique_ptr<PosixDos> platform;
};

TEST_F(CriticalPathTest, DeviceFailureCallsTheHandlerAndFails) {
  std::vector<CriticalCode> codes;
  DosCode extendedInHandler = dos_code::kOk;
  platform->SetCriticalHandler([&](CriticalCode code) {
    codes.push_back(code);
    // The extended error has to be taken while the handler runs: there it names the device error,
    // and once the request has returned it reads failed on critical.
    extendedInHandler = platform->GetExtendedError();
  });
  EXPECT_EQ(ReadMemory(), dos_code::kFailedOnCritical);
  // Exactly one entry means the handler ran once and the read was not tried again.
  EXPECT_EQ(codes, std::vector<CriticalCode>{critical_code::kGeneralFailure});
  // general failure, not a sharing or lock violation
  EXPECT_EQ(extendedInHandler, DeviceErrorCode(critical_code::kGeneralFailure));
  EXPECT_EQ(platform->GetExtendedError(), dos_code::kFailedOnCritical);
  EXPECT_TRUE(platform->GetCriticalHandler());
}

TEST_F(CriticalPathTest, WithoutAHandlerItIsAStoppingFailure) {
  try {
    ReadMemory();
    // The failure must arrive as an exception; coming back with a code would let the caller carry
    // on as if the device error were an ordinary one.
    FAIL() << "the read went through";
  } catch (const StoppingFailure& failure) {
    EXPECT_STREQ(failure.what(), "Device I/O error");
  }
}

// The rows where the table chose among readings, not every row: a full disk outside a write, a
// busy file, an unknown error, a mount that went away, a read-only file system.
TEST(ErrnoTableTest, ChosenReadings) {
  // The critical code is set just for the rows whose DOS code is failed on critical. The other
  // rows are ordinary refusals, which leave it empty.
  struct Case {
    int hostError;
    DosCode code;
    std::optional<CriticalCode> criticalCode;
  };
  const Case cases[] = {
      {ENOENT, dos_code::kFileNotFound, std::nullopt},
      {ENOSPC, dos_code::kAccessDenied, std::nullopt},
      {EISDIR, dos_code::kAccessDenied, std::nullopt},
      {ETXTBSY, dos_code::kSharingViolation, std::nullopt},
      {EINVAL, dos_code::kInvalidFunction, std::nullopt},
      {ENOTCONN, dos_code::kFailedOnCritical, critical_code::kDriveNotReady},
      {EROFS, dos_code::kFailedOnCritical, critical_code::kWriteProtected},
      {EIO, dos_code::kFailedOnCritical, critical_code::kGeneralFailure},
  };
  for (const Case& c : cases) {
    DosFailure failure = FailureOf(c.hostError);
    EXPECT_EQ(failure.code, c.code) << c.hostError;
    EXPECT_EQ(failure.criticalCode, c.criticalCode) << c.hostError;
  }
}

// A machine failure in an extractor stops the run as the same failure of the run's own file would.
TEST(ErrnoTableTest, MachineFailuresOfExtractors) {
  // A size limit and a used-up quota both count as a full disk here, although FailureOf reads
  // ENOSPC as access denied outside a write. EIO gives failed on critical in both functions.
  EXPECT_EQ(MachineFailureCode(EFBIG), dos_code::kDiskFull);
  EXPECT_EQ(MachineFailureCode(EDQUOT), dos_code::kDiskFull);
  EXPECT_EQ(MachineFailureCode(ENFILE), dos_code::kTooManyOpenFiles);
  EXPECT_EQ(MachineFailureCode(EAGAIN), dos_code::kInsufficientMemory);
  EXPECT_EQ(MachineFailureCode(EIO), dos_code::kFailedOnCritical);
}

}  // namespace
}  // namespace descpull
