// A file opened for reading and writing stays open on the host between its handles (the list,
// from one entry to the next): whatever happened to its name meanwhile, each open and search
// finds what a fresh open would find, and its handle is free in the DOS view.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/posix/posix_dos.h"
#include "support/temp_drive.h"

namespace descpull {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kList = "ZTWORK\\NODE1\\ADDDESC.TXT";
constexpr const char* kListHost = "bbs/ZtWork/node1/AddDesc.Txt";
constexpr size_t kDosHandles = 250;

size_t OpenDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

void WriteHostFile(const fs::path& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// Opens the file as the list's append does, writes at its end and closes it.
DosCode Append(Dos& dos, std::string_view bytes) {
  FileHandle handle = 0;
  DosCode code = dos.Open(kList, OpenAccess::kReadWrite, handle);
  if (code != dos_code::kOk) return code;
  uint64_t end = 0;
  uint32_t written = 0;
  EXPECT_EQ(dos.Seek(handle, 0, SeekOrigin::kEnd, end), dos_code::kOk);
  EXPECT_EQ(dos.Write(handle, bytes.data(), bytes.size(), written), dos_code::kOk);
  return dos.Close(handle);
}

// A drive whose list has had two entries appended, the second kept open afterwards.
struct HostWithList {
  HostWithList() {
    drive.MakeFolder("bbs/ZtWork/node1");
    drive.WriteFile(kListHost, "one\r\n");
    EXPECT_EQ(Append(drive.dos(), "two\r\n"), dos_code::kOk);  // its directories become known
    EXPECT_EQ(Append(drive.dos(), "three\r\n"), dos_code::kOk);
  }
  fs::path List() const { return drive.At(kListHost); }

  testing::TempDrive drive{'C', "bbs"};
};

TEST(KeptFileTest, StaysOpenOnTheHostUntilAllFilesClose) {
  HostWithList host;
  size_t kept = OpenDescriptors();
  EXPECT_EQ(Append(host.drive.dos(), "four\r\n"), dos_code::kOk);
  EXPECT_EQ(OpenDescriptors(), kept);
  EXPECT_EQ(host.drive.ReadFile(kListHost), "one\r\ntwo\r\nthree\r\nfour\r\n");
  host.drive.dos().CloseAllFiles();
  EXPECT_LT(OpenDescriptors(), kept);
  EXPECT_EQ(Append(host.drive.dos(), "five\r\n"), dos_code::kOk);
  EXPECT_EQ(host.drive.ReadFile(kListHost), "one\r\ntwo\r\nthree\r\nfour\r\nfive\r\n");
}

// The kept descriptor was left at the list's end (or wherever its last handle was): the next
// open reads from the start, as any open does.
TEST(KeptFileTest, EachOpenStartsAtTheBeginning) {
  HostWithList host;
  Dos& dos = host.drive.dos();
  for (std::string_view expected : {"one\r\ntwo", "one\r\ntwo"}) {
    FileHandle handle = 0;
    ASSERT_EQ(dos.Open(kList, OpenAccess::kReadWrite, handle), dos_code::kOk);
    uint64_t position = 1;
    EXPECT_EQ(dos.Seek(handle, 0, SeekOrigin::kCurrent, position), dos_code::kOk);
    EXPECT_EQ(position, 0u);
    char buffer[8];
    uint32_t got = 0;
    EXPECT_EQ(dos.Read(handle, buffer, sizeof buffer, got), dos_code::kOk);
    EXPECT_EQ(std::string_view(buffer, got), expected);
    EXPECT_EQ(dos.Close(handle), dos_code::kOk);  // kept, eight bytes in
  }
}

// What happens to the list's name between two entries, and what the next entry then finds.
TEST(KeptFileTest, EachOpenFindsWhatTheNameLeadsToNow) {
  struct Case {
    std::string what;
    std::function<void(const fs::path& list)> meanwhile;
    DosCode code;      // of the next append
    std::string list;  // afterwards; "" when there is none
    std::string old;   // the file the name led to before, where it stays under another name
  };
  const std::string before = "one\r\ntwo\r\nthree\r\n";
  auto keepOld = [](const fs::path& list) { fs::rename(list, list.parent_path() / "old"); };
  const std::vector<Case> cases = {
      {"nothing", [](const fs::path&) {}, dos_code::kOk, before + "four\r\n", ""},
      {"replaced by another file",
       [&](const fs::path& list) {
         keepOld(list);
         WriteHostFile(list, "new\r\n");
       },
       dos_code::kOk, "new\r\nfour\r\n", before},
      {"written over by someone else", [](const fs::path& list) { WriteHostFile(list, "X\r\n"); },
       dos_code::kOk, "X\r\nfour\r\n", ""},
      {"deleted", [](const fs::path& list) { fs::remove(list); }, dos_code::kFileNotFound, "", ""},
      {"moved away", keepOld, dos_code::kFileNotFound, "", before},
      {"given a second name",
       [](const fs::path& list) { fs::create_hard_link(list, list.parent_path() / "second"); },
       dos_code::kAccessDenied, before, ""},
      {"made read-only", [](const fs::path& list) { fs::permissions(list, fs::perms::owner_read); },
       dos_code::kAccessDenied, before, ""},
      {"replaced by a link to it",
       [&](const fs::path& list) {
         keepOld(list);
         fs::create_symlink("old", list);
       },
       dos_code::kAccessDenied, before, before},
      {"replaced by a folder",
       [&](const fs::path& list) {
         keepOld(list);
         fs::create_directory(list);
       },
       dos_code::kAccessDenied, "", before},
  };
  for (const Case& c : cases) {
    HostWithList host;
    c.meanwhile(host.List());
    EXPECT_EQ(Append(host.drive.dos(), "four\r\n"), c.code) << c.what;
    bool isFile = fs::is_regular_file(host.List());
    EXPECT_EQ(isFile ? host.drive.ReadFile(kListHost) : "", c.list) << c.what;
    fs::path old = host.List().parent_path() / "old";
    EXPECT_EQ(fs::exists(old) ? host.drive.ReadFile("bbs/ZtWork/node1/old") : "", c.old) << c.what;
  }
}

TEST(KeptFileTest, SearchesSeeTheFileTheNameLeadsTo) {
  HostWithList host;
  Dos& dos = host.drive.dos();
  FindData area;
  dos.SetTransferArea(&area);
  ASSERT_EQ(dos.FindFirst(kList, 0), dos_code::kOk);
  EXPECT_EQ(area.found.size, 17u);
  WriteHostFile(host.List(), "longer, by someone else\r\n");  // the same file
  ASSERT_EQ(dos.FindFirst(kList, 0), dos_code::kOk);
  EXPECT_EQ(area.found.size, 25u);
  fs::rename(host.List(), host.List().parent_path() / "old");
  WriteHostFile(host.List(), "new\r\n");
  ASSERT_EQ(dos.FindFirst(kList, 0), dos_code::kOk);
  EXPECT_EQ(area.found.size, 5u);
  fs::remove(host.List());
  EXPECT_EQ(dos.FindFirst(kList, 0), dos_code::kFileNotFound);
}

// The kept descriptor is no DOS handle: all of DOS's handles can be open beside it, and the list
// opens again only where one is free.
TEST(KeptFileTest, TakesNoHandleOfTheDosView) {
  HostWithList host;
  Dos& dos = host.drive.dos();
  host.drive.WriteFile("bbs/other.dat", "x");
  std::vector<FileHandle> handles(kDosHandles);
  for (FileHandle& handle : handles)
    ASSERT_EQ(dos.Open("OTHER.DAT", OpenAccess::kRead, handle), dos_code::kOk);
  EXPECT_EQ(Append(dos, "four\r\n"), dos_code::kTooManyOpenFiles);
  EXPECT_EQ(dos.GetExtendedError(), dos_code::kTooManyOpenFiles);
  ASSERT_EQ(dos.Close(handles.back()), dos_code::kOk);
  EXPECT_EQ(Append(dos, "four\r\n"), dos_code::kOk);
  EXPECT_EQ(host.drive.ReadFile(kListHost), "one\r\ntwo\r\nthree\r\nfour\r\n");
}

// Deleted through the view and made again, the list is a new file: nothing goes to the old one.
TEST(KeptFileTest, DeletedThroughTheViewAndMadeAgain) {
  HostWithList host;
  Dos& dos = host.drive.dos();
  fs::create_hard_link(host.List(), host.drive.At("bbs/watcher"));  // shows the old file
  ASSERT_EQ(dos.Delete(kList), dos_code::kOk);
  WriteHostFile(host.List(), "new\r\n");
  EXPECT_EQ(Append(dos, "next\r\n"), dos_code::kOk);
  EXPECT_EQ(Append(dos, "last\r\n"), dos_code::kOk);
  EXPECT_EQ(host.drive.ReadFile(kListHost), "new\r\nnext\r\nlast\r\n");
  EXPECT_EQ(host.drive.ReadFile("bbs/watcher"), "one\r\ntwo\r\nthree\r\n");
}

}  // namespace
}  // namespace descpull
