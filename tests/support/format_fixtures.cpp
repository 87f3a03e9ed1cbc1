/*
 * Renames a RAR member by rewriting its header in memory, and runs 7z, unar and lsar for what
 * needs a real tool. The tool runs share one pattern: make a fresh scratch folder, run the tool
 * with that folder as its working directory, remove the folder, then hand back the result. The RAR
 * walk depends on each block stating its own length, so an edited header must have its size and
 * then its checksum set again.
 */
#include "support/format_fixtures.h"

#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "archive/checks/crc32.h"
#include "archive/checks/stored_fields.h"
#include "support/archives.h"
#include "support/program_runs.h"

namespace descpull::testing {
namespace {
namespace fs = std::filesystem;

constexpr size_t kMarkerSize = 7;
constexpr size_t kNameSizeAt = 26;  // in a file header
constexpr size_t kNameAt = 32;
// With this flag a file header carries eight more bytes of sizes, so its name starts at 40 instead
// of 32.
constexpr uint16_t kLargeSizes = 0x0100;
// With this flag the name field holds the plain name, a zero byte and then an encoded Unicode
// form.
constexpr uint16_t kUnicodeName = 0x0200;

void PutLe16(std::string& bytes, size_t at, uint32_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8 & 0xFF);
}

// mkdtemp writes the unique letters over the X's, so it needs the string's own writable bytes.
fs::path Scratch() {
  std::string dir = (fs::temp_directory_path() / "descpull-formats-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return dir;
}

}  // namespace

std::string RarWithMemberRenamed(const std::string& archive, std::string_view from,
                                 std::string_view to) {
  // The marker is no file header, so the walk starts behind it and steps from block to block.
  size_t at = kMarkerSize;
  while (archive.size() - at >= 7) {
    uint8_t type = static_cast<uint8_t>(archive[at + 2]);
    uint16_t flags = static_cast<uint16_t>(Le16(archive, at + 3));
    size_t headerSize = Le16(archive, at + 5);
    // Data follows a block when flag 0x8000 is set or the block is a file header (0x74); the step
    // to the next block must include it.
    uint64_t dataSize = (flags & 0x8000) != 0 || type == 0x74 ? Le32(archive, at + 7) : 0;
    if (type == 0x74) {
      size_t name = at + kNameAt + ((flags & kLargeSizes) != 0 ? 8 : 0);
      size_t nameSize = Le16(archive, at + kNameSizeAt);
      std::string_view stored = std::string_view(archive).substr(name, nameSize);
      // Only the part before the zero byte is compared, so a member with a Unicode form is found
      // by its plain name.
      if (stored.substr(0, stored.find('\0')) == from) {
        std::string header = archive.substr(at, name - at) + std::string(to) +
                             archive.substr(name + nameSize, at + headerSize - name - nameSize);
        // The new name has no encoded part, so the flag must go. A 12-byte name replaced by one of
        // 5 makes the header 7 bytes shorter, which the next two fields record.
        PutLe16(header, 3, flags & ~kUnicodeName);
        PutLe16(header, 5, static_cast<uint32_t>(header.size()));
        PutLe16(header, kNameSizeAt, static_cast<uint32_t>(to.size()));
        // The checksum is the low half of a CRC-32 over everything behind the checksum field
        // itself, so it comes after the other edits.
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
  // 7z runs inside the scratch folder, where the members have their bare names; a relative archive
  // path would land there too.
  argv.push_back(fs::absolute(archive).string());
  for (const auto& [name, bytes] : members) {
    WriteBytes(dir / name, bytes);
    argv.push_back(name);
  }
  FinishedRun run = RunProgram(argv, dir);
  fs::remove_all(dir);
  if (run.exitStatus != 0) throw std::runtime_error("7z failed: " + run.output);
}

bool HaveProgram(std::string_view name) {
  std::string command = "command -v " + std::string(name) + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

namespace {

// A copy of the archive alone in a scratch folder: unar takes files beside an archive whose names
// look like further volumes' for parts of it ("Rar5.rar" beside "Rar5.solid.rar").
fs::path AloneInScratch(const fs::path& archive) {
  fs::path dir = Scratch();
  fs::copy_file(archive, dir / ("archive" + archive.extension().string()));
  return dir;
}

}  // namespace

std::optional<std::string> UnarMember(const fs::path& archive, std::string_view name) {
  fs::path dir = AloneInScratch(archive);
  fs::path out = dir / "out";
  // Everything, then the one name: unar's own selection misses names beyond ASCII.
  RunProgram(
      {"unar", "-q", "-D", "-o", out.string(), "-f", "archive" + archive.extension().string()},
      dir);
  std::optional<std::string> bytes;
  // symlink_status does not follow links, so a member extracted as a link gives none, not its
  // target's bytes.
  if (fs::is_regular_file(fs::symlink_status(out / name))) bytes = ReadBytes(out / name);
  fs::remove_all(dir);
  return bytes;
}

// Maps each listed name to its flag letters without the dashes: "---E-" becomes "E", and five
// dashes an empty text. When lsar fails the map is empty; of two members with one name, the later
// stays.
std::map<std::string, std::string> LsarFlags(const fs::path& archive) {
  fs::path dir = AloneInScratch(archive);
  FinishedRun run = RunProgram({"lsar", "-l", "archive" + archive.extension().string()}, dir);
  fs::remove_all(dir);
  std::map<std::string, std::string> members;
  if (run.exitStatus != 0) return members;
  // "  3. ---E-          19   0.0%  None  1996-05-04 12:34  LOCKED.TXT", a link's name followed
  // by " -> " and its target.
  static const std::regex kLine(R"(^ *[0-9]+\. (\S{5}) +\S+ +\S+ +\S+ +\S+ +\S+  (.*)$)");
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (!std::regex_match(line, match, kLine)) continue;
    std::string flags, name = match[2];
    for (char flag : match[1].str())
      if (flag != '-') flags += flag;
    // Only links are cut at the arrow, so a plain file with " -> " in its name keeps it whole.
    if (flags.find('L') != std::string::npos) name = name.substr(0, name.find(" -> "));
    members[name] = flags;
  }
  return members;
}

}  // namespace descpull::testing
