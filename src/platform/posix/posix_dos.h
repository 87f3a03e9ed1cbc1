// The DOS view over POSIX: mapped drives, DOS paths and codes, handles over file descriptors.
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/dos.h"
#include "platform/command/builtin_interpreter.h"
#include "platform/posix/drive_map.h"
#include "platform/posix/errno_table.h"
#include "platform/posix/path_resolver.h"

namespace descpull {

class PosixDos final : public Dos {
 public:
  PosixDos(DriveTable drives, uint8_t currentDrive);
  ~PosixDos() override;

  CriticalHandler GetCriticalHandler() override;
  void SetCriticalHandler(CriticalHandler handler) override;
  uint8_t GetVersion() override;
  DosCode GetExtendedError() override;

  void SetTransferArea(FindData* area) override;
  DosCode FindFirst(std::string_view pattern, uint8_t attributeMask) override;
  DosCode FindNext() override;
  DosCode FindFirstAfter(std::string_view pattern, uint8_t attributeMask,
                         std::string_view after) override;

  DosCode Open(std::string_view path, OpenAccess access, FileHandle& handle) override;
  DosCode Create(std::string_view path, uint8_t attributes, FileHandle& handle) override;
  DosCode Read(FileHandle handle, char* buffer, uint32_t count, uint32_t& got) override;
  DosCode Write(FileHandle handle, const char* buffer, uint32_t count, uint32_t& written) override;
  DosCode Seek(FileHandle handle, int64_t offset, SeekOrigin origin, uint64_t& position) override;
  DosCode Close(FileHandle handle) override;
  DosCode GetFileTime(FileHandle handle, DosDateTime& stamp) override;
  DosCode SetFileTime(FileHandle handle, DosDateTime stamp) override;
  DosCode Delete(std::string_view path) override;
  DosCode GetAttributes(std::string_view path, uint8_t& attributes) override;

  uint8_t GetCurrentDrive() override;
  DosCode GetCurrentDirectory(uint8_t drive, std::string& directory) override;
  DosCode ChangeDirectory(std::string_view path) override;

  DirectoryHold HoldDirectory(std::string_view path, bool wait) override;

  std::optional<std::string> GetEnvironment(std::string_view name) override;
  CommandStart RunCommand(std::string_view text) override;
  ChildReturn GetChildReturn() override;
  std::string ReadFileHead(std::string_view path, size_t count) override;
  DosCode ReadPlainFile(std::string_view path, size_t limit, std::string& bytes) override;
  void DeferStops(bool defer) override;
  void ExtractArchiveMembers(const ArchiveFormat& format, std::string_view path,
                             const std::vector<std::string>& names) override;
  void ExtractCarriedArchiveMembers(const std::vector<const ArchiveFormat*>& formats,
                                    std::string_view path,
                                    const std::vector<std::string>& names) override;

  void ClearScreen() override;
  void WriteConsole(std::string_view text) override;
  void WriteErrorLine(LogLevel level, std::string_view line) override;
  bool ConsoleIsInteractive() override;
  void WaitForKey() override;

  void CloseAllFiles() override;
  void WatchDirectories() override;

 private:
  // Records a failure and returns its code; a device failure goes to the critical-error
  // handler first, or is a StoppingFailure when none is installed.
  DosCode Fail(DosFailure failure);
  DosCode Fail(DosCode code) { return Fail(DosFailure{code, std::nullopt}); }
  DosCode FailWithErrno(int hostError) { return Fail(FailureOf(hostError)); }

  ResolvedPath Resolve(std::string_view dosPath, PathKind kind, std::string_view knownLeaf = {});
  bool TakeNextMatch(FindData& area);  // posix_search.cpp
  // The current directory as an absolute DOS path of host names, ending in a backslash: a name
  // below it resolves through what the view knows of every directory on the way.
  std::string CurrentDirectoryPath() const;
  std::string CurrentHostDirectory() const;
  // Whether the process need not be moved into `target`, on the current drive, to know it can be.
  bool IsEnteredAgain(const ResolvedPath& target) const;

  // A member that the built-in interpreter extracted stays in memory, and the requests that
  // read, find or delete it are answered from there, as long as nothing could tell it from a
  // file: any other request that reaches its directory, a command and the end of the run write
  // it as the file it stands for first (posix_held_files.cpp).
  struct HeldFile {
    std::string directory;  // host
    std::string name;       // as extracted; no other entry of its name in any case is there
    std::shared_ptr<const std::string> bytes;
    time_t modified;
  };
  static constexpr int kHeld = -2;  // a handle's descriptor slot that stands for a held file
  struct OpenHeldFile {
    std::shared_ptr<const std::string> bytes;
    time_t modified;
    uint64_t position = 0;
  };
  // Whether `name` has no entry of any case in a directory just resolved through watches, as its
  // listing shows (kept while its watch reports no change).
  bool KnownAbsentIn(const ResolvedPath& directory, std::string_view name);
  // For a view without watches, which knows nothing of a directory between requests: whether
  // `name` has no entry of any case in the directory, by a look now.
  bool AbsentByALook(const ResolvedPath& directory, std::string_view name);
  BuiltinView ViewForBuiltin(const ResolvedPath& here, const std::string& directory);
  // Runs an extraction in process in the current directory, taking the archive just read by
  // ReadFileHead, and keeps how it ended for GetChildReturn.
  void ExtractInProcess(const std::function<void(const BuiltinView&, BuiltinReturn&)>& extract);
  bool HoldMember(const ResolvedPath& directory, const std::string& name, std::string& bytes,
                  const std::optional<timespec>& modified);
  std::vector<HeldFile>::iterator HeldFileAt(const std::string& hostPath);
  // The path of a held file, which is the one entry of its name in its directory: its name is
  // not looked at, only the directory resolved. Nothing for any other path.
  std::optional<ResolvedPath> ResolveHeldFile(std::string_view dosPath);
  bool HoldsFilesIn(const std::string& hostDirectory) const;
  // Writes every held file as the extraction would have: 0, or the host's errno of a failure.
  int WriteHeldFiles();
  OpenHeldFile* OpenHeldFileOf(FileHandle handle);
  DosCode AddHeldHandle(const HeldFile& file, FileHandle& handle);
  DosCode ReadHeld(OpenHeldFile& file, char* buffer, uint32_t count, uint32_t& got);
  // A file that Open gave for reading and writing, in a directory that watches vouch for (so on
  // a local file system, whose close reports nothing that its writes did not): when its handle
  // closes, its descriptor stays open on the host, and an open of the same name takes it again
  // as long as the name still leads to that file, a writable file of one name. The handle is
  // free in the DOS view all the while. A watch on the file's directory tells that its name
  // still leads to it, so the file is looked at through its descriptor, not by its path. So the
  // list costs one host open per area, not one per entry, and no look by path.
  struct KeptFile {
    FileHandle handle = 0;  // while the handle is open
    int fd = -1;            // once the handle closed
    std::string hostPath;
    dev_t device = 0;
    ino_t inode = 0;
    WatchId watch = -1;  // on its directory
    bool named = false;  // its name led to it when the watch started, and the watch saw no change
  };
  bool ReopenKeptFile(const ResolvedPath& file, FileHandle& handle, DosCode& code);
  void NoteKeptFile(const ResolvedPath& file, const struct stat& opened, FileHandle handle);
  void WatchKeptName();
  // The kept file's path, when its handle is closed and its watch tells that its name still
  // leads to it; else nothing, and it is looked at by its path again.
  std::string_view KeptFileStillNamed();
  void ForgetKeptFile();  // closes its descriptor when its handle is closed
  // A program is about to start: it finds no file of ours open, and it may fill the disk.
  void BeforeProgramStarts();
  DosCode AddHandle(int fd, FileHandle& handle);  // closes fd when no handle is left
  int DescriptorOf(FileHandle handle) const;      // -1 for a handle that is not open
  bool IsOpenHere(int fd) const;  // the file of fd is open through one of our handles

  DriveTable drives_;
  uint8_t currentDrive_;
  std::vector<int> descriptors_;  // descriptors_[handle - kFirstHandle], -1 when free
  // positions_[handle - kFirstHandle]: the file position of a descriptor's handle. Every
  // descriptor is this process's own open of a regular file, shared with no one and never opened
  // to append, so its position is only what its handle's requests made it; they read and write
  // at it, which spares the seeks that would tell the host.
  std::vector<uint64_t> positions_;
  FindData ownTransferArea_;  // DOS's default transfer area, until one is set
  FindData* transferArea_ = &ownTransferArea_;
  CriticalHandler criticalHandler_;
  DosCode lastError_ = dos_code::kOk;
  ChildReturn childReturn_;
  int heldDirectory_ = -1;  // the descriptor whose lock holds a directory, for the whole run
  ListingCache listings_;   // what this view knows of host directories between requests
  std::set<std::string>
      enteredDirectories_;  // host paths that ChangeDirectory moved the process to
  std::vector<HeldFile> heldFiles_;
  // The archive whose head was read last, read whole when small, for the command or in-process
  // extraction that follows it; whatever runs next drops it.
  ReadArchiveFile archiveRead_;
  std::map<FileHandle, OpenHeldFile> openHeldFiles_;  // their slots in descriptors_ hold kHeld
  KeptFile keptFile_;
  KeptRoom keptRoom_;  // for the members that in-process extractions hold
};

// The platform for this process: drives from DESCPULL_DRIVES, current drive and directory from
// the working directory. On a setup error, dos is null and error says what is wrong.
struct PlatformSetup {
  std::unique_ptr<Dos> dos;
  std::string error;
};
PlatformSetup MakePosixDos();

}  // namespace descpull
