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

// The members that the tool's listing of the archive shows; none when it fails. A listing run
// that the machine stopped is the machine's failure, as an extraction's is.
std::vector<ListedMember> ListMembers(const HostTool& tool, const std::string& program,
                                      const std::string& archive, const std::string& directory) {
  ToolRun listing = RunTool(program, tool.listArguments(archive), directory, kLargestMember);
  if (listing.machineError != 0) throw ExtractionMachineFailure{listing.machineError};
  if (!listing.succeeded) return {};
  return tool.readListing(listing.output);
}

// Whether every member that the tool would match with `name`, reading stored paths as it does,
// is stored at the root.
bool OnlyRootMembersNamed(const HostTool& tool, const std::vector<std::string>& storedPaths,
                          std::string_view name) {
  for (const std::string& path : storedPaths)
    if (EqualsIgnoringCase(tool.readsPathAs(path), name) && !NamesRootMember(path, name))
      return false;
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

std::vector<bool> ExtractRootMembers(const ArchiveFormat& format, const std::string& archive,
                                     const std::vector<std::string>& names) {
  std::vector<bool> taken(names.size());
  if (!format.tool) return taken;
  const HostTool& tool = *format.tool;
  std::optional<std::string> program = FindOnPath(tool.program);
  if (!program) return taken;
  // Absolute, so that no archive name can read as an option of the tool.
  std::error_code error;
  std::string archivePath = std::filesystem::absolute(archive, error).string();
  if (error) return taken;
  const bool linked = !tool.archiveLink.empty();
  const std::string given = linked ? std::string(tool.archiveLink) : archivePath;
  // The folder of one tool run, with the archive's link in it where the tool takes one.
  auto prepared = [&](const PrivateFolder& folder) {
    if (!folder.made() ||
        (linked && symlink(archivePath.c_str(), (folder.path() + "/" + given).c_str()) != 0)) {
      if (IsMachineError(errno)) throw ExtractionMachineFailure{errno};
      return false;
    }
    return true;
  };
  std::vector<std::string> storedPaths;
  if (tool.storedPaths) {
    // Where the stored paths cannot be had, no member can be told to be at the root.
    std::optional<std::vector<std::string>> stored = StoredPathsInProcess(format, archivePath);
    if (!stored) return taken;
    storedPaths = std::move(*stored);
  }
  std::vector<ListedMember> listed;
  if (tool.listArguments && !linked) listed = ListMembers(tool, *program, given, ".");
  if (tool.listArguments && linked) {  // the link is made in a folder of ours
    PrivateFolder folder;
    if (!prepared(folder)) return taken;
    listed = ListMembers(tool, *program, given, folder.path());
  }

  // One run per name, so that a member that fails to extract cannot cost the other one.
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    if (!IsPlainMemberName(name)) continue;
    std::string member = name;
    if (tool.storedPaths) {
      if (!OnlyRootMembersNamed(tool, storedPaths, name)) continue;
      std::optional<std::string> spelling = PickSpelling(NamesOf(listed), name);
      if (!spelling) continue;
      member = *spelling;
    }
    PrivateFolder folder;
    if (!prepared(folder)) return taken;
    ToolRun run =
        RunTool(*program, tool.extractArguments(given, member), folder.path(), kLargestMember);
    if (run.machineError == 0 && tool.machineErrorOfExit)
      run.machineError = tool.machineErrorOfExit(run.exitStatus);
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
