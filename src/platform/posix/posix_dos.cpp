#include "platform/posix/posix_dos.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/stopping_failure.h"
#include "base/text_rules.h"
#include "platform/system/freed_memory.h"
#include "platform/system/process.h"
#include "platform/system/stop_cleanup.h"
#include "platform/system/system_calls.h"

namespace descpull {

PosixDos::PosixDos(DriveTable drives, uint8_t currentDrive)
    : drives_(std::move(drives)), currentDrive_(currentDrive) {}

PosixDos::~PosixDos() {
  CloseAllFiles();  // held files among them
  if (heldDirectory_ < 0) return;
  ShareWithStartedPrograms(-1);
  close(heldDirectory_);
}

void PosixDos::WatchDirectories() { listings_.watches.Start(); }

CriticalHandler PosixDos::GetCriticalHandler() { return criticalHandler_; }

void PosixDos::SetCriticalHandler(CriticalHandler handler) {
  criticalHandler_ = std::move(handler);
}

// The DOS the host's programs were written for, and whose behaviour the view gives them.
constexpr uint8_t kDosMajorVersion = 5;

uint8_t PosixDos::GetVersion() { return kDosMajorVersion; }

DosCode PosixDos::GetExtendedError() { return lastError_; }

DosCode PosixDos::Fail(DosFailure failure) {
  if (!failure.criticalCode) {
    lastError_ = failure.code;
    return failure.code;
  }
  CriticalCode criticalCode = *failure.criticalCode;
  if (!criticalHandler_) throw StoppingFailure(DeviceMessage(criticalCode));
  // While the handler runs, the extended error is DOS's code for the device failure, never a
  // sharing or lock violation.
  lastError_ = DeviceErrorCode(criticalCode);
  CriticalHandler handler = criticalHandler_;  // the handler may replace itself
  handler(criticalCode);
  lastError_ = dos_code::kFailedOnCritical;
  return dos_code::kFailedOnCritical;
}

ResolvedPath PosixDos::Resolve(std::string_view dosPath, PathKind kind,
                               std::string_view knownLeaf) {
  RequestScope request(listings_.watches);
  if (kind == PathKind::kFile && !heldFiles_.empty())
    if (std::optional<ResolvedPath> held = ResolveHeldFile(dosPath)) return std::move(*held);
  return ResolvePath(listings_, drives_, currentDrive_, dosPath, kind, knownLeaf);
}

uint8_t PosixDos::GetCurrentDrive() { return currentDrive_; }

DosCode PosixDos::GetCurrentDirectory(uint8_t drive, std::string& directory) {
  size_t index = drive == 0 ? currentDrive_ : drive - 1u;
  if (index >= drives_.size() || !drives_[index]) return Fail(dos_code::kInvalidDrive);
  directory.clear();
  for (const std::string& component : drives_[index]->directory) {
    if (!directory.empty()) directory += '\\';
    directory += UpperCased(component);
  }
  return dos_code::kOk;
}

DosCode PosixDos::ChangeDirectory(std::string_view path) {
  if (path.empty()) return Fail(dos_code::kPathNotFound);
  ResolvedPath target = Resolve(path, PathKind::kDirectory);
  if (target.failure.code != dos_code::kOk) return Fail(target.failure);
  // The process follows its current drive, as the host sees whether it can enter the directory;
  // commands enter it again by path before they start. One entered before and reached again
  // through watched directories, or upwards from the current one, is known to be there, so the
  // host is asked only the first time.
  if (target.drive == currentDrive_ && !IsEnteredAgain(target)) {
    if (chdir(target.hostPath.c_str()) != 0) return FailWithErrno(errno);
    enteredDirectories_.insert(target.hostPath);
  }
  drives_[target.drive]->directory = std::move(target.components);
  return dos_code::kOk;
}

bool PosixDos::IsEnteredAgain(const ResolvedPath& target) const {
  if (!enteredDirectories_.contains(target.hostPath)) return false;
  const std::vector<std::string>& current = drives_[currentDrive_]->directory;
  bool upwards = target.components.size() <= current.size() &&
                 std::equal(target.components.begin(), target.components.end(), current.begin());
  return target.matchedThroughWatches || upwards;
}

namespace {

// The host's words for a failure; the resolver's own findings have no errno behind them.
std::string ReasonOf(const DosFailure& failure) {
  if (failure.hostError != 0) return std::strerror(failure.hostError);
  return failure.code == dos_code::kInvalidDrive ? "Invalid drive" : "Path not found";
}

}  // namespace

DirectoryHold PosixDos::HoldDirectory(std::string_view path, bool wait) {
  ResolvedPath target = Resolve(path, PathKind::kDirectory);
  if (target.failure.code != dos_code::kOk) return {Fail(target.failure), ReasonOf(target.failure)};
  // Close-on-exec: only the programs a stop leaves running inherit it (StartProgram), never an
  // extraction tool.
  int fd = open(target.hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    DosFailure failure = FailureOf(errno);
    return {Fail(failure), ReasonOf(failure)};
  }
  if (FlockRetrying(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
    int error = errno;
    close(fd);
    if (error == EWOULDBLOCK) return {Fail(dos_code::kLockViolation), {}};
    DosFailure failure = FailureOf(error);
    return {Fail(failure), ReasonOf(failure)};
  }
  if (heldDirectory_ >= 0) close(heldDirectory_);
  heldDirectory_ = fd;
  ShareWithStartedPrograms(fd);
  return {};
}

void PosixDos::DeferStops(bool defer) { DeferStopSignals(defer); }

std::optional<std::string> PosixDos::GetEnvironment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return value;
}

PlatformSetup MakePosixDos() {
  char* workingDirectory = getcwd(nullptr, 0);
  if (workingDirectory == nullptr)
    return {nullptr, std::string("cannot read the working directory: ") + std::strerror(errno)};
  const char* drivesValue = std::getenv("DESCPULL_DRIVES");
  DriveSetup setup = SetUpDrives(drivesValue ? drivesValue : "", workingDirectory);
  std::free(workingDirectory);
  if (!setup.error.empty()) return {nullptr, setup.error};
  IgnoreFileSizeSignal();
  KeepFreedMemoryForReuse();
  return {std::make_unique<PosixDos>(std::move(setup.drives), setup.currentDrive), {}};
}

}  // namespace descpull
