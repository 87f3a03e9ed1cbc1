// Extraction in this process by the readers of a format's row, which saves the start of a host
// tool per archive (most of the cost of a description run). For a format with a tool, only what
// its readers read exactly as the tool does; where they decline, the tool decides.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_formats.h"
#include "platform/command/archive_extraction.h"

namespace descpull {

// Keeps a member that was taken in process for whoever reads the directory, in memory instead of
// a file `name`, taking its bytes; false, leaving them, when it must be written as a file.
using MemberHolder = std::function<bool(const std::string& name, std::string& bytes,
                                        const std::optional<timespec>& modified)>;

// What the last look at the room of a directory's file system found, for the members held
// after it: they are held on its word while they fit in what it found less what was held since,
// for a moment, and as long as no program ran meanwhile (one may fill the disk).
struct KeptRoom {
  std::string directory;  // none: no look is kept
  std::chrono::steady_clock::time_point seen;
  int64_t blocks = 0;  // of what was free, less the spare and what was held since
  uint64_t blockSize = 0;
  bool namesCounted = false;  // some file systems have no count of names
  uint64_t names = 0;         // of those free, less those held since
};

// Where taken members go: files in `directory` (the current one when empty), unless `hold` keeps
// them. A member is only kept where its file would have been written whole.
struct MemberTarget {
  std::string directory;
  MemberHolder hold;
  // Why wanted members found were not taken, in words ("File_ID.Diz is encrypted"), where their
  // reader said; left when null.
  std::vector<std::string>* notes = nullptr;
  // When the readers in process decline the archive (ExtractRootMembersInProcess gives false), why
  // they left each name's member (kNotFound where none said), for a tool's run to note of those
  // it does not take either; left when null.
  std::vector<MemberResult>* declined = nullptr;
  // The names whose member, a description file over the size bound, was taken in part, its CRC
  // unchecked; left when null.
  std::vector<std::string>* readInPart = nullptr;
  // The look at the room that holding members goes by, kept from one extraction to the next;
  // each extraction looks afresh when null.
  KeptRoom* room = nullptr;
};

// An archive that was just read whole, up to kLargestArchiveInMemory, by its host path: the
// extraction that follows takes it from here instead of reading the file again.
struct ReadArchiveFile {
  std::string hostPath;
  std::string bytes;
};

// An archive up to this size is read in one go and given to the readers in memory, which spares
// the seeks and repeated reads they make by position; a larger one is read from its descriptor.
constexpr size_t kLargestArchiveInMemory = 1 << 20;

// Reads the whole regular file of `size` bytes; false when it holds more by now, or a read failed.
bool ReadWholeFile(int fd, off_t size, std::string& bytes);

// By the readers of the format's row, does what ExtractRootMembers does, or returns false having
// written nothing, and then the row's tool must do it (a row without one has nothing more to
// try, and its readers' reasons go into the target's notes): for a method or an encryption the
// readers do not read (an encrypted ZIP member is left, as unzip without a password leaves it, and
// named in the target), a damaged archive, a matching member that is not a plain file, two members
// for one name, or a name that is not plain. An archive is read whole up to 64 MiB, or where the
// row reads one by position, up to kLargestArchiveInMemory and by position beyond; what the
// readers' libraries print goes nowhere. `archive` is a host path; when alreadyRead holds it, its
// bytes are taken from there.
bool ExtractRootMembersInProcess(const ArchiveFormat& format, const std::string& archive,
                                 const std::vector<std::string>& names,
                                 const MemberTarget& target = {},
                                 const ReadArchiveFile* alreadyRead = nullptr);

// Writes a member into `directory` (the current one when empty) under the name as given, as the
// tools leave it: readable, with the member's time, replacing a file of that name. Written under
// a hidden name first, so a failed write leaves nothing behind. 0, or the host's errno.
int WriteMemberFile(const std::string& directory, const std::string& name, std::string_view bytes,
                    const std::optional<timespec>& modified);

// For a self-extracting program (an upload named as one): its archive is looked for at the places
// CarriedArchivePlaces gives for the formats named, and the first one that holds one of the names
// is read by its row's reader, as ExtractRootMembersInProcess reads: from that place on, or from
// the whole program where the row says so (a ZIP, as unzip reads a self-extractor); where none
// holds one, the first whose listing is too long to read is noted so. No tool is tried. A program
// over 64 MiB, or with no such place, extracts nothing; its first 2 MiB are read first, so a
// program without an archive is not read whole.
void ExtractCarriedRootMembers(const std::vector<const ArchiveFormat*>& formats,
                               const std::string& archive, const std::vector<std::string>& names,
                               const MemberTarget& target = {},
                               const ReadArchiveFile* alreadyRead = nullptr);

// The path of every member of the archive, raw as its headers store it ("../X" stays so), where
// the format's tool needs them (see HostTool::storedPaths); nothing when the library cannot read
// every header, or the tool needs none. `archive` is a host path.
std::optional<std::vector<std::string>> StoredPathsInProcess(const ArchiveFormat& format,
                                                             const std::string& archive);

}  // namespace descpull
