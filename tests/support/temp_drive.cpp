/*
 * Maps a drive letter onto a fresh host folder and gives tests two ways to its files: host streams
 * below root_, and the DOS view held in dos_. The constructor makes the folder, has SetUpDrives
 * map it and builds the view from the result; the destructor drops the view, then the tree.
 */
#include "support/temp_drive.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/posix/drive_map.h"

namespace descpull::testing {
namespace {

std::filesystem::path MakeTempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "descpull-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // mkdtemp has put the real name into pattern in place; canonical then resolves links, so that
  // root_ has the same form as the canonical start directory.
  return std::filesystem::canonical(pattern);
}

}  // namespace

TempDrive::TempDrive(char letter, const std::string& currentDir)
    : root_(MakeTempFolder()), letter_(letter) {
  std::filesystem::path start = root_ / currentDir;
  // canonical below throws on a missing path, so the directory is made first.
  std::filesystem::create_directories(start);
  std::string drives = std::string(1, letter) + "=" + root_.string();
  DriveSetup setup = SetUpDrives(drives, std::filesystem::canonical(start).string());
  if (!setup.error.empty()) throw std::runtime_error(setup.error);
  dos_ = std::make_unique<PosixDos>(setup.drives, setup.currentDrive);
  // As in a run through many uploads: the view's tests are of its watched directories.
  dos_->WatchDirectories();
}

TempDrive::~TempDrive() {
  // As a member it would otherwise go only after this body, when its folder is already deleted.
  dos_.reset();
  std::error_code ignored;
  // Read-only files and folders must not keep the tree from going.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_, ignored)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(root_, ignored);
}

// The folder must exist already, as the stream creates only the file; earlier content is replaced.
void TempDrive::WriteFile(const std::string& relative, std::string_view bytes) const {
  std::ofstream out(At(relative), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + At(relative).string());
}

std::string TempDrive::ReadFile(const std::string& relative) const {
  std::ifstream in(At(relative), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + At(relative).string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void TempDrive::MakeFolder(const std::string& relative) const {
  std::filesystem::create_directories(At(relative));
}

std::string TempDrive::ReadThroughDos(std::string_view dosPath) {
  // Qualified because the member's own name hides the free function here.
  return testing::ReadThroughDos(*dos_, dosPath);
}

// Unlike the constructor, this creates nothing: a missing `currentDir` makes canonical throw.
std::unique_ptr<PosixDos> TempDrive::UnwatchedView(const std::string& currentDir) const {
  DriveSetup setup = SetUpDrives(std::string(1, letter_) + "=" + root_.string(),
                                 std::filesystem::canonical(root_ / currentDir).string());
  if (!setup.error.empty()) throw std::runtime_error(setup.error);
  return std::make_unique<PosixDos>(setup.drives, setup.currentDrive);
}

std::string ReadThroughDos(Dos& dos, std::string_view dosPath) {
  FileHandle handle = 0;
  DosCode code = dos.Open(dosPath, OpenAccess::kRead, handle);
  if (code != dos_code::kOk) return "code " + std::to_string(static_cast<uint16_t>(code));
  std::string bytes(4096, '\0');
  uint32_t got = 0;
  EXPECT_EQ(dos.Read(handle, bytes.data(), bytes.size(), got), dos_code::kOk);
  EXPECT_EQ(dos.Close(handle), dos_code::kOk);
  // One read fills at most 4096 bytes; cutting to `got` drops the unused zeros, so a 10-byte file
  // gives 10 characters.
  bytes.resize(got);
  return bytes;
}

}  // namespace descpull::testing
