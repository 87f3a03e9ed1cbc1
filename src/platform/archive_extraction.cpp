#include "platform/archive_extraction.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/dos_names.h"
#include "platform/program_search.h"
#include "platform/stop_cleanup.h"
#include "platform/tool_process.h"

namespace descpull {

namespace {

bool IsPlainName(std::string_view name) {
  if (name.empty() || name.front() == '.' || name.front() == '-') return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
}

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
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (letter) {
      pattern += {'[', static_cast<char>(c & ~0x20), static_cast<char>(c | 0x20), ']'};
    } else {
      pattern += c;
    }
  }
  return pattern;
}

// lhasa lower-cases all-upper names from DOS archives and matches whole paths exactly, so
// extraction asks for a name as its listing shows it (a name with a folder part never equals a
// plain name). Listed names start at column 52, between two dashed lines.
std::vector<std::string> LzhMemberNames(const std::string& lhasa, const std::string& archive) {
  ToolRun listing = RunTool(lhasa, {"l", archive}, ".", kLargestMember);
  std::vector<std::string> names;
  if (!listing.succeeded) return names;
  constexpr size_t kNameColumn = 51;
  int separators = 0;
  size_t start = 0;
  while (start < listing.output.size() && separators < 2) {
    size_t end = std::min(listing.output.find('\n', start), listing.output.size());
    std::string_view line(listing.output.data() + start, end - start);
    if (line.starts_with("----------")) {
      ++separators;
    } else if (separators == 1 && line.size() > kNameColumn) {
      names.emplace_back(line.substr(kNameColumn));
    }
    start = end + 1;
  }
  return names;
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

// Moves an extracted member into place when it is a plain file within the size bound.
void TakeMember(const std::string& extracted, const std::string& name) {
  struct stat status;
  if (lstat(extracted.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
      static_cast<uint64_t>(status.st_size) > kLargestMember)
    return;
  // Readable whatever mode the archive stored, and writable so that it can be deleted.
  if (chmod(extracted.c_str(), 0644) != 0) return;
  rename(extracted.c_str(), name.c_str());
}

constexpr const char* kArjLink = ".archive.arj";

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

void ExtractRootMembers(ArchiveKind kind, const std::string& archive,
                        const std::vector<std::string>& names) {
  static constexpr const char* kToolNames[] = {"unzip", "arj", "lhasa"};
  std::optional<std::string> tool = FindOnPath(kToolNames[static_cast<int>(kind)]);
  if (!tool) return;
  // Absolute, so that no archive name can read as an option of the tool.
  std::error_code error;
  std::string archivePath = std::filesystem::absolute(archive, error).string();
  if (error) return;
  std::vector<std::string> lzhNames;
  if (kind == ArchiveKind::kLzh) lzhNames = LzhMemberNames(*tool, archivePath);

  // One run per name, so that a member that fails to extract cannot cost the other one.
  for (const std::string& name : names) {
    if (!IsPlainName(name)) continue;
    std::string member = name;
    if (kind == ArchiveKind::kLzh) {
      std::optional<std::string> listed = PickSpelling(lzhNames, name);
      if (!listed) continue;
      member = *listed;
    }
    PrivateFolder folder;
    if (!folder.made()) return;
    if (kind == ArchiveKind::kArj &&
        symlink(archivePath.c_str(), (folder.path() + "/" + kArjLink).c_str()) != 0)
      return;
    ToolRun run =
        RunTool(*tool, ExtractArguments(kind, archivePath, member), folder.path(), kLargestMember);
    if (!run.succeeded) continue;
    if (std::optional<std::string> extracted = PickSpelling(folder.EntryNames(), name))
      TakeMember(folder.path() + "/" + *extracted, name);
  }
}

}  // namespace descpull
