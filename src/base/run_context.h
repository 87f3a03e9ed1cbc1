// What one run knows: where it started, its node's work directory, the command and the areas.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/run_log.h"

namespace descpull {

class Dos;
struct ArchiveFormat;  // a row of the table of upload formats

// The host's file areas as the run loaded them.
struct AreaTable {
  int16_t areaCount = 0;
  std::vector<std::string> dirs{1};  // dirs[k] is area k's directory, upper-cased; dirs[0] empty
};

struct RunContext {
  explicit RunContext(Dos& platform, RunLog& runLog = SilentRunLog())
      : dos(platform), log(runLog) {}

  Dos& dos;
  RunLog& log;
  std::string homeDir;                // 'C:\BBS\'; 'C:\\' at a drive's root
  std::string workDir;                // 'ZTWORK\NODE3', relative to homeDir
  std::string workPrefix;             // workDir and a backslash
  std::array<std::string, 10> words;  // words[0] is command word 1
  int16_t wordCount = 1;
  int16_t areaSelection = 0;  // 0 one named archive, -1 every area, else that area
  std::string importOptions;
  AreaTable areas;
  // The upload formats read, as rows of the table of formats and in its order; set up by
  // ReadFormatSetting.
  std::vector<const ArchiveFormat*> formats;
  // Description files in UTF-8 reach the list in code page 437 (see IsUtf8ForCp437).
  bool utf8Descriptions = false;
  int16_t listArea = 0;       // the area whose entries go into the list now; 0 before any
  bool importFailed = false;  // an import could not start or exited with a status not 0
};

}  // namespace descpull
