#include "run/run_modes.h"

#include <string>
#include <string_view>
#include <vector>

#include "base/dos.h"
#include "base/run_context.h"
#include "base/text_rules.h"
#include "describe/description.h"
#include "describe/description_list.h"
#include "fsvc/fs_operations.h"
#include "fsvc/fs_service_state.h"
#include "run/format_setting.h"

namespace descpull {
namespace {

std::string_view LastThree(std::string_view text) {
  return text.size() <= 3 ? text : text.substr(text.size() - 3);
}

// The split position never falls below 1: a bare 'NEW.ZIP' splits as 'N' and 'EW.ZIP'.
size_t SplitPosition(std::string_view path) {
  size_t slash = path.rfind('\\');
  size_t split = slash == std::string_view::npos ? 1 : slash + 1;
  if (split == 1 && path.size() > 1 && path[1] == ':') split = 2;
  return split;
}

std::string RunSingleArchive(RunContext& run) {
  NamedArchive named;
  std::string problem = FindNamedArchive(run, named);
  if (!problem.empty() || named.area == 0) return problem;
  BeginAreaList(run, named.area);
  ProcessArchive(run, named.archive);
  RunImport(run, named.area);
  return {};
}

void ProcessListedArchives(RunContext& run, const std::string& dir,
                           const std::vector<std::string>& slots, size_t filled) {
  ArchiveRef archive{dir, {}, {}};
  for (size_t slot = 1; slot <= filled; ++slot) {
    archive.name = std::string(TrimSpaces(slots[slot]));
    archive.ext = std::string(LastThree(archive.name));
    if (IsArchiveName(run, archive.name)) ProcessArchive(run, archive);
  }
}

void ScanArea(RunContext& run, int16_t area) {
  if (run.areas.dirs[area].empty()) {
    run.log.AreaSkipped(area, "empty directory entry");
    return;
  }
  BeginAreaList(run, area);
  int16_t count = DescribeAreaArchives(run, area);
  // A list whose search failed is imported all the same: left, it would join the next area's.
  if (FsFileExists(run.workPrefix + "AddDesc.Txt") || FsFailed())
    RunImport(run, area);
  else
    run.log.AreaSkipped(area, count > 0 ? "nothing described" : "no files");
}

}  // namespace

std::string FindNamedArchive(RunContext& run, NamedArchive& named) {
  const std::string& path = run.words[0];
  named = {};
  if (!IsArchiveName(run, path)) {
    run.log.ArchiveSkipped(path, "not a " + EnabledFormatsInWords(run) + " name");
    return {};
  }
  size_t split = SplitPosition(path);
  ArchiveRef archive{path.substr(0, split), path.substr(split), std::string(LastThree(path))};

  for (int area = 1; area <= run.areas.areaCount; ++area) {
    if (run.areas.dirs[area] != archive.dir) continue;
    // What the DOS view knows to be no file (a device's name among them) is never handed to an
    // extractor; a path it cannot answer for goes on as before, so its failure shows.
    if (!FsFileExists(path) && !FsFailed()) return "archive " + path + ": no such file";
    named = {archive, static_cast<int16_t>(area)};
    return {};
  }
  return "archive " + path + ": no file area has its directory";
}

std::string CheckAreaSelection(const RunContext& run) {
  if (run.areaSelection == -1 ||
      (run.areaSelection >= 1 && run.areaSelection <= run.areas.areaCount))
    return {};
  return "area " + std::to_string(run.areaSelection) + ": not in the file-area table, which has " +
         std::to_string(run.areas.areaCount) + (run.areas.areaCount == 1 ? " area" : " areas");
}

int16_t DescribeAreaArchives(RunContext& run, int16_t area) {
  const std::string& dir = run.areas.dirs[area];
  if (dir.empty()) return 0;
  std::string pattern = dir + "*.*";
  int16_t count = FsCountMatches(pattern);
  std::vector<std::string> slots(count > 0 ? count + 1 : 1, std::string(12, ' '));
  slots[0] = pattern;
  FsListMatches(slots);

  ProcessListedArchives(run, dir, slots, slots.size() - 1);
  // A directory too large to count is gone through in further listings of the same slots, each
  // after the last name processed, so every upload is reached in bounded memory.
  if (count == kMatchCountCap) {
    while (!TrimSpaces(slots.back()).empty()) {
      std::string after(TrimSpaces(slots.back()));
      size_t filled = static_cast<size_t>(FsListMatchesAfter(slots, after));
      ProcessListedArchives(run, dir, slots, filled);
      if (filled < slots.size() - 1) break;
    }
  }
  return count;
}

std::string RunSelectedMode(RunContext& run) {
  if (run.areaSelection == 0) return RunSingleArchive(run);
  // A selection outside the table names no area, so nothing is scanned.
  if (std::string problem = CheckAreaSelection(run); !problem.empty()) return problem;
  int16_t first = run.areaSelection == -1 ? 1 : run.areaSelection;
  int16_t last = run.areaSelection == -1 ? run.areas.areaCount : run.areaSelection;
  run.dos.WatchDirectories();  // an area is many uploads, each through the same directories
  for (int area = first; area <= last; ++area) ScanArea(run, static_cast<int16_t>(area));
  return {};
}

}  // namespace descpull
