#include "areas/area_table.h"

#include <algorithm>
#include <string>

#include "fsvc/fs_operations.h"
#include "fsvc/fs_service_state.h"
#include "platform/stopping_failure.h"
#include "run/plain_file.h"
#include "run/run_context.h"
#include "run/text_rules.h"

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

}  // namespace

bool LoadAreaTable(RunContext& run) {
  if (!FsFileExists("FileArea.Dat")) return false;

  std::string buffer(kCopyBlock, ' ');
  int16_t copyStage = 0;
  FsCopyFile("FileArea.Dat", run.homeDir + run.workPrefix + "FArea.Dat", buffer, copyStage);
  if (FsFailed()) return false;

  const std::string copy = run.workPrefix + "FArea.Dat";
  if (!FsFileExists(copy)) return false;

  PlainFile file(run.dos, copy);
  AreaTable table;
  table.areaCount = AreaCount(file.Length());
  table.dirs.assign(table.areaCount + 1, std::string());
  for (int area = 1; area <= table.areaCount; ++area) {
    table.dirs[area] = DirectoryOf(file.Read(kRecordLength));
  }
  file.Close();
  FsDeleteFile(copy);
  run.areas = std::move(table);
  return true;
}

}  // namespace descpull
