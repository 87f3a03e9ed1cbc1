// The floor of the benchmark: the least work that describing a tree of ZIP uploads takes. For
// each ZIP in the folders given it reads the archive in one go, finds the central directory,
// inflates DESC.SDI and FILE_ID.DIZ (any case) with zlib and appends one fixed-width entry per
// description line to the list; nothing is checked that descpull checks.
//
//   floor_loop LIST [--through-files WORK] FOLDER...
//
// --through-files writes each member into WORK and reads it back before it is used, as a
// program that extracts to files does.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kEndOfDirectory = 0x06054b50;
constexpr uint32_t kDirectoryEntry = 0x02014b50;
constexpr size_t kLocalHeaderSize = 30;

uint16_t Get16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
uint32_t Get32(std::string_view b, size_t at) { return Get16(b, at) | uint32_t{Get16(b, at + 2)} << 16; }

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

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

bool Inflate(std::string_view packed, size_t size, std::string& out) {
  out.resize(size);
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(size);
  int result = inflate(&stream, Z_FINISH);
  inflateEnd(&stream);
  return result == Z_STREAM_END;
}

// The members named `wanted` in the archive's central directory, inflated or stored.
std::vector<std::string> Members(std::string_view zip) {
  std::vector<std::string> found;
  if (zip.size() < 22) return found;
  size_t end = zip.size() - 22;
  while (end > 0 && Get32(zip, end) != kEndOfDirectory) --end;
  if (Get32(zip, end) != kEndOfDirectory) return found;
  size_t at = Get32(zip, end + 16);
  for (uint16_t entries = Get16(zip, end + 10); entries > 0 && at + 46 <= zip.size(); --entries) {
    if (Get32(zip, at) != kDirectoryEntry) break;
    uint16_t method = Get16(zip, at + 10);
    uint32_t packedSize = Get32(zip, at + 20), size = Get32(zip, at + 24);
    uint16_t nameLength = Get16(zip, at + 28);
    size_t next = at + 46 + nameLength + Get16(zip, at + 30) + Get16(zip, at + 32);
    std::string_view name = zip.substr(at + 46, nameLength);
    if (SameName(name, "FILE_ID.DIZ") || SameName(name, "DESC.SDI")) {
      size_t local = Get32(zip, at + 42);
      size_t data = local + kLocalHeaderSize + Get16(zip, local + 26) + Get16(zip, local + 28);
      std::string_view packed = zip.substr(std::min(data, zip.size()), packedSize);
      std::string member;
      if (method == 0) member = std::string(packed);
      if (method == 0 || (method == 8 && Inflate(packed, size, member)))
        found.push_back(std::move(member));
    }
    at = next;
  }
  return found;
}

std::string ThroughFile(const std::string& work, const std::string& member) {
  std::string path = work + "/member";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || write(fd, member.data(), member.size()) < 0) std::perror(path.c_str());
  close(fd);
  std::string back = ReadAll(path);
  unlink(path.c_str());
  return back;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: floor_loop LIST [--through-files WORK] FOLDER...\n");
    return 2;
  }
  int first = 2;
  std::string work;
  if (std::string_view(argv[2]) == "--through-files" && argc > 4) {
    work = argv[3];
    first = 4;
  }
  std::FILE* list = std::fopen(argv[1], "ab");
  if (list == nullptr) return 1;
  for (int folder = first; folder < argc; ++folder) {
    std::vector<fs::path> zips;
    for (const fs::directory_entry& entry : fs::directory_iterator(argv[folder]))
      if (SameName(entry.path().extension().string(), ".zip")) zips.push_back(entry.path());
    std::sort(zips.begin(), zips.end());
    for (const fs::path& zip : zips) {
      std::vector<std::string> members = Members(ReadAll(zip.string()));
      std::string name = zip.filename().string();
      for (std::string& member : members) {
        if (!work.empty()) member = ThroughFile(work, member);
        size_t start = 0;
        while (start < member.size()) {
          size_t stop = std::min(member.find('\n', start), member.size());
          std::string_view line(member.data() + start, stop - start);
          if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
          std::fprintf(list, "%-12.12s %-60.60s\r\n", name.c_str(), std::string(line).c_str());
          name.clear();
          start = stop + 1;
        }
      }
    }
  }
  return std::fclose(list) == 0 ? 0 : 1;
}
