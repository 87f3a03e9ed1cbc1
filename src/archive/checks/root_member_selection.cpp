/*
 * Matches an archive's listed entries to the wanted names, decides which may be decoded, and turns
 * the decoded bytes into members. Add comes first, for the listed entries, and keeps one record
 * per name in found_. NotDecodedAs judges such a record, and both RequestFor and Take go by its
 * verdict. Take then calls the decoder once per distinct entry and has TakeDecoded check the bytes
 * and fill in the members, in the order of the names.
 */
#include "archive/checks/root_member_selection.h"

#include <algorithm>

#include "archive/checks/crc16.h"
#include "archive/checks/crc32.h"

namespace descpull {
namespace {

// Drops one trailing slash and compares the rest whole: "file_id.diz/" matches FILE_ID.DIZ,
// "DOCS/FILE_ID.DIZ/" does not.
bool NamesRootFolder(std::string_view path, std::string_view name) {
  return path.ends_with('/') && NamesRootMember(path.substr(0, path.size() - 1), name);
}

// With a stored CRC the size must agree too: 9 bytes decoded for an entry of 10 fail whatever
// their CRC. Under kByDecoder nothing is compared here.
bool Checks(const ArchiveEntry& entry, std::string_view bytes) {
  switch (entry.check) {
    case StoredCheck::kByDecoder:
      return true;
    case StoredCheck::kCrc16:
      return bytes.size() == entry.size && Crc16(bytes) == entry.crc;
    case StoredCheck::kCrc32:
      return bytes.size() == entry.size && Crc32(bytes) == entry.crc;
  }
  return false;
}

// The member that a decoded entry makes: taken when whole and checked, or a description's start.
void TakeDecoded(const ArchiveEntry& entry, const DecodedEntry& decoded, RootMember& member) {
  // The stored CRC covers the whole member, so a start read in part fits without going through
  // Checks.
  member.readInPart = decoded.outcome == EntryDecoded::kInPart;
  member.fits = member.readInPart ||
                (decoded.outcome == EntryDecoded::kWhole && Checks(entry, decoded.bytes));
  switch (decoded.outcome) {
    case EntryDecoded::kWhole:
    case EntryDecoded::kInPart:
    case EntryDecoded::kDamaged:
      // A member decoded whole that fails its check ends here as kDamaged, like one whose stream
      // broke off.
      member.result = member.fits ? MemberResult::kTaken : MemberResult::kDamaged;
      break;
    case EntryDecoded::kTooLong:
      member.result = MemberResult::kTooLarge;
      break;
    case EntryDecoded::kTooCostly:
      member.result = MemberResult::kTooCostly;
      break;
  }
  if (!member.fits) return;
  member.bytes = decoded.bytes;
  member.modified = decoded.modified;
}

}  // namespace

EntryDecoded OutcomeOfStart(DescriptionStart start) {
  switch (start) {
    case DescriptionStart::kWhole:
      return EntryDecoded::kWhole;
    case DescriptionStart::kInPart:
      return EntryDecoded::kInPart;
    case DescriptionStart::kNotRead:
      break;
  }
  return EntryDecoded::kDamaged;
}

RootMemberSelection::RootMemberSelection(const std::vector<std::string>& names,
                                         const ReadLimits& limits)
    : names_(names), limits_(limits), found_(names.size()) {}

// True when the entry is the first match of at least one name. A folder only sets a flag and is
// not counted, so a file of the same name is still found and not reported as kTwice.
bool RootMemberSelection::Add(size_t index, const ArchiveEntry& entry) {
  bool first = false;
  for (size_t i = 0; i < names_.size(); ++i) {
    Found& found = found_[i];
    if (entry.kind == EntryKind::kFolder &&
        (NamesRootMember(entry.path, names_[i]) || NamesRootFolder(entry.path, names_[i]))) {
      found.folder = true;
      continue;
    }
    if (!NamesRootMember(entry.path, names_[i])) continue;
    // A second match only raises the count; the first entry stays recorded, which is enough, as
    // NotDecodedAs answers kTwice from the count alone.
    if (++found.entries > 1) continue;
    first = true;
    found.index = index;
    found.entry = entry;
    found.entry.path = {};
  }
  return first;
}

EntryRequest RootMemberSelection::RequestOf(const Found& found, const std::string& name) const {
  EntryRequest request{.index = found.index};
  // Only a member over the limit is asked for as a description: at the default 1 MiB, a
  // FILE_ID.DIZ of exactly that size is decoded as an ordinary member.
  if (found.entry.size > limits_.largestMember) request.description = DescriptionFileNamed(name);
  return request;
}

// kTaken here means that nothing stands against decoding, not that bytes exist yet. The order
// decides which reason is given: two encrypted entries of one name give kTwice, not kEncrypted.
MemberResult RootMemberSelection::NotDecodedAs(const Found& found, const std::string& name) const {
  const ArchiveEntry& entry = found.entry;
  if (found.entries > 1) return MemberResult::kTwice;
  if (found.entries == 0) return found.folder ? MemberResult::kFolder : MemberResult::kNotFound;
  switch (entry.kind) {
    case EntryKind::kFile:
      break;
    case EntryKind::kFolder:
      return MemberResult::kFolder;
    case EntryKind::kLink:
      return MemberResult::kLink;
    case EntryKind::kDevice:
      return MemberResult::kDevice;
    case EntryKind::kOther:
      return MemberResult::kNotFound;
  }
  if (entry.encrypted) return MemberResult::kEncrypted;
  if (entry.splitPart) return MemberResult::kSplitPart;
  if (!entry.knownMethod) return MemberResult::kUnknownMethod;
  // An oversized description passes, since RequestOf will ask for its start only.
  if (entry.size > limits_.largestMember && DescriptionFileNamed(name) == DescriptionFile::kNone)
    return MemberResult::kTooLarge;
  if (entry.solidOffset && *entry.solidOffset > limits_.solidPassOver)
    return MemberResult::kTooFarIn;
  return MemberResult::kTaken;
}

// Judged by the entries added so far: a later duplicate turns the same name into kTwice, and Take
// then leaves it undecoded.
std::optional<EntryRequest> RootMemberSelection::RequestFor(size_t index) const {
  for (size_t i = 0; i < names_.size(); ++i) {
    const Found& found = found_[i];
    if (found.entries != 1 || found.index != index ||
        NotDecodedAs(found, names_[i]) != MemberResult::kTaken)
      continue;
    return RequestOf(found, names_[i]);
  }
  return std::nullopt;
}

void RootMemberSelection::Take(const EntryDecoder& decode, std::vector<RootMember>& members) const {
  members.assign(names_.size(), RootMember{});
  std::vector<EntryRequest> requests;
  std::vector<bool> pending(names_.size());  // its entry is to be decoded
  for (size_t i = 0; i < names_.size(); ++i) {
    const Found& found = found_[i];
    RootMember& member = members[i];
    // A folder alone counts as one match, because ResultOf would turn zero matches into kNotFound
    // and lose the kFolder reason.
    member.matches = found.entries > 0 ? found.entries : found.folder ? 1 : 0;
    member.result = NotDecodedAs(found, names_[i]);
    if (found.entries != 1 || member.result != MemberResult::kTaken) continue;
    pending[i] = true;
    // Names that match one entry differ at most in letter case, so the request made for the first
    // suits the others.
    if (std::any_of(requests.begin(), requests.end(),
                    [&](const EntryRequest& request) { return request.index == found.index; }))
      continue;  // one entry under two names, decoded once
    requests.push_back(RequestOf(found, names_[i]));
  }
  // Requests were gathered in the order of the names; sorting lets the decoder go forward through
  // the archive. The last one can be marked only after this.
  std::sort(requests.begin(), requests.end(),
            [](const EntryRequest& a, const EntryRequest& b) { return a.index < b.index; });
  if (!requests.empty()) requests.back().last = true;
  for (const EntryRequest& request : requests) {
    DecodedEntry decoded = decode(request);
    // Hands the one decoding to every name waiting for this entry.
    for (size_t i = 0; i < names_.size(); ++i) {
      if (pending[i] && found_[i].index == request.index)
        TakeDecoded(found_[i].entry, decoded, members[i]);
    }
  }
}

// Puts a single entry through the same rules as a listing. Its path is replaced by the wanted name
// so that Add matches it, and Take leaves exactly one member to return.
RootMember TakeEntryAs(const ArchiveEntry& entry, std::string_view name, const ReadLimits& limits,
                       const EntryDecoder& decode) {
  std::vector<std::string> names = {std::string(name)};
  RootMemberSelection selection(names, limits);
  ArchiveEntry named = entry;
  named.path = name;
  selection.Add(0, named);
  std::vector<RootMember> members;
  selection.Take(decode, members);
  return std::move(members[0]);
}

}  // namespace descpull
