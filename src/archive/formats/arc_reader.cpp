/*
 * Walks the headers of an ARC archive held in memory and decodes the members asked for.
 * ForEachArcEntry fills an ArcEntry whose name and packed data are views, so the archive's bytes
 * must outlive it. ReadArcRootMembers offers the entries to the selection during the walk and
 * decodes the requested ones only after the end marker is reached. The CRC is not compared here
 * but passed on through ListedArcEntry.
 */
#include "archive/formats/arc_reader.h"

#include "archive/checks/description_prefix.h"
#include "archive/checks/packed_bound.h"
#include "archive/checks/stored_fields.h"
#include "archive/codecs/arc_decode.h"

namespace descpull {
namespace {

constexpr char kMarker = 0x1a;
constexpr uint8_t kEnd = 0;
// The first ARC's stored members have a header without the original size: it is the packed one.
constexpr uint8_t kOldStored = 1;
constexpr uint8_t kStored = 2;
// Methods from here on are ARC 6's information items and folders, not members of the root.
constexpr uint8_t kFirstNonMember = 20;

constexpr size_t kNameField = 13;
constexpr size_t kOldHeader = 25;  // marker, method, name, packed size, date, time, CRC
constexpr size_t kHeader = 29;     // and the original size

bool IsStored(uint8_t method) { return method == kOldStored || method == kStored; }

// A description file over the bound: the start that its lines need. The decoders stop one byte
// past the size asked, so a stream that goes on shows the first bytes whole.
DecodedEntry DecodeArcDescription(const ArcEntry& entry, DescriptionFile file) {
  auto decode = [&](uint64_t size, std::string& out) {
    if (IsStored(entry.method)) {
      out.assign(entry.packed.substr(0, static_cast<size_t>(size)));
      // The copy may be cut to the size asked, yet success depends on the full sizes agreeing.
      return entry.packed.size() == entry.originalSize;
    }
    bool whole = IsDecodedArcMethod(entry.method) &&
                 DecodeArcMember(entry.packed, static_cast<ArcMethod>(entry.method),
                                 static_cast<size_t>(size), out);
    // Output no longer than the size asked keeps the decoder's own verdict. One byte more, say
    // 1001 for 1000 asked, means the start is complete, so it is trimmed and accepted whatever the
    // decoder returned.
    if (out.size() <= size) return whole;
    out.resize(static_cast<size_t>(size));
    return true;
  };
  DecodedEntry decoded;
  decoded.outcome =
      OutcomeOfStart(DecodeDescriptionStart(file, entry.originalSize, 0, decode, decoded.bytes));
  return decoded;
}

DecodedEntry DecodeArcWhole(const ArcEntry& entry) {
  DecodedEntry decoded;
  if (IsStored(entry.method)) {
    if (entry.packed.size() != entry.originalSize) return decoded;
    decoded.bytes = entry.packed;
  } else if (!IsDecodedArcMethod(entry.method) ||
             entry.packed.size() > MostPackedBytes(entry.originalSize) ||
             !DecodeArcMember(entry.packed, static_cast<ArcMethod>(entry.method),
                              entry.originalSize, decoded.bytes)) {
    // Method and packed length are tested before the decoder runs, so a stream longer than its
    // original size allows is never decoded.
    return decoded;
  }
  decoded.outcome = EntryDecoded::kWhole;
  return decoded;
}

}  // namespace

bool ForEachArcEntry(std::string_view archive, const std::function<bool(const ArcEntry&)>& visit) {
  size_t at = 0;
  while (true) {
    // The length checks below keep `at` within the archive, so this subtraction cannot wrap. Bytes
    // that run out before an end marker fail here.
    if (archive.size() - at < 2 || archive[at] != kMarker) return false;
    uint8_t method = static_cast<uint8_t>(archive[at + 1]);
    if (method == kEnd) return true;
    size_t header = method == kOldStored ? kOldHeader : kHeader;
    if (archive.size() - at < header) return false;
    // Offsets now count from after the marker and method: name 0, packed size 13, date 17, time
    // 19, CRC 21, original size 23, which ends the 27 bytes left of a full header.
    std::string_view fields = archive.substr(at + 2, header - 2);
    size_t packedSize = Le32(fields, kNameField);
    if (archive.size() - at - header < packedSize) return false;
    ArcEntry entry;
    entry.method = method;
    entry.name = fields.substr(0, kNameField);
    // A name that fills all 13 bytes without a NUL is kept whole, as find then gives npos.
    entry.name = entry.name.substr(0, entry.name.find('\0'));
    entry.stamp = Le16(fields, kNameField + 4) << 16 | Le16(fields, kNameField + 6);
    entry.crc = static_cast<uint16_t>(Le16(fields, kNameField + 8));
    entry.originalSize =
        method == kOldStored ? static_cast<uint32_t>(packedSize) : Le32(fields, kNameField + 10);
    entry.packed = archive.substr(at + header, packedSize);
    if (method < kFirstNonMember && !visit(entry)) return false;
    at += header + packedSize;
  }
}

ArchiveEntry ListedArcEntry(const ArcEntry& entry) {
  ArchiveEntry listed;
  listed.path = entry.name;
  listed.size = entry.originalSize;
  listed.knownMethod = IsStored(entry.method) || IsDecodedArcMethod(entry.method);
  listed.check = StoredCheck::kCrc16;
  listed.crc = entry.crc;
  return listed;
}

DecodedEntry DecodeArcEntry(const ArcEntry& entry, DescriptionFile description) {
  DecodedEntry decoded = description != DescriptionFile::kNone
                             ? DecodeArcDescription(entry, description)
                             : DecodeArcWhole(entry);
  decoded.modified = LocalTimeOfDosStamp(entry.stamp);
  return decoded;
}

bool ReadArcRootMembers(std::string_view archive, const std::vector<std::string>& names,
                        const ReadLimits& limits, std::vector<RootMember>& members) {
  RootMemberSelection selection(names, limits);
  KeptEntries<ArcEntry> kept;
  bool listed = ForEachArcEntry(archive, [&](const ArcEntry& entry) {
    kept.Offer(selection, ListedArcEntry(entry), entry);
    return true;
  });
  // Done before the listing is judged, so a caller gets one default record per name even on
  // failure.
  members.assign(names.size(), RootMember{});
  if (!listed) return false;
  selection.Take(
      [&](const EntryRequest& request) {
        return DecodeArcEntry(kept.At(request.index), request.description);
      },
      members);
  return true;
}

}  // namespace descpull
