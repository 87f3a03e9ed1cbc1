#include "platform/command/archive_extraction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "archive/checks/root_member.h"
#include "base/text_rules.h"
#include "platform/command/library_extractor.h"
#include "platform/command/program_search.h"
#include "platform/command/tool_process.h"
#include "platform/system/stop_cleanup.h"
#include "platform/system/system_calls.h"

namespace descpull {

namespace {

// Of the names that equal `wanted` but for case, the one that DOS path resolution would pick:
// the exact spelling, else the bytewise smallest.
std::optional<std::string> PickSpelling(const std::vector<std::string>& names,
                                        std::string_view wanted) {
  std::optional<std::string> picked;
  for (const std::string& name : names) {
    if (name == wanted) return name;
    if (EqualsIgnoringCase(name, wanted) && (!picked || name < *picked)) picked = name;
  }
  return picked;
}

// arj has no switch to match without regard to case, but it has bracket classes.
std::string ArjPattern(std::string_view plainName) {
  std::string pattern;
  for (char c : plainName) {
    if (UpperCaseLetter(c) != LowerCaseLetter(c)) {
      pattern += {'[', UpperCaseLetter(c), LowerCaseLetter(c), ']'};
    } else {
      pattern += c;
    }
  }
  return pattern;
}

constexpr const char* kArjLink = ".archive.arj";

// A member as a tool's listing shows it: the size tells a member written whole from a cut one.
struct ListedMember {
  std::string name;
  std::optional<uint64_t> size;
};

std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  size_t start = 0;
  while ((start = line.find_first_not_of(' ', start)) != std::string_view::npos) {
    size_t end = std::min(line.find(' ', start), line.size());
    words.emplace_back(line.substr(start, end - start));
    start = end;
  }
  return words;
}

std::optional<uint64_t> Number(std::string_view word) {
  if (word.empty() || word.size() > 19 ||
      !std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::stoull(std::string(word));
}

// The word before the first one that `isMarker` picks (a ratio follows the size in both tools'
// listings).
template <typename Marker>
std::optional<uint64_t> NumberBefore(const std::vector<std::string>& words, size_t distance,
                                     Marker isMarker) {
  for (size_t i = distance; i < words.size(); ++i)
    if (isMarker(words[i])) return Number(words[i - distance]);
  return std::nullopt;
}

std::vector<std::string> NamesOf(const std::vector<ListedMember>& members) {
  std::vector<std::string> names;
  for (const ListedMember& member : members) names.push_back(member.name);
  return names;
}

// The listed size of the member spelled `spelling`, else of the one `wanted` would pick.
std::optional<uint64_t> ListedSize(const std::vector<ListedMember>& members,
                                   std::string_view spelling) {
  std::optional<std::string> listed = PickSpelling(NamesOf(members), spelling);
  for (const ListedMember& member : members)
    if (listed && member.name == *listed) return member.size;
  return std::nullopt;
}

// A listing run that the machine stopped is the machine's failure, as an extraction's is.
ToolRun RunListing(const std::string& tool, const std::vector<std::string>& arguments,
                   const std::string& directory) {
  ToolRun listing = RunTool(tool, arguments, directory, kLargestMember);
  if (listing.machineError != 0) throw ExtractionMachineFailure{listing.machineError};
  return listing;
}

// lhasa lower-cases all-upper names from DOS archives and matches whole paths exactly, so
// extraction asks for a name as its listing shows it (a name with a folder part never equals a
// plain name). Listed names start at column 52, between two dashed lines; the size is the word
// before the ratio.
std::vector<ListedMember> LzhMembers(const std::string& lhasa, const std::string& archive) {
  ToolRun listing = RunListing(lhasa, {"l", archive}, ".");
  std::vector<ListedMember> members;
  if (!listing.succeeded) return members;
  constexpr size_t kNameColumn = 51;
  int separators = 0;
  size_t start = 0;
  while (start < listing.output.size() && separators < 2) {
    size_t end = std::min(listing.output.find('\n', start), listing.output.size());
    std::string_view line(listing.output.data() + start, end - start);
    if (line.starts_with("----------")) {
      ++separators;
    } else if (separators == 1 && line.size() > kNameColumn) {
      members.push_back(
          {std::string(line.substr(kNameColumn)),
           NumberBefore(Words(line.substr(0, kNameColumn)), 1,
                        [](const std::string& word) { return word.ends_with('%'); })});
    }
    start = end + 1;
  }
  return members;
}

// lhasa drops "./", "../" and leading slashes from stored paths, in its listing and when it
// matches a name, so a member outside the root can pass for a root member. Only a name whose
// every member, as lhasa would read its path, is stored at the root goes to it.
bool OnlyRootMembersNamed(const std::vector<std::string>& storedPaths, std::string_view name) {
  for (const std::string& path : storedPaths) {
    std::string asLhasaReads;
    size_t start = 0;
    while (start <= path.size()) {
      size_t end = std::min(path.find_first_of("/\\", start), path.size());
      std::string_view part(path.data() + start, end - start);
      if (!part.empty() && part != "." && part != "..") {
        if (!asLhasaReads.empty()) asLhasaReads += '/';
        asLhasaReads += part;
      }
      start = end + 1;
    }
    if (EqualsIgnoringCase(asLhasaReads, name) && !NamesRootMember(path, name)) return false;
  }
  return true;
}

// A folder of our own inside the current directory, where one tool run writes; removed with
// whatever is left in it. Its name starts with a dot, so DOS searches never see it.
class PrivateFolder {
 public:
  PrivateFolder() : path_(MakeTransientFolder()) {}
  ~PrivateFolder() {
    std::error_code ignored;
    if (path_.empty()) return;
    std::filesystem::remove_all(path_, ignored);
    ForgetTransientName(path_);
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  bool made() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

  std::vector<std::string> EntryNames() const {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(path_, error), end; !error && entry != end;
         entry.increment(error))
      names.push_back(entry->path().filename().string());
    return names;
  }

 private:
  std::string path_;
};

// Moves an extracted member into place when it is a plain file within the size bound, and as
// long as the listing says (a tool may report success for a member the disk cut). False when
// it is not taken.
bool TakeMember(const std::string& extracted, const std::string& name,
                std::optional<uint64_t> listedSize) {
  struct stat status;
  if (lstat(extracted.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
      static_cast<uint64_t>(status.st_size) > kLargestMember ||
      (listedSize && *listedSize != static_cast<uint64_t>(status.st_size)))
    return false;
  // Readable whatever mode the archive stored, and writable so that it can be deleted.
  if (chmod(extracted.c_str(), 0644) != 0) return false;
  if (rename(extracted.c_str(), name.c_str()) == 0) return true;
  if (IsMachineError(errno)) throw ExtractionMachineFailure{errno};
  return false;
}

// Tells the machine's failure from the archive's when a tool left a member short or none, since
// the tools' statuses do not (arj reports success for a member the disk cut, lhasa leaves none
// and exits 0): where writing as many bytes fails for the machine's reasons, the tool's did too.
void ProbeMachine(const std::string& folder, uint64_t bytes) {
  std::string probe = folder + "/.probe";
  int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  int error = fd < 0 ? errno : 0;
  const std::string block(4096, '\0');
  for (uint64_t left = std::max<uint64_t>(bytes, 1); error == 0 && left > 0;) {
    ssize_t written = WriteRetrying(fd, block.data(), std::min<uint64_t>(left, block.size()));
    if (written <= 0)
      error = written < 0 ? errno : ENOSPC;
    else
      left -= static_cast<uint64_t>(written);
  }
  if (fd >= 0) {
    if (close(fd) != 0 && error == 0) error = errno;
    unlink(probe.c_str());
  }
  if (IsMachineError(error)) throw ExtractionMachineFailure{error};
}

// arj's verbose listing gives each member's whole path on a line of its own ("001) NAME"), and
// its size on the next, two words before the ratio ("1.000").
std::vector<ListedMember> ArjMembers(const std::string& arj, const std::string& folder) {
  ToolRun listing = RunListing(arj, {"v", "-+", "--", kArjLink}, folder);
  std::vector<ListedMember> members;
  if (!listing.succeeded) return members;
  std::optional<std::string> pending;
  size_t start = 0;
  while (start < listing.output.size()) {
    size_t end = std::min(listing.output.find('\n', start), listing.output.size());
    std::string_view line(listing.output.data() + start, end - start);
    start = end + 1;
    if (pending) {
      auto isRatio = [](const std::string& word) {
        return word.size() == 5 && word[1] == '.' && word[0] >= '0' && word[0] <= '9';
      };
      members.push_back(
          {*std::exchange(pending, std::nullopt), NumberBefore(Words(line), 2, isRatio)});
      continue;
    }
    size_t mark = line.find(") ");
    if (mark == 3 && Number(line.substr(0, 3))) pending = std::string(line.substr(mark + 2));
  }
  return members;
}

// unzip's own exit statuses for the machine's failures.
constexpr int kUnzipDiskFull = 50;
constexpr int kUnzipFirstNoMemory = 4;
constexpr int kUnzipLastNoMemory = 7;

int UnzipMachineError(int exitStatus) {
  if (exitStatus == kUnzipDiskFull) return ENOSPC;
  if (exitStatus >= kUnzipFirstNoMemory && exitStatus <= kUnzipLastNoMemory) return ENOMEM;
  return 0;
}

// The tool's arguments that extract `member` into its current directory, and nothing from
// folders. The tools detect the format by content and never prompt with these switches.
std::vector<std::string> ExtractArguments(ArchiveKind kind, const std::string& archive,
                                          const std::string& member) {
  switch (kind) {
    case ArchiveKind::kZip:
      // A name without wildcards matches only at the root; -C ignores case; -P '' stops the
      // password prompt and skips encrypted members.
      return {"-qq", "-o", "-C", "-P", "", "--", archive, member};
    case ArchiveKind::kArj:
      // -p matches whole paths, so only the root; -+ ignores ARJ_SW. The archive goes through
      // a link, since arj reads wildcards in an archive's path.
      return {"e", "-y", "-i", "-+", "-p", "--", kArjLink, ArjPattern(member)};
    case ArchiveKind::kLzh:
      return {"eqf", archive, member};
  }
  return {};
}

}  // namespace

bool IsMachineError(int hostError) {
  switch (hostError) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EMFILE:
    case ENFILE:
    case ENOMEM:
    case EAGAIN:
    case EIO:
    case EROFS:
      return true;
    default:
      return false;
  }
}

std::vector<bool> ExtractRootMembers(ArchiveKind kind, const std::string& archive,
                                     const std::vector<std::string>& names) {
  std::vector<bool> taken(names.size());
  static constexpr const char* kToolNames[] = {"unzip", "arj", "lhasa"};
  std::optional<std::string> tool = FindOnPath(kToolNames[static_cast<int>(kind)]);
  if (!tool) return taken;
  // Absolute, so that no archive name can read as an option of the tool.
  std::error_code error;
  std::string archivePath = std::filesystem::absolute(archive, error).string();
  if (error) return taken;
  std::vector<ListedMember> listed;
  std::vector<std::string> lzhStoredPaths;
  if (kind == ArchiveKind::kLzh) {
    // Where the stored paths cannot be had, no member can be told to be at the root.
    std::optional<std::vector<std::string>> stored = StoredPathsInProcess(kind, archivePath);
    if (!stored) return taken;
    lzhStoredPaths = std::move(*stored);
    listed = LzhMembers(*tool, archivePath);
  }
  // The archive goes to arj through a link in a folder of ours.
  auto prepared = [&](const PrivateFolder& folder) {
    if (!folder.made() ||
        (kind == ArchiveKind::kArj &&
         symlink(archivePath.c_str(), (folder.path() + "/" + kArjLink).c_str()) != 0)) {
      if (IsMachineError(errno)) throw ExtractionMachineFailure{errno};
      return false;
    }
    return true;
  };
  if (kind == ArchiveKind::kArj) {
    PrivateFolder folder;
    if (!prepared(folder)) return taken;
    listed = ArjMembers(*tool, folder.path());
  }

  // One run per name, so that a member that fails to extract cannot cost the other one.
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    if (!IsPlainMemberName(name)) continue;
    std::string member = name;
    if (kind == ArchiveKind::kLzh) {
      if (!OnlyRootMembersNamed(lzhStoredPaths, name)) continue;
      std::optional<std::string> spelling = PickSpelling(NamesOf(listed), name);
      if (!spelling) continue;
      member = *spelling;
    }
    PrivateFolder folder;
    if (!prepared(folder)) return taken;
    ToolRun run =
        RunTool(*tool, ExtractArguments(kind, archivePath, member), folder.path(), kLargestMember);
    if (kind == ArchiveKind::kZip && run.machineError == 0)
      run.machineError = UnzipMachineError(run.exitStatus);
    if (run.machineError != 0) throw ExtractionMachineFailure{run.machineError};
    std::optional<std::string> extracted = PickSpelling(folder.EntryNames(), name);
    std::optional<uint64_t> listedSize = ListedSize(listed, extracted ? *extracted : name);
    if (listedSize > kLargestMember) continue;  // cut by our own limit, no failure
    if (run.succeeded && extracted &&
        TakeMember(folder.path() + "/" + *extracted, name, listedSize)) {
      taken[i] = true;
      continue;
    }
    // Short or missing: a failure of the machine's stops the run; a listed member is probed at
    // its size, anything else when the tool failed.
    if (listedSize || !run.succeeded) ProbeMachine(folder.path(), listedSize.value_or(1));
  }
  return taken;
}

}  // namespace descpull
