// Any bytes as the host's "FileArea.Dat", loaded through the real platform in a temporary
// folder: the table has one directory per 303 bytes (rounded), each upper-cased and at most 255
// bytes, and the private copy is gone afterwards.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "areas/area_table.h"
#include "base/run_context.h"
#include "fsvc/fs_service_state.h"
#include "platform/posix/drive_map.h"
#include "platform/posix/posix_dos.h"
#include "run/run.h"

namespace {

namespace fs = std::filesystem;

struct Host {
  fs::path root;
  std::unique_ptr<descpull::PosixDos> dos;
};

// One drive for the whole fuzzing run, standing in C:\BBS with the work directory of node 1.
Host& TheHost() {
  static Host host = [] {
    char pattern[] = "/tmp/descpull-fuzz-XXXXXX";
    Host made{fs::canonical(mkdtemp(pattern)), nullptr};
    fs::create_directories(made.root / "BBS" / "ZTWORK" / "NODE1");
    descpull::DriveSetup setup =
        descpull::SetUpDrives("C=" + made.root.string(), (made.root / "BBS").string());
    if (!setup.error.empty()) abort();
    made.dos = std::make_unique<descpull::PosixDos>(setup.drives, setup.currentDrive);
    atexit([] { fs::remove_all(TheHost().root); });
    return made;
  }();
  return host;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Host& host = TheHost();
  std::ofstream(host.root / "BBS" / "FileArea.Dat", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  descpull::FsAttachPlatform(*host.dos);
  descpull::RunContext run(*host.dos);
  setenv("ZTNODEID", "1", 1);
  descpull::FindRunDirectories(run);
  if (!descpull::LoadAreaTable(run).empty()) abort();

  const descpull::AreaTable& table = run.areas;
  if (table.areaCount != static_cast<int16_t>((size + 151) / 303)) abort();
  if (table.dirs.size() != static_cast<size_t>(table.areaCount) + 1 || !table.dirs[0].empty())
    abort();
  for (const std::string& dir : table.dirs) {
    if (dir.size() > 255) abort();
    for (char c : dir)
      if (c >= 'a' && c <= 'z') abort();
  }
  if (fs::exists(host.root / "BBS" / "ZTWORK" / "NODE1" / "FArea.Dat")) abort();
  return 0;
}
