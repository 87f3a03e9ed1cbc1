// Real archives for tests, made by the real tools (zip, arj, jlha) from members staged in a
// temporary folder.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/checks/read_limits.h"

namespace descpull::testing {

// The limits that the readers' tests pass, the run's own, and its bound on a member's size.
inline constexpr ReadLimits kReadLimits{};
constexpr uint64_t kMemberBound = kReadLimits.largestMember;

// The run's limits but for the largest member.
constexpr ReadLimits WithLargestMember(uint64_t largestMember) {
  ReadLimits limits;
  limits.largestMember = largestMember;
  return limits;
}

// What an extractor or one of our readers took out of an archive, by member name or path.
struct Extraction {
  std::map<std::string, std::string> bytes;
  std::map<std::string, time_t> times;
};

// Bytes that no packer can shrink, the same for the same seed.
std::string Noise(size_t size, unsigned seed);

struct ArchiveMember {
  std::string name;  // inside the archive: may have a folder part ("DOCS/X"), "../" or be absolute
  std::string bytes;
  std::optional<std::filesystem::perms> mode = std::nullopt;  // the file's mode when it is archived
  std::string linkTarget = {};  // when set, the member is a symbolic link to it (zip keeps links)
};

// Stored members keep their bytes as they are in the archive, so a test can find and spoil them.
enum class Packing { kCompressed, kStored };

// Names are stored as given, except that zip drops a leading '/' and jlha drops "../".
// Each throws std::runtime_error when the tool fails.
void MakeZip(const std::filesystem::path& archive, const std::vector<ArchiveMember>& members,
             Packing packing = Packing::kCompressed, const std::string& password = "");
void MakeArj(const std::filesystem::path& archive, const std::vector<ArchiveMember>& members,
             Packing packing = Packing::kCompressed);
// With arj's own command and switches, as {"a", "-m4"} or {"ac"} (a chapter archive).
void MakeArjWith(const std::filesystem::path& archive, const std::vector<ArchiveMember>& members,
                 const std::vector<std::string>& commandAndSwitches);
// jlha is Java and takes a fraction of a second to start: make few of these. jlha stores a
// member that would not shrink with -lh0- whatever the method asked.
enum class LzhMethod { kLh0, kLh5, kLh6, kLh7 };
void MakeLzh(const std::filesystem::path& archive, const std::vector<ArchiveMember>& members,
             LzhMethod method = LzhMethod::kLh5, int headerLevel = 2);

// Replaces every occurrence of `from` in a file by `to` of the same length: to spoil a stored
// member, or to give a zip member a name that zip itself would not store. Throws when there is
// none.
void ReplaceInFile(const std::filesystem::path& file, const std::string& from,
                   const std::string& to);

// Appends the value's low `bytes` bytes, least significant first, as archive headers hold numbers.
// Inline, so that the benchmark's crafted streams need no more of the test support.
inline void PutLe(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// A file's bytes, and a file made of bytes (emptied first).
std::string ReadBytes(const std::filesystem::path& file);
// The file's lines that end in a line feed, without it.
std::vector<std::string> ReadLines(const std::filesystem::path& file);
void WriteBytes(const std::filesystem::path& file, const std::string& bytes);

// Real archives of public test suites, which this repository does not carry
// (tests/real_archives.tsv names those the tests look for): in $DESCPULL_TEST_ARCHIVES, where a
// developer keeps copies, then in the shared corpus beside this repository, each folder searched
// with its subfolders.
std::vector<std::filesystem::path> CorpusFolders();
// A folder of the shared corpus by its path there ("formats2/ace", "formats/rar"): the folder of
// its last name in $DESCPULL_TEST_ARCHIVES where a developer keeps copies there, else the shared
// corpus's beside this repository.
std::filesystem::path SharedCorpusFolder(const std::string& path);
// Those folders, named for a skipped test's reason.
std::string CorpusPlaces();
// The first archive of that name; empty where none is there.
std::filesystem::path CorpusArchive(std::string_view name);
// A skipped test's reason: which of the names are missing and where they were looked for; empty
// when every one is there.
std::string MissingCorpusArchives(const std::vector<std::string>& names);
// Those whose names end in one of `endings` (".arj", ".zip"), the first of each name, in name
// order; none where the corpus is missing.
std::vector<std::filesystem::path> CorpusArchives(std::initializer_list<std::string_view> endings);

}  // namespace descpull::testing
