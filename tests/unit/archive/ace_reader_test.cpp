// Our ACE reader. No free tool makes ACE archives and Debian's unace reads only some ACE 1.0 ones,
// so members are judged by what is known of them: the real archives of two public test suites
// (SharpCompress's hold the files of its Zip.none.zip, stored, packed by both methods, solid or
// not; unace's are ACE 1.0 and 2.0 archives of folders, programs, texts and a WAV), each member
// checked by the CRC-32 its archive keeps and, for SharpCompress's, by the CRC-32s its ZIP keeps
// and the bytes of its stored archive. Archives laid out here (support/ace_writer.h) around streams
// of our own packer (support/ace_packer.h) show what is taken and what is not where the corpus
// is missing.
#include "archive/formats/ace_reader.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "archive/checks/crc32.h"
#include "platform/command/archive_extraction.h"
#include "support/ace_packer.h"
#include "support/ace_writer.h"
#include "support/archives.h"

namespace descpull::testing {
namespace {

std::string AceText(size_t size, int seed) {
  static const char* const kWords[] = {"the ", "best ", "of ", "ACE ", "uploads ", "1998 ", "\r\n"};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) text += kWords[random() % std::size(kWords)];
  text.resize(size);
  return text;
}

// A program's bytes: CALLs and JMPs among others, as the E8/E9 filter meets them.
std::string AceProgram(size_t size, int seed) {
  std::mt19937 random(seed);
  std::string program;
  while (program.size() < size) {
    uint32_t target = random() % 4096;
    program += static_cast<char>(random() % 2 ? 0xE8 : 0xE9);
    for (int i = 0; i < 4; ++i) program += static_cast<char>(target >> (8 * i));
    program += "\x8B\x46\x08\x50";
  }
  program.resize(size);
  return program;
}

// Every member that is no folder, encrypted or split, decoded in order as a solid archive needs:
// its bytes by path where it decodes with its CRC, "damaged" where not.
std::map<std::string, std::string> DecodeEvery(const std::string& archive) {
  std::vector<AceEntry> entries;
  bool solid = false, tooMany = false;
  EXPECT_TRUE(ListAceEntries(archive, entries, solid, tooMany));
  std::map<std::string, std::string> decoded;
  AceStream stream;
  for (const AceEntry& entry : entries) {
    if (entry.folder || entry.encrypted || entry.split) continue;
    if (!solid) stream = AceStream();
    std::string out;
    bool whole =
        stream.Next(entry.packed, entry.method, entry.originalSize, &out) == Decoded::kWhole;
    decoded[std::string(entry.path)] = whole && ~Crc32(out) == entry.crc ? out : "damaged";
  }
  return decoded;
}

TEST(AceReaderTest, SharpCompressArchivesHoldTheirZipsFiles) {
  const std::vector<std::string> names = {"sc_Ace.store.ace",         "sc_Ace.method1.ace",
                                          "sc_Ace.method1-solid.ace", "sc_Ace.method2.ace",
                                          "sc_Ace.method2-solid.ace", "sc_Ace.store.split.ace"};
  if (std::string missing = MissingCorpusArchives(names); !missing.empty()) GTEST_SKIP() << missing;
  // The CRC-32s that Zip.none.zip keeps of the same files.
  const std::map<std::string, uint32_t> zipCrcs = {
      {"exe\\test.exe", 0xcfb109c8}, {"jpg\\test.jpg", 0x088814e3}, {"Tect.txt.txt", 0x9bd160fa}};
  std::map<std::string, std::string> stored = DecodeEvery(ReadBytes(CorpusArchive(names[0])));
  ASSERT_EQ(stored.size(), zipCrcs.size());
  for (const auto& [path, crc] : zipCrcs) EXPECT_EQ(Crc32(stored[path]), crc) << path;
  for (size_t i = 1; i + 1 < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_TRUE(DecodeEvery(ReadBytes(CorpusArchive(names[i]))) == stored);  // not printed
  }
  // The first part of a split archive: the member that goes on into the next part is not read.
  std::map<std::string, std::string> first = DecodeEvery(ReadBytes(CorpusArchive(names.back())));
  EXPECT_EQ(first.size(), 1u);
  EXPECT_EQ(first["exe\\test.exe"], stored["exe\\test.exe"]);
  // Their one member at the root, asked for by name.
  std::vector<RootMember> members;
  ASSERT_TRUE(ReadAceRootMembers(ReadBytes(CorpusArchive("sc_Ace.method2-solid.ace")),
                                 {"tect.txt.txt", "test.exe"}, kReadLimits, members));
  EXPECT_TRUE(members[0].fits);
  EXPECT_EQ(members[0].bytes, stored["Tect.txt.txt"]);
  EXPECT_EQ(members[1].matches, 0);  // in a folder
}

TEST(AceReaderTest, UnaceArchivesDecodeWithTheirCrcs) {
  struct Case {
    const char* name;
    size_t decoded;    // members that are no folder, not encrypted and not split
    const char* root;  // a member at the root, or ""
  };
  const Case cases[] = {
      {"wd_v1_ALCHT.ACE", 1, "slots.crd"},  // 100 KB from 180 bytes
      {"wd_v1_Patch.ace", 1, "Patch.exe"},
      {"wd_v1_onefile.ace", 1, "CHANGES.LOG"},
      {"wd_v1_trps.ace", 1, "CRT30KG.exe"},
      {"wd_v1_ZGFX2.ace", 223, ""},          // solid, many small members in folders
      {"wd_v1_zdir.ace", 20, ""},            // stored members among packed ones
      {"wd_v1_multivolume.ace", 35, ""},     // the first part; its last member goes on
      {"wd_v2_dir2.ace", 35, ""},            // ACE 2.0, solid, a WAV in the 16-bit sound mode
      {"wd_v2_multivol2.ace", 20, ""},       // ACE 2.0 with a program (E8/E9 filtered)
      {"wd_v1_passwd.ace", 0, "passwd.m4"},  // encrypted
      {"wd_v2_passwd2.ace", 0, "passwd2.m4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string missing = MissingCorpusArchives({c.name}); !missing.empty()) {
      GTEST_SKIP() << missing;
    }
    std::string archive = ReadBytes(CorpusArchive(c.name));
    std::map<std::string, std::string> decoded = DecodeEvery(archive);
    EXPECT_EQ(decoded.size(), c.decoded);
    for (const auto& [path, bytes] : decoded) EXPECT_NE(bytes, "damaged") << path;
    if (*c.root == '\0') continue;
    std::vector<RootMember> members;
    ASSERT_TRUE(ReadAceRootMembers(archive, {c.root}, kReadLimits, members));
    EXPECT_EQ(members[0].matches, 1);
    EXPECT_EQ(members[0].fits, c.decoded == 1);
    EXPECT_EQ(members[0].result == MemberResult::kEncrypted, c.decoded == 0);
  }
}

// Streams of our own packer in every way a member can be packed: ACE 1.0's LZ77, ACE 2.0's blocks
// in each mode and switching between them, in one block or many.
TEST(AceReaderTest, PackedStreamsDecodeInEveryMode) {
  const std::string text = AceText(200000, 1);
  const std::string noise = Noise(6000, 2);
  const std::string program = AceProgram(30000, 3);
  const std::string mixed = noise + text.substr(0, 50000) + noise;
  struct Case {
    const char* name;
    const std::string& bytes;
    AceMethod method;
    std::vector<AcePart> parts;  // for kBlocks
    size_t blockSymbols;
    Decoded decoded;
  };
  const Case cases[] = {
      {"LZ77, a text", text, AceMethod::kLz77, {}, 32767, Decoded::kWhole},
      {"LZ77, blocks of 1000 symbols", mixed, AceMethod::kLz77, {}, 1000, Decoded::kWhole},
      {"LZ77, bytes that do not repeat", noise, AceMethod::kLz77, {}, 32767, Decoded::kWhole},
      {"blocks, plain", text, AceMethod::kBlocks, {{text.size()}}, 32767, Decoded::kWhole},
      {"blocks, 32-bit CALLs",
       program,
       AceMethod::kBlocks,
       {{program.size(), 2}},
       32767,
       Decoded::kWhole},
      {"blocks, 16-bit CALLs",
       program,
       AceMethod::kBlocks,
       {{program.size(), 2, 0, 0, 0}},
       2000,
       Decoded::kWhole},
      {"blocks, delta",
       program,
       AceMethod::kBlocks,
       {{program.size(), 1, 4, 3000}},
       32767,
       Decoded::kWhole},
      {"blocks, switching modes",
       program,
       AceMethod::kBlocks,
       {{7001, 0}, {9000, 2}, {8000, 1, 3, 2000}, {3000, 2, 0, 0, 0}, {2999, 0}},
       1000,
       Decoded::kWhole},
      // The picture mode is not decoded: its member is not taken.
      {"blocks, the picture mode",
       text,
       AceMethod::kBlocks,
       {{1000, 0}, {0, 7}, {text.size() - 1000, 0}},
       32767,
       Decoded::kDamaged},
      // Blocks of a few symbols each: more than one for every 2 KiB is no packer's.
      {"blocks that decode almost nothing", noise, AceMethod::kLz77, {}, 20, Decoded::kDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string packed = c.method == AceMethod::kLz77
                             ? PackAceLz77(c.bytes, c.blockSymbols)
                             : PackAceBlocks(c.bytes, c.parts, c.blockSymbols);
    std::string out;
    EXPECT_EQ(AceStream().Next(packed, c.method, c.bytes.size(), &out), c.decoded);
    if (c.decoded == Decoded::kWhole) {
      EXPECT_TRUE(out == c.bytes);  // not printed: large
      // Its start is the member's start, but for the bytes that its filters still hold: a CALL's
      // target, a delta block. The stream then decodes the whole member as before.
      size_t held = 4;
      for (const AcePart& part : c.parts) held = std::max<size_t>(held, part.deltaLength);
      for (size_t first : {size_t{1}, size_t{4999}, c.bytes.size() / 2, c.bytes.size() - 1}) {
        SCOPED_TRACE(first);
        AceStream stream;
        ASSERT_TRUE(stream.DecodeStart(packed, c.method, c.bytes.size(), first, out));
        EXPECT_LE(out.size(), first);
        EXPECT_GE(out.size() + held, first);
        EXPECT_TRUE(out == c.bytes.substr(0, out.size()));
        EXPECT_EQ(stream.Next(packed, c.method, c.bytes.size(), &out), Decoded::kWhole);
        EXPECT_TRUE(out == c.bytes);
      }
    }
    // Cut short, the stream never passes for the member.
    out.clear();
    EXPECT_NE(AceStream().Next(packed.substr(0, packed.size() / 2), c.method, c.bytes.size(), &out),
              Decoded::kWhole);
    EXPECT_TRUE(out.empty());
  }
  // A stream far longer than its member can need is not read.
  std::string out;
  EXPECT_EQ(AceStream().Next(PackAceLz77(Noise(100000, 6)), AceMethod::kLz77, 10, &out),
            Decoded::kTooLong);
}

TEST(AceReaderTest, RootMembersForWantedNames) {
  const std::string text = Noise(3000, 1);
  const std::string normal = LayOutAce({{"FILE_ID.DIZ", text},
                                        {"DESC.SDI", "x"},
                                        {"SUB\\DESC.SDI", "y"},
                                        {"DESC.SDI", "", true},  // a folder of that name
                                        {"README.TXT", text}});
  const std::string twice = LayOutAce({{"FILE_ID.DIZ", "a"}, {"file_id.diz", "b"}});
  AceMember encrypted{"FILE_ID.DIZ", text};
  encrypted.encrypted = true;
  AceMember split{"FILE_ID.DIZ", text};
  split.split = true;
  AceMember badCrc{"FILE_ID.DIZ", text};
  badCrc.badCrc = true;
  const std::string locked = LayOutAce({encrypted});
  const std::string first = LayOutAce({split});
  const std::string damaged = LayOutAce({badCrc});
  const std::string padded = normal + std::string(100, '\x1A');  // an XMODEM transfer's last block
  struct Case {
    const char* name;
    const std::string& archive;
    std::vector<std::string> names;
    uint64_t largestMember;
    std::vector<int> matches;
    std::vector<bool> fits;
  };
  const Case cases[] = {
      {"any case, folders passed over",
       normal,
       {"file_id.diz", "desc.sdi"},
       kLargestMember,
       {1, 1},
       {true, true}},
      {"at the bound", normal, {"FILE_ID.DIZ"}, 3000, {1}, {true}},
      {"one past the bound", normal, {"README.TXT"}, 2999, {1}, {false}},
      // A description file goes on as far as its lines need: here to its end, and checked.
      {"a description past the bound", normal, {"FILE_ID.DIZ"}, 2999, {1}, {true}},
      // Neither of two is decoded: the name is taken by none.
      {"two of one name", twice, {"FILE_ID.DIZ"}, kLargestMember, {2}, {false}},
      {"encrypted", locked, {"FILE_ID.DIZ"}, kLargestMember, {1}, {false}},
      {"going on into the next part", first, {"FILE_ID.DIZ"}, kLargestMember, {1}, {false}},
      {"its CRC fails", damaged, {"FILE_ID.DIZ"}, kLargestMember, {1}, {false}},
      {"padding after it", padded, {"DESC.SDI"}, kLargestMember, {1}, {true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RootMember> members;
    ASSERT_TRUE(
        ReadAceRootMembers(c.archive, c.names, WithLargestMember(c.largestMember), members));
    ASSERT_EQ(members.size(), c.names.size());
    for (size_t i = 0; i < members.size(); ++i) {
      EXPECT_EQ(members[i].matches, c.matches[i]);
      EXPECT_EQ(members[i].fits, c.fits[i]);
      EXPECT_EQ(members[i].result == MemberResult::kEncrypted, &c.archive == &locked);
      EXPECT_EQ(ResultOf(members[i]) == MemberResult::kTwice, c.matches[i] > 1);
    }
  }
  std::vector<RootMember> members;
  ASSERT_TRUE(ReadAceRootMembers(normal, {"FILE_ID.DIZ", "DESC.SDI"}, kReadLimits, members));
  EXPECT_EQ(members[0].bytes, text);
  EXPECT_EQ(members[1].bytes, "x");
  ASSERT_TRUE(members[0].modified.has_value());
  // Cut anywhere, or with a header's byte changed, the archive is not taken.
  for (size_t cut : {size_t{0}, size_t{10}, size_t{40}, normal.size() - 1}) {
    EXPECT_FALSE(ReadAceRootMembers(normal.substr(0, cut), {"FILE_ID.DIZ"}, kReadLimits, members))
        << cut;
  }
  std::string spoiled = normal;
  spoiled[40] ^= 1;
  EXPECT_FALSE(ReadAceRootMembers(spoiled, {"FILE_ID.DIZ"}, kReadLimits, members));
}

// A solid archive is decoded up to the last member asked for; what cannot be decoded on the way
// (encrypted, split, damaged, past the bound of what is passed over) ends the stream there.
TEST(AceReaderTest, SolidArchivesStopWhereTheStreamCannotGoOn) {
  const std::string big = Noise(3000, 2);
  AceMember encrypted{"LOCKED.TXT", "z"};
  encrypted.encrypted = true;
  // A stream that ends before its member does.
  AceMember damaged{"BAD.TXT", "w", false, false, false, 1, ""};
  AceMember badCrc{"BAD.TXT", "w"};
  badCrc.badCrc = true;
  struct Case {
    const char* name;
    std::vector<AceMember> before;
    uint64_t solidPassOver;
    MemberResult result;  // ResultOf the member
  };
  const Case cases[] = {
      {"passed over whole", {{"BIG.BIN", big}, {"SUB\\BIG.BIN", big}}, 8000, MemberResult::kTaken},
      {"an encrypted one before", {encrypted}, kReadLimits.solidPassOver, MemberResult::kDamaged},
      {"a damaged one before", {damaged}, kReadLimits.solidPassOver, MemberResult::kDamaged},
      // What is passed over is not checked itself: the member asked for is, by its own CRC.
      {"one with a wrong CRC before", {badCrc}, kReadLimits.solidPassOver, MemberResult::kTaken},
      // No more than the pass's bound is passed over: the stream is not decoded at all.
      {"past the pass's bound",
       {{"BIG.BIN", big}, {"SUB\\BIG.BIN", big}},
       5600,
       MemberResult::kTooFarIn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<AceMember> all = c.before;
    all.push_back({"FILE_ID.DIZ", "wanted"});
    ReadLimits limits = kReadLimits;
    limits.solidPassOver = c.solidPassOver;
    std::vector<RootMember> members;
    ASSERT_TRUE(ReadAceRootMembers(LayOutAce(all, true), {"FILE_ID.DIZ"}, limits, members));
    EXPECT_EQ(members[0].matches, 1);
    EXPECT_EQ(ResultOf(members[0]), c.result);
    EXPECT_EQ(members[0].bytes, c.result == MemberResult::kTaken ? "wanted" : "");
  }
}

// Each member not taken says why, as the log gives it.
TEST(AceReaderTest, WhyAMemberIsNotTakenIsTold) {
  AceMember encrypted{"FILE_ID.DIZ", "x"};
  encrypted.encrypted = true;
  AceMember split{"FILE_ID.DIZ", "x"};
  split.split = true;
  AceMember badCrc{"FILE_ID.DIZ", "x"};
  badCrc.badCrc = true;
  AceMember unknownMethod{"FILE_ID.DIZ", "x", false, false, false, 5, "x"};
  struct Case {
    const char* name;
    std::vector<AceMember> members;
    MemberResult result;
  };
  const Case cases[] = {
      {"encrypted", {encrypted}, MemberResult::kEncrypted},
      {"going on into the next part", {split}, MemberResult::kSplitPart},
      {"its CRC fails", {badCrc}, MemberResult::kDamaged},
      {"a method not read", {unknownMethod}, MemberResult::kUnknownMethod},
      {"a folder alone", {{"FILE_ID.DIZ", "", true}}, MemberResult::kFolder},
      {"two", {{"FILE_ID.DIZ", "a"}, {"FILE_ID.DIZ", "b"}}, MemberResult::kTwice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RootMember> members;
    ASSERT_TRUE(ReadAceRootMembers(LayOutAce(c.members), {"FILE_ID.DIZ"}, kReadLimits, members));
    EXPECT_EQ(ResultOf(members[0]), c.result);
    EXPECT_TRUE(members[0].bytes.empty());
  }
}

// What a listing keeps grows with its entries: an archive of more than the limits allow is not
// read, whatever it holds, and every name says why; one of as many is read. An archive that does
// not read says nothing of a name.
TEST(AceReaderTest, ArchivesOfMoreEntriesThanListedAreNotRead) {
  const std::string archive =
      LayOutAce({{"A.TXT", "a"}, {"SUB", "", true}, {"FILE_ID.DIZ", "A game\r\n"}});
  std::string spoilt = archive;
  spoilt[spoilt.find("FILE_ID.DIZ")] ^= 1;  // in the third header: its CRC fails
  struct Case {
    const std::string* archive;
    size_t most;
    bool read;
    MemberResult result;
  };
  const Case cases[] = {
      {&archive, 2, false, MemberResult::kListingTooLong},
      {&archive, 3, true, MemberResult::kTaken},
      // A header that does not read makes no archive of it, however many come before.
      {&spoilt, 2, false, MemberResult::kNotFound},
      {&spoilt, 3, false, MemberResult::kNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.most) + (c.archive == &spoilt ? " spoilt" : ""));
    ReadLimits limits = kReadLimits;
    limits.listedEntries = c.most;
    std::vector<RootMember> members;
    EXPECT_EQ(ReadAceRootMembers(*c.archive, {"FILE_ID.DIZ", "DESC.SDI"}, limits, members), c.read);
    EXPECT_EQ(ResultOf(members[0]), c.result);
    EXPECT_EQ(ResultOf(members[1]),
              c.read ? MemberResult::kNotFound : c.result);  // none under that name
  }
}

// In a solid archive a member copies from the members before it, so it is read only after
// them; the same streams in an archive that is not solid lack that history.
TEST(AceReaderTest, SolidMembersCopyFromTheOnesBefore) {
  // The description repeats bytes of the first member that do not repeat in themselves.
  const std::string first = AceText(40000, 4) + Noise(2000, 5);
  const std::string diz = first.substr(40500, 1000) + "\r\n";
  std::vector<AceMember> members = {
      {"GAME.DOC", first, false, false, false, 1, PackAceLz77(first)},
      {"FILE_ID.DIZ", diz, false, false, false, 1, PackAceLz77(diz, 32767, first)}};
  for (bool solid : {true, false}) {
    SCOPED_TRACE(solid ? "solid" : "not solid");
    std::vector<RootMember> read;
    ASSERT_TRUE(ReadAceRootMembers(LayOutAce(members, solid), {"FILE_ID.DIZ"}, kReadLimits, read));
    EXPECT_EQ(read[0].fits, solid);
    EXPECT_EQ(read[0].bytes, solid ? diz : "");
  }
}

// A stream the fuzz target of the blocks found, which once reached the sound decoder with a mode
// switch that a delta block held back (its size in its first three bytes): it ends as damaged.
TEST(AceReaderTest, FuzzFoundStreamsEndDamaged) {
  const unsigned char found[] = {
      0xd0, 0x07, 0x00, 0xfd, 0x96, 0x84, 0x8d, 0x50, 0xf4, 0xc1, 0xdd, 0xea, 0xd0, 0x01, 0xea,
      0xe7, 0xef, 0x47, 0x39, 0xea, 0x50, 0x07, 0x50, 0xb4, 0x06, 0x75, 0x1a, 0x40, 0xeb, 0x75,
      0x07, 0x72, 0x50, 0x47, 0x39, 0x29, 0xbc, 0x8e, 0xba, 0xa0, 0x3b, 0x00, 0xd4, 0xc9, 0xd0,
      0x64, 0xd0, 0xc8, 0xa0, 0x69, 0xa0, 0x99, 0x06, 0x19, 0x1a, 0x34, 0x4d, 0xa6, 0x01, 0x40,
      0x93, 0x01, 0x00, 0x06, 0x32, 0xe0, 0xf9, 0xde, 0x7a, 0x34, 0x4d, 0x92, 0xae, 0xdd, 0xf0,
      0x05, 0xb8, 0x0b, 0x00, 0x68, 0x97, 0x84, 0x87, 0x7b, 0x00, 0xa0, 0x16, 0x01, 0x00, 0x7c,
      0xef, 0xb0, 0x00, 0x80, 0xef, 0xd6, 0x5a, 0x80, 0x2b, 0x26, 0xdd, 0xea, 0xd0, 0x01, 0xea,
      0xe7, 0xef, 0x47, 0x34, 0xd0, 0x07, 0x00, 0xfd, 0x96, 0x84, 0x00, 0x00, 0x00, 0xdd, 0x59,
      0xac, 0xad, 0x00, 0x00, 0x00, 0xc9, 0xd0, 0x64, 0xd0, 0xc8, 0xa0};
  std::string_view input(reinterpret_cast<const char*>(found), sizeof found);
  uint64_t size = found[0] | found[1] << 8 | found[2] << 16;
  std::string out;
  EXPECT_NE(AceStream().Next(input.substr(3), AceMethod::kBlocks, size, &out), Decoded::kWhole);
  EXPECT_TRUE(out.empty());
}

// Real packed streams with a byte changed: the decoder stops within the member's size, and what
// it calls whole with the right CRC is the member.
TEST(AceReaderTest, DamagedStreamsNeverGiveOtherBytes) {
  const std::vector<std::string> names = {"sc_Ace.method1.ace", "sc_Ace.method2.ace"};
  if (std::string missing = MissingCorpusArchives(names); !missing.empty()) GTEST_SKIP() << missing;
  std::mt19937 random(7);
  for (const std::string& name : names) {
    std::string archive = ReadBytes(CorpusArchive(name));
    std::vector<AceEntry> entries;
    bool solid = false, tooMany = false;
    ASSERT_TRUE(ListAceEntries(archive, entries, solid, tooMany));
    for (const AceEntry& entry : entries) {
      if (entry.folder) continue;
      std::string original;
      ASSERT_EQ(AceStream().Next(entry.packed, entry.method, entry.originalSize, &original),
                Decoded::kWhole);
      for (int trial = 0; trial < 60; ++trial) {
        std::string spoiled(entry.packed);
        size_t at = random() % spoiled.size();
        spoiled[at] = static_cast<char>(spoiled[at] ^ (1 + random() % 255));
        std::string out;
        Decoded decoded = AceStream().Next(spoiled, entry.method, entry.originalSize, &out);
        EXPECT_LE(out.size(), entry.originalSize);
        if (decoded == Decoded::kWhole && ~Crc32(out) == entry.crc) {
          EXPECT_TRUE(out == original) << name << " " << entry.path << " at " << at;
        }
      }
    }
  }
}

}  // namespace
}  // namespace descpull::testing
