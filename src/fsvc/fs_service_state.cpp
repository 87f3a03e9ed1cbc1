#include "fsvc/fs_service_state.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "fsvc/fs_service.h"

namespace descpull {
namespace {

// How FsDosCall reaches the cleanup entry of the running service after a critical error.
struct CleanupJump {};

// Ends the service however its steps are left, so the critical-error vector is always given back.
class ServiceScope {
 public:
  explicit ServiceScope(const CleanupEntry& cleanup) { FsBeginService(cleanup); }
  ~ServiceScope() { FsEndService(); }
  ServiceScope(const ServiceScope&) = delete;
  ServiceScope& operator=(const ServiceScope&) = delete;
};

// Sharing and lock violations are the codes that FsCodeOf moves to the services' own.
ExtendedError FoldViolation(DosCode code) {
  bool folded = code == dos_code::kSharingViolation || code == dos_code::kLockViolation;
  return {FsCodeOf(code), folded};
}

}  // namespace

const std::array<uint8_t, 34> ErrorCodeTable = {
    0,   127, 53,  76, 78, 75, 52, 127, 127, 127, 127, 127,  // 0-11
    127, 127, 127, 77, 75, 74, 53, 64,  58,  61,  67,  62,   // 12-23
    80,  81,  82,  83, 84, 73, 85, 86,  87,  127,            // 24-33
};

const std::array<uint8_t, 14> CriticalErrorTable = {
    70, 68, 71, 57, 57, 57, 57, 72, 57, 27, 25, 57, 57, 127,
};

FsServiceState& FsState() {
  static FsServiceState state;
  return state;
}

Dos& FsPlatform() {
  Dos* dos = FsState().dos;
  if (dos == nullptr) throw std::logic_error("a file service ran before FsAttachPlatform");
  return *dos;
}

void FsAttachPlatform(Dos& dos) {
  FsState() = FsServiceState{};
  FsState().dos = &dos;
}

int16_t FsFailed() { return FsState().errorNumber != fs_error::kNone ? -1 : 0; }

FsError FsErrorNumber() { return FsState().errorNumber; }

void FsSetErrorNumber(const FsError& value) { FsState().errorNumber = value; }

void FsErrorFromCode(FsCode code) {
  size_t index = static_cast<uint16_t>(code);
  FsState().errorNumber = FsError{ErrorCodeTable[std::min(index, ErrorCodeTable.size() - 1)]};
}

void FsErrorFromCritical(CriticalCode criticalCode) {
  size_t index = static_cast<uint8_t>(criticalCode);
  FsState().errorNumber =
      FsError{CriticalErrorTable[std::min(index, CriticalErrorTable.size() - 1)]};
}

void FsBeginService(const CleanupEntry& cleanup) {
  FsServiceState& state = FsState();
  Dos& dos = FsPlatform();
  state.errorExit = &cleanup;
  state.savedCriticalVector = dos.GetCriticalHandler();
  dos.SetCriticalHandler(FsCriticalHandler);
  state.dosMajor = dos.GetVersion();
  state.errorNumber = fs_error::kNone;
  state.criticalSeen = 0;
}

void FsEndService() {
  FsServiceState& state = FsState();
  // The entry belongs to the service that ends; none is valid outside a service.
  state.errorExit = nullptr;
  FsPlatform().SetCriticalHandler(std::move(state.savedCriticalVector));
}

void FsRunService(const std::function<void()>& steps, const CleanupEntry& cleanup) {
  ServiceScope service(cleanup);
  try {
    steps();
    return;
  } catch (const CleanupJump&) {
  }
  // Every cleanup step marks itself done before its request, so each entry does less than the
  // one before and this ends.
  for (;;) {
    try {
      (*FsState().errorExit)();
      return;
    } catch (const CleanupJump&) {
    }
  }
}

FsCode FsDosCall(const DosRequest& request) {
  FsServiceState& state = FsState();
  FsCode code = FsCodeOf(request(FsPlatform()));
  if (state.criticalSeen == 0) return code;
  state.criticalSeen = 0;
  throw CleanupJump{};
}

void FsCriticalHandler(CriticalCode criticalCode) {
  FsServiceState& state = FsState();
  ExtendedError extended;
  if (state.dosMajor >= 3) extended = FsExtendedError();
  if (extended.folded) {
    FsErrorFromCode(extended.code);
  } else {
    FsErrorFromCritical(criticalCode);
  }
  state.criticalSeen = 1;
}

ExtendedError FsExtendedError() { return FoldViolation(FsPlatform().GetExtendedError()); }

FsCode FsRefineCreateDenied(FsCode code, std::string_view path) {
  if (code != fs_code::kAccessDenied) return code;
  uint8_t attributes = 0;
  if (FsPlatform().GetAttributes(path, attributes) != dos_code::kOk) return fs_code::kDirectoryFull;
  if (attributes & attribute::kReadOnly) return fs_code::kReadOnly;
  return code;
}

FsCode FsMakePath(std::string_view path, std::span<char> target) {
  if (path.empty() || path.size() > kMaxPathLength) return fs_code::kBadPath;
  // memmove: a caller may hand in a path that already lies in the target.
  std::memmove(target.data(), path.data(), path.size());
  target[path.size()] = '\0';
  return fs_code::kOk;
}

FsCode FsMakePath(std::string_view path) { return FsMakePath(path, FsState().pathBuffer); }

std::string_view FsPathIn(const char* buffer) { return buffer; }

}  // namespace descpull
