#include "fsvc/fs_operations.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "base/dos.h"
#include "fsvc/fs_service.h"

namespace descpull {
namespace {

// Normal, read-only, hidden and system files; never directories or the volume label.
constexpr uint8_t kSearchMask =
    attribute::kReadOnly | attribute::kHidden | attribute::kSystem | attribute::kArchive;

constexpr size_t kSlotWidth = 12;
// Zero means "not open", so the copy relies on Open and Create never handing out 0; the cleanup
// would not close such a handle.
constexpr FileHandle kNoHandle = 0;

// The stages of a copy: the first three are reported, the last only marks a target to delete.
constexpr int16_t kStageNothingTouched = 0;
constexpr int16_t kStageAtSource = 1;
constexpr int16_t kStageSourceOpen = 2;
constexpr int16_t kStageShortWrite = 3;

// The view points into the shared pathBuffer, so it holds only until the next FsMakePath into that
// buffer.
std::string_view ConvertedPath() { return FsPathIn(FsState().pathBuffer.data()); }

// Must come before FindFirst, because the matches are read from findBuffer.
void UseFindBuffer() {
  FsDosCall([](Dos& dos) {
    dos.SetTransferArea(&FsState().findBuffer);
    return dos_code::kOk;
  });
}

// Searches for the path in pathBuffer.
FsCode FindFirst() {
  return FsDosCall([](Dos& dos) { return dos.FindFirst(ConvertedPath(), kSearchMask); });
}

FsCode FindFirstAfter(std::string_view after) {
  return FsDosCall(
      [after](Dos& dos) { return dos.FindFirstAfter(ConvertedPath(), kSearchMask, after); });
}

// A search that a service leaves unfinished lets go of what the platform keeps for it: the
// listing of a directory, which a change to the directory would otherwise have to copy.
void EndSearch() { FsState().findBuffer.rest.reset(); }

FsCode FindNext() {
  return FsDosCall([](Dos& dos) { return dos.FindNext(); });
}

// The code is dropped, so an ordinary failure to close leaves the error number as it was; a
// critical error still sets it.
void Close(FileHandle handle) {
  FsDosCall([handle](Dos& dos) { return dos.Close(handle); });
}

// A name longer than a slot, which DOS never finds, keeps its first 12 characters.
void WriteNameIntoSlot(std::string& slot, std::string_view name) {
  name = name.substr(0, std::min(name.size(), kSlotWidth));
  std::copy(name.begin(), name.end(), slot.begin());
  // "README.TXT" has 10 characters, so positions 10 and 11 become spaces. The callers check
  // beforehand that the slot has at least 12 characters.
  std::fill(slot.begin() + name.size(), slot.begin() + kSlotWidth, ' ');
}

// 'C' and 'c' give 3; an empty drive 0, the current one. Other bytes give numbers that name no
// drive, and the platform rejects them.
uint8_t DriveNumber(std::string_view drive) {
  if (drive.empty()) return 0;
  auto letter = static_cast<uint8_t>(drive[0]);
  // For 'c', 99 - 32 = 67, and 67 - 64 = 3.
  if (letter >= 'a') letter -= 32;
  return static_cast<uint8_t>(letter - 64);
}

}  // namespace

int16_t FsFileExists(std::string_view path) {
  int16_t result = 0;
  FsRunService(
      [&] {
        UseFindBuffer();
        if (FsMakePath(path) != fs_code::kOk) return FsErrorFromCode(fs_code::kBadPath);
        FsCode code = FindFirst();
        if (code == fs_code::kOk) {
          result = -1;
          return;
        }
        // No match is an answer, not a failure.
        if (code != fs_code::kFileNotFound) FsErrorFromCode(code);
      },
      [&] { result = 0; });
  EndSearch();
  return result;
}

void FsCopyFile(std::string_view source, std::string_view target, std::string& buffer,
                int16_t& copyStage) {
  int16_t stage = kStageNothingTouched;
  FileHandle sourceHandle = kNoHandle;
  FileHandle targetHandle = kNoHandle;

  // Each step marks itself done before its request, because a critical error during the cleanup
  // enters it again from the start.
  auto cleanup = [&] {
    // The target is created only after the source is open, so without a source handle there is
    // nothing to undo. For the same reason the source is closed last: closed earlier, a second
    // entry would return here and leave the target open or undeleted.
    if (sourceHandle == kNoHandle) return;
    if (targetHandle != kNoHandle) Close(std::exchange(targetHandle, kNoHandle));
    if (stage == kStageShortWrite) {
      stage = kStageSourceOpen;
      // The buffer holds file data by now, so the target's path has to be written into it again.
      FsMakePath(target, buffer);
      FsDosCall([&](Dos& dos) { return dos.Delete(FsPathIn(buffer.data())); });
    }
    Close(std::exchange(sourceHandle, kNoHandle));
  };

  auto transfer = [&] {
    // The buffer carries every path, so it must hold the longest one and its zero byte.
    if (buffer.size() <= kMaxPathLength) return FsErrorFromCode(fs_code::kTooShort);
    stage = kStageAtSource;
    // Read takes a 32-bit count; the cap keeps a larger buffer size from wrapping.
    const auto blockSize = static_cast<uint32_t>(
        std::min<size_t>(buffer.size(), std::numeric_limits<uint32_t>::max()));

    if (FsMakePath(source, buffer) != fs_code::kOk) return FsErrorFromCode(fs_code::kBadPath);
    // Open and Create fill this local, and the handles that the cleanup closes are set from it
    // only after success.
    FileHandle handle = kNoHandle;
    FsCode code = FsDosCall(
        [&](Dos& dos) { return dos.Open(FsPathIn(buffer.data()), OpenAccess::kRead, handle); });
    if (code != fs_code::kOk) return FsErrorFromCode(code);
    sourceHandle = handle;
    DosDateTime stamp;
    code = FsDosCall([&](Dos& dos) { return dos.GetFileTime(sourceHandle, stamp); });
    if (code != fs_code::kOk) return FsErrorFromCode(code);

    stage = kStageSourceOpen;
    if (FsMakePath(target, buffer) != fs_code::kOk) return FsErrorFromCode(fs_code::kBadPath);
    code = FsDosCall([&](Dos& dos) { return dos.Create(FsPathIn(buffer.data()), 0, handle); });
    if (code != fs_code::kOk) {
      // Must run while the buffer still holds the target's path. A read-only target gives code 32
      // and error number 87; unreadable attributes give code 22 and number 67.
      return FsErrorFromCode(FsRefineCreateDenied(code, FsPathIn(buffer.data())));
    }
    targetHandle = handle;

    // With a 4096-byte buffer, a 10000-byte source is read as 4096, 4096 and 1808 bytes, then 0,
    // which ends the copy.
    for (;;) {
      uint32_t got = 0;
      code = FsDosCall(
          [&](Dos& dos) { return dos.Read(sourceHandle, buffer.data(), blockSize, got); });
      if (code != fs_code::kOk) return FsErrorFromCode(code);
      if (got == 0) {
        // Set after the last write, since writing would give the target a new time.
        code = FsDosCall([&](Dos& dos) { return dos.SetFileTime(targetHandle, stamp); });
        if (code != fs_code::kOk) FsErrorFromCode(code);
        return;
      }
      uint32_t written = 0;
      code =
          FsDosCall([&](Dos& dos) { return dos.Write(targetHandle, buffer.data(), got, written); });
      // DOS reports a full disk as a successful write of fewer bytes, so the count is checked too.
      // Either case ends with error number 61.
      if (code != fs_code::kOk || written < got) {
        stage = kStageShortWrite;
        return FsErrorFromCode(fs_code::kShortWrite);
      }
    }
  };

  FsRunService(
      [&] {
        transfer();
        cleanup();
      },
      cleanup);
  // Stage 3 never gets here: the cleanup turns it back into 2 before it deletes the target.
  copyStage = stage;
}

int16_t FsCountMatches(std::string_view pattern) {
  int16_t count = 0;
  FsRunService(
      [&] {
        UseFindBuffer();
        if (FsMakePath(pattern) != fs_code::kOk) return FsErrorFromCode(fs_code::kBadPath);
        FsCode code = FindFirst();
        if (code == fs_code::kFileNotFound || code == fs_code::kNoMoreFiles) return;
        if (code != fs_code::kOk) return FsErrorFromCode(code);
        // The find next that fails ends the search, whatever its code.
        do {
          ++count;
        } while (count < kMatchCountCap && FindNext() == fs_code::kOk);
      },
      [&] { count = 0; });
  EndSearch();
  return count;
}

void FsListMatches(std::vector<std::string>& slots) {
  FsRunService(
      [&] {
        UseFindBuffer();
        std::string_view pattern = slots.empty() ? std::string_view() : slots[0];
        if (FsMakePath(pattern) != fs_code::kOk) return FsErrorFromCode(fs_code::kBadPath);
        FsCode code = FindFirst();
        if (code != fs_code::kOk) return FsErrorFromCode(code);
        size_t slot = 1;
        do {
          // The directory may have grown since the slots were counted.
          if (slot == slots.size() || slots[slot].size() < kSlotWidth) {
            return FsErrorFromCode(fs_code::kTooShort);
          }
          WriteNameIntoSlot(slots[slot++], FsState().findBuffer.found.name);
        } while (FindNext() == fs_code::kOk);
      },
      [] {});
  EndSearch();
}

int16_t FsListMatchesAfter(std::vector<std::string>& slots, std::string_view after) {
  int16_t filled = 0;
  FsRunService(
      [&] {
        UseFindBuffer();
        std::string_view pattern = slots.empty() ? std::string_view() : slots[0];
        if (FsMakePath(pattern) != fs_code::kOk) return FsErrorFromCode(fs_code::kBadPath);
        FsCode code = FindFirstAfter(after);
        if (code == fs_code::kFileNotFound || code == fs_code::kNoMoreFiles) return;
        if (code != fs_code::kOk) return FsErrorFromCode(code);
        do {
          std::string_view name = FsState().findBuffer.found.name;
          size_t slot = static_cast<size_t>(filled) + 1;
          if (slot == slots.size()) return;
          if (slots[slot].size() < kSlotWidth) return FsErrorFromCode(fs_code::kTooShort);
          WriteNameIntoSlot(slots[slot], name);
          ++filled;
        } while (FindNext() == fs_code::kOk);
      },
      [] {});
  EndSearch();
  return filled;
}

void FsDeleteFile(std::string_view path) {
  FsRunService(
      [&] {
        if (FsMakePath(path) != fs_code::kOk) return FsErrorFromCode(fs_code::kBadPath);
        FsCode code = FsDosCall([](Dos& dos) { return dos.Delete(ConvertedPath()); });
        if (code != fs_code::kOk) FsErrorFromCode(code);
      },
      [] {});
}

int16_t FsCurrentDrive() {
  FsErrorFromCode(fs_code::kOk);
  // The platform counts drives from 0, so 2 gives 67, 'C'; DriveNumber counts from 1 because there
  // 0 means the current drive.
  return static_cast<int16_t>('A' + FsPlatform().GetCurrentDrive());
}

std::string FsCurrentDir(std::string_view drive) {
  // This string outlives the call, so every failure clears it; otherwise the directory of an
  // earlier call would be returned.
  std::string& result = FsState().dirResult;
  auto cleanup = [&] { result.clear(); };
  FsRunService(
      [&] {
        std::string directory;
        FsCode code = FsDosCall(
            [&](Dos& dos) { return dos.GetCurrentDirectory(DriveNumber(drive), directory); });
        if (code != fs_code::kOk) {
          FsErrorFromCode(code);
          return cleanup();
        }
        result = "\\" + directory;
      },
      cleanup);
  return result;
}

}  // namespace descpull
