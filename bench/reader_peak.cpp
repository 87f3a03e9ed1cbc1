// What one read of an upload costs an in-process reader, for crafted archives held to the limits:
//
//   reader_peak ARCHIVE
//
// Reads the archive (of any format of the table with a reader, by its name's ending) into memory,
// takes its root members Desc.Sdi and File_ID.Diz once with the run's limits, and prints the CPU
// of that read and the process's peak memory, the archive's own bytes included. One archive a
// process, as the peak is the process's.
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive_formats.h"
#include "base/text_rules.h"
#include "platform/command/archive_extraction.h"

namespace {

double CpuSeconds() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: reader_peak ARCHIVE\n");
    return 2;
  }
  setenv("TZ", ":/etc/localtime", 0);
  std::string path = argv[1];
  std::string ending = path.size() < 3 ? "" : path.substr(path.size() - 3);
  descpull::RootMemberReader reader = nullptr;
  for (const descpull::ArchiveFormat& format : descpull::ArchiveFormats())
    if (format.reader != nullptr && descpull::EqualsIgnoringCase(ending, format.nameEnding))
      reader = format.reader;
  if (reader == nullptr) {
    std::fprintf(stderr, "%s: no format with a reader of its own ends so\n", path.c_str());
    return 2;
  }
  // Read at its size, so that the peak holds the archive once, as the run holds it.
  std::ifstream in(path, std::ios::binary);
  std::string bytes(std::filesystem::file_size(path), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::vector<descpull::RootMember> members;
  double start = CpuSeconds();
  bool read = reader(bytes, {"Desc.Sdi", "File_ID.Diz"}, descpull::kUploadLimits, members);
  double cpu = CpuSeconds() - start;
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%-40s %10zu bytes  %s", path.c_str(), bytes.size(), read ? "read" : "not read");
  for (const descpull::RootMember& member : members)
    std::printf(
        "  [%d %s]", member.matches,
        descpull::ResultOf(member) == descpull::MemberResult::kTaken ? "taken" : "not taken");
  std::printf("  %.3f s CPU  %.1f MiB peak\n", cpu, static_cast<double>(usage.ru_maxrss) / 1024);
  return 0;
}
