// Checks on every ZIP, ARJ and LZH archive below a folder that extraction in process leaves exactly
// the files the host tools leave (name, mode and bytes):
//
//   compare_extraction FOLDER
//
// Prints each archive that the library handed to the tools and each where the two ways differ,
// then how many archives the library took and how many it handed on; the exit status is 1 when any
// does.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "base/text_rules.h"
#include "platform/command/archive_extraction.h"
#include "platform/command/library_extractor.h"

namespace {
namespace fs = std::filesystem;

const std::vector<std::string> kNames = {"Desc.Sdi", "File_ID.Diz"};

// Name -> mode and bytes of everything in a folder, which is emptied.
std::map<std::string, std::string> TakeContents(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    struct stat info;
    lstat(entry.path().c_str(), &info);
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] =
        std::to_string(info.st_mode) + " " +
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  for (const auto& [name, content] : files) fs::remove_all(folder / name);
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: compare_extraction FOLDER\n");
    return 2;
  }
  char pattern[] = "/tmp/descpull-compare-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::perror("compare_extraction: mkdtemp");
    return 1;
  }
  fs::path scratch = pattern;
  fs::path byTools = scratch / "tools";
  fs::path inProcess = scratch / "library";
  fs::create_directories(byTools);
  fs::create_directories(inProcess);

  long taken = 0;
  long handedOn = 0;
  long differing = 0;
  for (const auto& entry : fs::recursive_directory_iterator(argv[1])) {
    if (!entry.is_regular_file()) continue;
    std::string name = descpull::UpperCased(entry.path().filename().string());
    // The formats that a host tool reads, by the name's ending.
    const descpull::ArchiveFormat* read = nullptr;
    for (const descpull::ArchiveFormat& format : descpull::ArchiveFormats())
      if (format.tool && name.ends_with(format.nameEnding)) read = &format;
    if (!read) continue;
    std::string archive = fs::absolute(entry.path()).string();

    fs::current_path(byTools);
    descpull::ExtractRootMembers(*read, archive, kNames);
    fs::current_path(inProcess);
    // As the built-in interpreter does: the tools only where the library declines.
    if (descpull::ExtractRootMembersInProcess(*read, archive, kNames)) {
      ++taken;
    } else {
      ++handedOn;
      std::printf("to the tools: %s\n", archive.c_str());
      descpull::ExtractRootMembers(*read, archive, kNames);
    }
    if (TakeContents(byTools) != TakeContents(inProcess)) {
      ++differing;
      std::printf("differs: %s\n", archive.c_str());
    }
  }
  fs::current_path("/");
  fs::remove_all(scratch);
  std::printf("%ld archives: %ld taken in process, %ld handed to the tools, %ld differing\n",
              taken + handedOn, taken, handedOn, differing);
  return differing == 0 ? 0 : 1;
}
