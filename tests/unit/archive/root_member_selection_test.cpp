// The one rule by which every reader's entries become root members: which entries are decoded,
// with what asked of the decoder, and what each name gets. The readers' own tests hold each
// format's listing and decoding to the real tools; here the listing is written out and the
// decoder gives each entry's bytes as stated, or the outcome a case chooses.
#include "archive/checks/root_member_selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "archive/checks/crc16.h"
#include "archive/checks/crc32.h"
#include "support/archives.h"

namespace descpull::testing {
namespace {

// An entry of `bytes`, checked by CRC-32.
ArchiveEntry FileEntry(std::string_view path, std::string_view bytes) {
  ArchiveEntry entry;
  entry.path = path;
  entry.size = bytes.size();
  entry.check = StoredCheck::kCrc32;
  entry.crc = descpull::Crc32(bytes);
  return entry;
}

ArchiveEntry Changed(ArchiveEntry entry, void (*change)(ArchiveEntry&)) {
  change(entry);
  return entry;
}

struct Listed {
  ArchiveEntry entry;
  std::string bytes;  // what its decoder gives when the case chooses no other outcome
};

struct Expected {
  int matches;
  MemberResult result;  // ResultOf the member
  std::string bytes;
};

TEST(RootMemberSelectionTest, EachNameGetsOneResultByTheOneRule) {
  const std::string diz = "A game\r\n";
  const std::string big(2000, 'b');
  constexpr uint64_t kLargest = 1000;
  auto folder = [](ArchiveEntry& e) { e.kind = EntryKind::kFolder; };
  auto link = [](ArchiveEntry& e) { e.kind = EntryKind::kLink; };
  auto device = [](ArchiveEntry& e) { e.kind = EntryKind::kDevice; };
  auto encrypted = [](ArchiveEntry& e) { e.encrypted = true; };
  auto split = [](ArchiveEntry& e) { e.splitPart = true; };
  auto unknown = [](ArchiveEntry& e) { e.knownMethod = false; };
  auto wrongCrc = [](ArchiveEntry& e) { e.crc ^= 1; };
  auto crc16 = [](ArchiveEntry& e) {
    e.check = StoredCheck::kCrc16;
    e.crc = descpull::Crc16("A game\r\n");
  };
  auto byDecoder = [](ArchiveEntry& e) { e.check = StoredCheck::kByDecoder; };
  auto farIn = [](ArchiveEntry& e) { e.solidOffset = kReadLimits.solidPassOver + 1; };
  auto atPassOver = [](ArchiveEntry& e) { e.solidOffset = kReadLimits.solidPassOver; };
  struct Case {
    const char* name;
    std::vector<Listed> listing;
    std::vector<std::string> names;
    std::map<size_t, EntryDecoded> outcomes;  // of entries whose decoder does not give them whole
    std::vector<Expected> expected;
  };
  const Case cases[] = {
      {"any case, whole path only",
       {{FileEntry("docs/FILE_ID.DIZ", diz), diz}, {FileEntry("file_id.diz", diz), diz}},
       {"FILE_ID.DIZ", "DESC.SDI"},
       {},
       {{1, MemberResult::kTaken, diz}, {0, MemberResult::kNotFound, ""}}},
      {"two of one name: neither",
       {{FileEntry("FILE_ID.DIZ", diz), diz}, {FileEntry("FILE_ID.DIZ", "x"), "x"}},
       {"FILE_ID.DIZ"},
       {},
       {{2, MemberResult::kTwice, ""}}},
      {"a second one of another kind: neither",
       {{FileEntry("FILE_ID.DIZ", diz), diz}, {Changed(FileEntry("FILE_ID.DIZ", ""), link), ""}},
       {"FILE_ID.DIZ"},
       {},
       {{2, MemberResult::kTwice, ""}}},
      {"a folder beside a file: the file",
       {{Changed(FileEntry("FILE_ID.DIZ/", ""), folder), ""},
        {FileEntry("FILE_ID.DIZ", diz), diz},
        {Changed(FileEntry("DESC.SDI", ""), folder), ""},
        {FileEntry("DESC.SDI", "x"), "x"}},
       {"FILE_ID.DIZ", "DESC.SDI"},
       {},
       {{1, MemberResult::kTaken, diz}, {1, MemberResult::kTaken, "x"}}},
      {"a folder alone, with its slash or without",
       {{Changed(FileEntry("FILE_ID.DIZ/", ""), folder), ""},
        {Changed(FileEntry("DESC.SDI", ""), folder), ""}},
       {"FILE_ID.DIZ", "DESC.SDI"},
       {},
       {{1, MemberResult::kFolder, ""}, {1, MemberResult::kFolder, ""}}},
      {"what is never decoded",
       {{Changed(FileEntry("A", diz), link), diz},
        {Changed(FileEntry("B", diz), device), diz},
        {Changed(FileEntry("C", diz), encrypted), diz},
        {Changed(FileEntry("D", diz), split), diz},
        {Changed(FileEntry("E", diz), unknown), diz},
        {FileEntry("F", big), big},
        {Changed(FileEntry("G", diz), farIn), diz}},
       {"A", "B", "C", "D", "E", "F", "G"},
       {},
       {{1, MemberResult::kLink, ""},
        {1, MemberResult::kDevice, ""},
        {1, MemberResult::kEncrypted, ""},
        {1, MemberResult::kSplitPart, ""},
        {1, MemberResult::kUnknownMethod, ""},
        {1, MemberResult::kTooLarge, ""},
        {1, MemberResult::kTooFarIn, ""}}},
      {"checked by size and CRC, or by its decoder",
       {{Changed(FileEntry("A", diz), wrongCrc), diz},
        {FileEntry("B", diz), diz + "x"},
        {Changed(FileEntry("C", diz), crc16), diz},
        {Changed(Changed(FileEntry("D", diz), wrongCrc), byDecoder), diz},
        {Changed(FileEntry("E", diz), atPassOver), diz}},
       {"A", "B", "C", "D", "E"},
       {},
       {{1, MemberResult::kDamaged, ""},
        {1, MemberResult::kDamaged, ""},
        {1, MemberResult::kTaken, diz},
        {1, MemberResult::kTaken, diz},
        {1, MemberResult::kTaken, diz}}},
      {"what the decoder says",
       {{FileEntry("A", diz), diz},
        {FileEntry("B", diz), diz},
        {FileEntry("C", diz), diz},
        {FileEntry("FILE_ID.DIZ", big), diz}},
       {"A", "B", "C", "FILE_ID.DIZ"},
       {{0, EntryDecoded::kTooLong},
        {1, EntryDecoded::kDamaged},
        {2, EntryDecoded::kTooCostly},
        {3, EntryDecoded::kInPart}},
       {{1, MemberResult::kTooLarge, ""},
        {1, MemberResult::kDamaged, ""},
        {1, MemberResult::kTooCostly, ""},
        {1, MemberResult::kTaken, diz}}},
  };
  ReadLimits limits = WithLargestMember(kLargest);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RootMemberSelection selection(c.names, limits);
    for (size_t i = 0; i < c.listing.size(); ++i) selection.Add(i, c.listing[i].entry);
    std::vector<RootMember> members;
    selection.Take(
        [&](const EntryRequest& request) {
          DecodedEntry decoded;
          decoded.bytes = c.listing.at(request.index).bytes;
          auto outcome = c.outcomes.find(request.index);
          decoded.outcome = outcome == c.outcomes.end() ? EntryDecoded::kWhole : outcome->second;
          decoded.modified = timespec{static_cast<time_t>(1000 + request.index), 0};
          return decoded;
        },
        members);
    ASSERT_EQ(members.size(), c.expected.size());
    for (size_t i = 0; i < members.size(); ++i) {
      SCOPED_TRACE(c.names[i]);
      EXPECT_EQ(members[i].matches, c.expected[i].matches);
      EXPECT_EQ(ResultOf(members[i]), c.expected[i].result);
      EXPECT_EQ(members[i].bytes, c.expected[i].bytes);
      // A member's time is its decoder's, and only a member taken has one.
      EXPECT_EQ(members[i].modified.has_value(), c.expected[i].result == MemberResult::kTaken);
      EXPECT_EQ(members[i].readInPart,
                c.outcomes.contains(i) && c.outcomes.at(i) == EntryDecoded::kInPart);
    }
  }
}

// The decoder is asked for each entry to take once, in the listing's order, the last marked so
// that a solid stream stops there: what two names share is decoded once, what is not decoded is
// never asked for, and a description file over the bound is asked for by its start.
TEST(RootMemberSelectionTest, DecoderIsAskedForEachEntryOnceInOrder) {
  const std::string big(5000, 'b');
  std::vector<ArchiveEntry> listing = {FileEntry("DESC.SDI", big),  FileEntry("README.TXT", "r"),
                                       FileEntry("TWICE", "1"),     FileEntry("TWICE", "2"),
                                       FileEntry("LARGE.BIN", big), FileEntry("file_id.diz", "d"),
                                       FileEntry("GAME.EXE", "g")};
  listing[6].encrypted = true;
  const std::vector<std::string> names = {"FILE_ID.DIZ", "TWICE",       "Desc.Sdi",  "LARGE.BIN",
                                          "GAME.EXE",    "file_id.DIZ", "README.TXT"};
  RootMemberSelection selection(names, WithLargestMember(1000));
  std::vector<bool> kept;
  for (size_t i = 0; i < listing.size(); ++i) kept.push_back(selection.Add(i, listing[i]));
  // The first entry under a name is kept, so that its reader can decode it when asked.
  EXPECT_EQ(kept, (std::vector<bool>{true, true, true, false, true, true, true}));
  std::vector<EntryRequest> asked;
  std::vector<RootMember> members;
  selection.Take(
      [&](const EntryRequest& request) {
        asked.push_back(request);
        return DecodedEntry{};
      },
      members);
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].index, 0u);
  EXPECT_EQ(asked[0].description, DescriptionFile::kOneLine);
  EXPECT_EQ(asked[1].index, 1u);
  EXPECT_EQ(asked[1].description, DescriptionFile::kNone);
  EXPECT_EQ(asked[2].index, 5u);
  EXPECT_EQ(asked[2].description, DescriptionFile::kNone);
  EXPECT_EQ(std::count_if(asked.begin(), asked.end(), [](auto& r) { return r.last; }), 1);
  EXPECT_TRUE(asked.back().last);
  EXPECT_EQ(ResultOf(members[0]), MemberResult::kDamaged);
  EXPECT_EQ(ResultOf(members[5]), MemberResult::kDamaged);
}

}  // namespace
}  // namespace descpull::testing
