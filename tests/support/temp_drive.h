// A drive in a fresh temporary folder, seen through the real platform, with the program standing
// in one of its directories. The process's working directory and environment stay as they are;
// the folder goes with everything in it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/posix/posix_dos.h"

namespace descpull::testing {

class TempDrive {
 public:
  // `letter` is the drive; `currentDir` the host folder below its root the program stands in,
  // created when missing ("" for the root).
  explicit TempDrive(char letter = 'C', const std::string& currentDir = "BBS");
  ~TempDrive();
  TempDrive(const TempDrive&) = delete;
  TempDrive& operator=(const TempDrive&) = delete;

  Dos& dos() { return *dos_; }
  const std::filesystem::path& root() const { return root_; }

  // Host paths below the drive's root.
  std::filesystem::path At(const std::string& relative) const { return root_ / relative; }
  void WriteFile(const std::string& relative, std::string_view bytes) const;
  std::string ReadFile(const std::string& relative) const;
  void MakeFolder(const std::string& relative) const;
  // The content (up to 4 KiB) of a file opened through the DOS view, or "code N" when the open
  // failed with N.
  std::string ReadThroughDos(std::string_view dosPath);
  // A view of the same drive that sets no watches, as a run for one upload, standing in
  // `currentDir`.
  std::unique_ptr<PosixDos> UnwatchedView(const std::string& currentDir) const;

 private:
  std::filesystem::path root_;
  char letter_;
  std::unique_ptr<PosixDos> dos_;
};

// As TempDrive::ReadThroughDos, through any view.
std::string ReadThroughDos(Dos& dos, std::string_view dosPath);

}  // namespace descpull::testing
