/*
 * Supplies RAR and 7z fixtures and a second opinion on what an archive holds. RAR samples are
 * looked up in folders, and a member can be renamed by rebuilding its header in memory. 7z
 * archives are packed, and members extracted by unar, with external programs running in a Scratch
 * folder that the calling function must remove.
 */
#include "support/format_fixtures.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "archive/crc32.h"
#include "archive/stored_fields.h"
#include "support/archives.h"
#include "support/program_runs.h"

namespace descpull::testing {
namespace {
namespace fs = std::filesystem;

// The block headers start right behind the marker; the offsets below count from the start of a
// header.
constexpr size_t kMarkerSize = 7;
constexpr size_t kNameSizeAt = 26;  // in a file header
constexpr size_t kNameAt = 32;
constexpr uint16_t kLargeSizes = 0x0100;
constexpr uint16_t kUnicodeName = 0x0200;

// Overwrites two bytes in place, low byte first, where PutLe appends; both must already exist.
void PutLe16(std::string& bytes, size_t at, uint32_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8 & 0xFF);
}

fs::path Scratch() {
  std::string dir = (fs::temp_directory_path() / "descpull-formats-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return dir;
}

}  // namespace

fs::path TestDataFile(std::string_view relative) {
  return fs::path(DESCPULL_SOURCE_DIR) / "tests" / "data" / relative;
}

std::optional<fs::path> PublishedRar(std::string_view name) {
  std::vector<fs::path> folders = {TestDataFile("rar"), CorpusArchiveFolder()};
  if (const char* fetched = std::getenv("DESCPULL_TEST_ARCHIVES")) folders.emplace_back(fetched);
  // The first folder that has the file wins; subfolders are not searched.
  for (const fs::path& folder : folders)
    if (fs::is_regular_file(folder / name)) return folder / name;
  return std::nullopt;
}

std::string RarWithMemberRenamed(const std::string& archive, std::string_view from,
                                 std::string_view to) {
  size_t at = kMarkerSize;
  while (archive.size() - at >= 7) {
    uint8_t type = static_cast<uint8_t>(archive[at + 2]);
    uint16_t flags = static_cast<uint16_t>(Le16(archive, at + 3));
    size_t headerSize = Le16(archive, at + 5);
    // A file header (0x74) has its data size read whatever its flags say; another block has one
    // just when 0x8000 is set, and otherwise ends with its header.
    uint64_t dataSize = (flags & 0x8000) != 0 || type == 0x74 ? Le32(archive, at + 7) : 0;
    if (type == 0x74) {
      // With kLargeSizes, eight more bytes stand before the name, which then starts at 40 instead
      // of 32.
      size_t name = at + kNameAt + ((flags & kLargeSizes) != 0 ? 8 : 0);
      size_t nameSize = Le16(archive, at + kNameSizeAt);
      std::string_view stored = std::string_view(archive).substr(name, nameSize);
      // A Unicode name is stored as the plain name, a zero and an encoded form, so the comparison
      // stops at the zero.
      if (stored.substr(0, stored.find('\0')) == from) {
        // Keeps whatever header fields follow the name. A 37-byte header with a 5-byte name
        // becomes 40 bytes with an 8-byte one.
        std::string header = archive.substr(at, name - at) + std::string(to) +
                             archive.substr(name + nameSize, at + headerSize - name - nameSize);
        // The new name has no encoded form, so the flag that announces one must go.
        PutLe16(header, 3, flags & ~kUnicodeName);
        PutLe16(header, 5, static_cast<uint32_t>(header.size()));
        PutLe16(header, kNameSizeAt, static_cast<uint32_t>(to.size()));
        // Comes last because the checksum covers the flags and sizes just changed; it starts at
        // byte 2, behind its own field.
        PutLe16(header, 0, Crc32(std::string_view(header).substr(2)) & 0xFFFF);
        return archive.substr(0, at) + header + archive.substr(at + headerSize);
      }
    }
    at += headerSize + dataSize;
  }
  throw std::runtime_error("no member " + std::string(from) + " in the RAR archive");
}

void Make7z(const fs::path& archive,
            const std::vector<std::pair<std::string, std::string>>& members,
            const std::vector<std::string>& switches) {
  fs::path dir = Scratch();
  std::vector<std::string> argv{"7z", "a", "-t7z", "-bd", "-y"};
  argv.insert(argv.end(), switches.begin(), switches.end());
  argv.push_back(fs::absolute(archive).string());
  for (const auto& [name, bytes] : members) {
    // No folders are made here, so a member's name must be a plain file name.
    WriteBytes(dir / name, bytes);
    argv.push_back(name);
  }
  FinishedRun run = RunProgram(argv, dir);
  // Removed before the status is checked, so that a failed run leaves no folder behind.
  fs::remove_all(dir);
  if (run.exitStatus != 0) throw std::runtime_error("7z failed: " + run.output);
}

bool HaveProgram(std::string_view name) {
  // "command -v" is built into the shell, so it has to run through one; its status is 0 when the
  // program is found.
  std::string command = "command -v " + std::string(name) + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

std::optional<std::string> UnarMember(const fs::path& archive, std::string_view name) {
  fs::path dir = Scratch();
  // Everything, then the one name: unar's own selection misses names beyond ASCII.
  FinishedRun run = RunProgram(
      {"unar", "-q", "-D", "-o", dir.string(), "-f", fs::absolute(archive).string()}, dir);
  std::optional<std::string> bytes;
  // The link itself is examined, not its target, so a member extracted as a symbolic link gives no
  // bytes, just as a missing one does. The bytes must be read before the folder goes.
  if (fs::is_regular_file(fs::symlink_status(dir / name))) bytes = ReadBytes(dir / name);
  fs::remove_all(dir);
  return bytes;
}

}  // namespace descpull::testing
