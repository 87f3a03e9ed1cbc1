#include "areas/area_table.h"

#include <algorithm>
#include <optional>
#include <string>

#include "base/run_context.h"
#include "base/stopping_failure.h"
#include "base/text_rules.h"
#include "files/plain_file.h"
#include "fsvc/fs_operations.h"
#include "fsvc/fs_service_state.h"

namespace descpull {
namespace {

constexpr uint32_t kRecordLength = 303;
constexpr size_t kDirLengthOffset = 31;
constexpr size_t kDirOffset = 32;
constexpr size_t kCopyBlock = 4096;

// The count is the length over 303 rounded to the nearest whole number, in 16 bits.
int16_t AreaCount(uint64_t length) {
  uint64_t count = (length + kRecordLength / 2) / kRecordLength;
  if (count > INT16_MAX) throw StoppingFailure("Overflow");
  return static_cast<int16_t>(count);
}

// The directory field, cut at the end of what the record holds, upper-cased.
std::string DirectoryOf(const std::string& record) {
  if (record.size() <= kDirLengthOffset) return {};
  size_t length = static_cast<unsigned char>(record[kDirLengthOffset]);
  std::string dir = record.substr(std::min(kDirOffset, record.size()), length);
  UpperCaseLetters(dir);
  return dir;
}

// What a file service's error number means, as the run's messages word it.
std::string ErrorText(FsError errorNumber) {
  switch (errorNumber) {
    case fs_error::kBadFileHandle:
    case fs_error::kBadFileName:
      return "Bad file name";
    case fs_error::kFileNotFound:
      return "File not found";
    case fs_error::kDiskFull:
      return "Disk full";
    case fs_error::kTooManyFiles:
      return "Too many files";
    case fs_error::kNoHandleLeft:
      return "Too many open files";
    case fs_error::kPermissionDenied:
      return "Permission denied";
    case fs_error::kDiskNotReady:
      return "Disk not ready";
    case fs_error::kDiskMediaError:
      return "Disk-media error";
    case fs_error::kPathFileAccessError:
      return "Path/File access error";
    case fs_error::kPathNotFound:
      return "Path not found";
    default:
      return "Device I/O error (error number " +
             std::to_string(static_cast<uint16_t>(errorNumber)) + ")";
  }
}

AreaTable ReadAreaTable(PlainFile& file) {
  AreaTable table;
  table.areaCount = AreaCount(file.Length());
  table.dirs.assign(table.areaCount + 1, std::string());
  for (int area = 1; area <= table.areaCount; ++area) {
    table.dirs[area] = DirectoryOf(file.Read(kRecordLength));
  }
  return table;
}

}  // namespace

std::string LoadAreaTable(RunContext& run) {
  if (!FsFileExists("FileArea.Dat")) {
    // A search that failed has not shown the table missing.
    if (FsFailed())
      return "FileArea.Dat cannot be looked for in " + run.homeDir + ": " +
             ErrorText(FsErrorNumber());
    return "no FileArea.Dat in " + run.homeDir;
  }
  {
    // Copying a table that cannot be counted would only fill the node's disk.
    std::optional<PlainFile> source;
    try {
      source.emplace(run.dos, "FileArea.Dat");
    } catch (const StoppingFailure&) {
      // Too few handles to measure it is the machine's limit, as it is at the copy below.
      if (run.dos.GetExtendedError() == dos_code::kTooManyOpenFiles)
        return "FileArea.Dat cannot be opened in " + run.homeDir + ": " +
               ErrorText(fs_error::kNoHandleLeft);
      throw;
    }
    AreaCount(source->Length());
    source->Close();
  }

  std::string buffer(kCopyBlock, ' ');
  int16_t copyStage = 0;
  const std::string target = run.homeDir + run.workPrefix + "FArea.Dat";
  FsCopyFile("FileArea.Dat", target, buffer, copyStage);
  if (FsFailed())
    return "FileArea.Dat cannot be copied to " + target + ": " + ErrorText(FsErrorNumber());

  const std::string copy = run.workPrefix + "FArea.Dat";
  if (!FsFileExists(copy)) return "the copy " + target + " is gone";

  try {
    PlainFile file(run.dos, copy);
    run.areas = ReadAreaTable(file);
    file.Close();
  } catch (const StoppingFailure&) {
    // The table may have grown since it was measured; its copy must not outlive the run.
    FsDeleteFile(copy);
    throw;
  }
  FsDeleteFile(copy);
  return {};
}

}  // namespace descpull
