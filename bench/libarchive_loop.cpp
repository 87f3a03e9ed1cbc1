// The least a program over libarchive does for a folder of uploads in one process: for each file
// it reads the archive in one go, opens it from memory with every format libarchive reads, walks
// the headers to FILE_ID.DIZ (any case, at the root) and reads that member whole. Nothing is
// checked or written; the number of descriptions found and their bytes go to standard output so
// that a run that read none shows.
//
//   libarchive_loop FOLDER...
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDescription = "FILE_ID.DIZ";

std::string ReadAll(const std::string& path) {
  std::string bytes;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return bytes;
  struct stat info;
  if (fstat(fd, &info) == 0) {
    bytes.resize(static_cast<size_t>(info.st_size));
    ssize_t got = read(fd, bytes.data(), bytes.size());
    bytes.resize(got < 0 ? 0 : static_cast<size_t>(got));
  }
  close(fd);
  return bytes;
}

bool IsDescription(const char* name) {
  return name != nullptr && std::string_view(name).size() == kDescription.size() &&
         strncasecmp(name, kDescription.data(), kDescription.size()) == 0;
}

// The description's bytes, or false where the archive holds none that libarchive reads.
bool ReadDescription(const std::string& bytes, std::string& description) {
  struct archive* reader = archive_read_new();
  archive_read_support_format_all(reader);
  archive_read_support_filter_none(reader);
  bool found = false;
  if (archive_read_open_memory(reader, bytes.data(), bytes.size()) == ARCHIVE_OK) {
    struct archive_entry* entry;
    while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
      if (!IsDescription(archive_entry_pathname(entry))) continue;
      description.resize(static_cast<size_t>(archive_entry_size(entry)));
      la_ssize_t got = archive_read_data(reader, description.data(), description.size());
      found = got >= 0 && static_cast<size_t>(got) == description.size();
      break;
    }
  }
  archive_read_free(reader);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: libarchive_loop FOLDER...\n");
    return 2;
  }
  size_t found = 0, bytes = 0;
  std::string description;
  for (int i = 1; i < argc; ++i)
    for (const fs::directory_entry& file : fs::directory_iterator(argv[i])) {
      if (!file.is_regular_file()) continue;
      if (ReadDescription(ReadAll(file.path()), description)) {
        ++found;
        bytes += description.size();
      }
    }
  std::printf("%zu descriptions, %zu bytes\n", found, bytes);
  return found > 0 ? 0 : 1;
}
