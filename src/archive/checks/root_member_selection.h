// Which of an archive's entries become the root members asked for, and what became of each: one
// rule for every reader. A reader lists its entries (ArchiveEntry) and decodes the ones it is
// asked for; the selection matches the names, counts the entries under each, applies the limits,
// checks what was decoded against its stored CRC and gives every name one RootMember.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/checks/description_prefix.h"
#include "archive/checks/read_limits.h"
#include "archive/checks/root_member.h"

namespace descpull {

enum class EntryKind {
  kFile,
  kFolder,
  kLink,
  kDevice,  // a Unix device, FIFO or socket
  kOther,   // what its reader leaves to its format's tool to judge: never decoded, no reason told
};

// How a member decoded whole is checked.
enum class StoredCheck {
  // Nothing to check here: its decoder (or the library behind it) checked what it gives whole,
  // which may then be cut to a description's lines already, or the archive keeps no CRC of it.
  kByDecoder,
  kCrc16,  // its size and CRC-16 (crc16.h)
  kCrc32,  // its size and CRC-32 (crc32.h)
};

// One entry as a reader finds it in the archive's headers.
struct ArchiveEntry {
  // The raw bytes of its whole path as stored, folders included; a folder may end in '/'. Only
  // read while the entry is added.
  std::string_view path;
  EntryKind kind = EntryKind::kFile;
  uint64_t size = 0;  // unpacked, as the header states it
  bool encrypted = false;
  bool splitPart = false;  // continued from or into another volume
  bool knownMethod = true;
  // Of an entry in a solid stream: how many bytes the stream holds before it, all of which are
  // decoded before it is.
  std::optional<uint64_t> solidOffset;
  StoredCheck check = StoredCheck::kByDecoder;
  uint32_t crc = 0;
};

// What a reader is asked to decode: the entry added as `index`, whole within the largest member,
// or, where `description` names a description file (the entry is over the largest member), the
// start that its lines need (description_prefix.h). A solid reader may give such an entry whole
// where it must pass over it anyway, that is where it is not `last`.
struct EntryRequest {
  size_t index = 0;
  DescriptionFile description = DescriptionFile::kNone;
  bool last = false;  // no request follows: a solid reader stops after this entry
};

enum class EntryDecoded {
  kWhole,      // `bytes` holds the whole member, for the selection to check
  kInPart,     // `bytes` holds the start that a description's lines need; nothing was checked
  kTooLong,    // the output or the stream went past what a member within the bound can be
  kDamaged,    // the stream ran out, held what no packer writes, or was not decoded
  kTooCostly,  // its decoder would need more memory than it is given
};

struct DecodedEntry {
  EntryDecoded outcome = EntryDecoded::kDamaged;
  std::string bytes;
  // When the member was last changed, as its extractor sets it: read only for what is decoded,
  // as placing a stored time can cost a look at the time zone.
  std::optional<timespec> modified;
};

// What DecodeDescriptionStart gave, as a decoder tells it.
EntryDecoded OutcomeOfStart(DescriptionStart start);

// Decodes the entries asked for, called in the order of their indices, each index once.
using EntryDecoder = std::function<DecodedEntry(const EntryRequest& request)>;

// The entries of one listing, added in the archive's order, against the names asked for.
//
// An entry is under a name when its whole path is the name (NamesRootMember), or, for a folder,
// the name and '/'. A name with one entry under it gets that entry; a name with more than one
// gets none (kTwice) and none of them is decoded, whatever they are. A folder counts only where
// nothing else is under the name: no file system holds a file and a folder of one name, and the
// extractors take the file. The entry for a name is decoded only where it is a file, not
// encrypted or split, of a known method, within the largest member (or a description file,
// decoded by its start) and, in a solid stream, no more than the solid pass-over into it.
class RootMemberSelection {
 public:
  RootMemberSelection(const std::vector<std::string>& names, const ReadLimits& limits);

  // The next entry of the listing, which the reader calls `index`: true when it is the first
  // under a name, so that the reader keeps what it needs to decode it. No other is decoded.
  bool Add(size_t index, const ArchiveEntry& entry);

  // What Take would ask for the entry just added as `index`, were no other entry under its names
  // to follow: for a reader that must decode as it lists (a library that reads its archive once,
  // in order), whose decoder then gives what it decoded.
  std::optional<EntryRequest> RequestFor(size_t index) const;

  // Decodes the entries to take and gives one member per name.
  void Take(const EntryDecoder& decode, std::vector<RootMember>& members) const;

 private:
  struct Found {
    int entries = 0;  // under the name, folders aside
    bool folder = false;
    size_t index = 0;
    ArchiveEntry entry;  // its path not kept
  };

  // Why the name's one entry is not decoded; kTaken where it is.
  MemberResult NotDecodedAs(const Found& found, const std::string& name) const;
  EntryRequest RequestOf(const Found& found, const std::string& name) const;

  std::vector<std::string> names_;
  ReadLimits limits_;
  std::vector<Found> found_;
};

// What a reader keeps of its listing's entries, to decode them when the selection asks: a few,
// one a name at most. Each listed entry is offered in the listing's order, which gives its index.
template <typename Entry>
class KeptEntries {
 public:
  // Hands `listed` to the selection as the next entry and keeps `entry` where the selection took
  // it (the first under a wanted name): true then.
  bool Offer(RootMemberSelection& selection, const ArchiveEntry& listed, const Entry& entry) {
    size_t index = offered_++;
    if (!selection.Add(index, listed)) return false;
    kept_.push_back({index, entry});
    return true;
  }
  // How many entries were offered.
  size_t Offered() const { return offered_; }
  // The entry kept as `index`, which the selection asks for only where it was kept.
  const Entry& At(size_t index) const {
    return std::find_if(kept_.begin(), kept_.end(),
                        [&](const auto& kept) { return kept.first == index; })
        ->second;
  }

 private:
  std::vector<std::pair<size_t, Entry>> kept_;
  size_t offered_ = 0;
};

// One entry taken under `name` as the selection takes it: what a reader's tests and fuzz targets
// decode every entry of a listing by.
RootMember TakeEntryAs(const ArchiveEntry& entry, std::string_view name, const ReadLimits& limits,
                       const EntryDecoder& decode);

}  // namespace descpull
