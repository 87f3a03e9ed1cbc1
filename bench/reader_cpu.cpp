// CPU of the in-process readers per archive, for archives that hold the same description:
//
//   reader_cpu ARCHIVE...
//
// Reads each archive (ZIP, RAR, 7Z, ARC, PAK, ZOO or ACE by its name's ending) into memory, takes
// its root members Desc.Sdi and File_ID.Diz many times over, and prints the process CPU per read in
// microseconds: the reader's own share of an upload, without opening the file or writing members.
#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/archive_formats.h"
#include "archive/formats/ace_reader.h"
#include "archive/formats/arc_reader.h"
#include "archive/formats/rar_reader.h"
#include "archive/formats/sevenz_reader.h"
#include "archive/formats/zip_reader.h"
#include "archive/formats/zoo_reader.h"
#include "base/text_rules.h"
#include "platform/command/archive_extraction.h"

namespace {

using Reader = bool (*)(std::string_view, const std::vector<std::string>&, uint64_t,
                        std::vector<descpull::RootMember>&);

// A reader of the format table as a Reader: the run's limits but for the largest member given.
template <descpull::RootMemberReader read>
bool WithUploadLimits(std::string_view archive, const std::vector<std::string>& names,
                      uint64_t largestMember, std::vector<descpull::RootMember>& members) {
  descpull::ReadLimits limits = descpull::kUploadLimits;
  limits.largestMember = largestMember;
  return read(archive, names, limits, members);
}

constexpr int kReads = 2000;

double CpuSeconds() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  // As a run names the local zone around its readers, so that no DOS time costs a look at the
  // zone's file.
  setenv("TZ", ":/etc/localtime", 0);
  const std::vector<std::string> names = {"Desc.Sdi", "File_ID.Diz"};
  for (int i = 1; i < argc; ++i) {
    std::string path = argv[i];
    std::string ending = path.size() < 3 ? "" : path.substr(path.size() - 3);
    Reader reader = nullptr;
    if (descpull::EqualsIgnoringCase(ending, "zip")) reader = descpull::ReadZipRootMembers;
    if (descpull::EqualsIgnoringCase(ending, "arc") || descpull::EqualsIgnoringCase(ending, "pak"))
      reader = WithUploadLimits<descpull::ReadArcRootMembers>;
    if (descpull::EqualsIgnoringCase(ending, "zoo"))
      reader = WithUploadLimits<descpull::ReadZooRootMembers>;
    if (descpull::EqualsIgnoringCase(ending, "rar"))
      reader = WithUploadLimits<descpull::ReadRarRootMembers>;
    if (descpull::EqualsIgnoringCase(ending, ".7z"))
      reader = WithUploadLimits<descpull::Read7zRootMembers>;
    if (descpull::EqualsIgnoringCase(ending, "ace"))
      reader = WithUploadLimits<descpull::ReadAceRootMembers>;
    if (reader == nullptr) {
      std::fprintf(stderr, "%s: not a ZIP, RAR, 7Z, ARC, PAK, ZOO or ACE name\n", path.c_str());
      return 2;
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<descpull::RootMember> members;
    size_t found = 0;
    double start = CpuSeconds();
    for (int read = 0; read < kReads; ++read) {
      members.assign(names.size(), descpull::RootMember{});  // the ZIP reader fills given slots
      if (!reader(bytes, names, descpull::kLargestMember, members)) {
        std::fprintf(stderr, "%s: not read\n", path.c_str());
        return 1;
      }
    }
    double perRead = (CpuSeconds() - start) / kReads;
    for (const auto& member : members) found += member.fits ? 1 : 0;
    std::printf("%-40s %8zu bytes %2zu members %8.1f us\n", path.c_str(), bytes.size(), found,
                perRead * 1e6);
  }
  return 0;
}
