// Our ARC and PAK reader against the real tools: archives made by arc with each method it writes,
// real archives of public test suites (tests/data/arc/SOURCES.tsv), and ARC 4's methods packed
// here, decode to the bytes and times that nomarch extracts (unar where nomarch lacks a method or
// ARC 6's folders); damaged and encrypted members never give bytes.
#include "archive/arc_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/command/archive_extraction.h"
#include "support/archives.h"
#include "support/program_runs.h"
#include "support/saved_process_state.h"

namespace descpull::testing {
namespace {
namespace fs = std::filesystem;

fs::path DataFolder() { return fs::path(DESCPULL_SOURCE_DIR) / "tests" / "data" / "arc"; }

std::vector<ArcEntry> Entries(std::string_view archive) {
  std::vector<ArcEntry> entries;
  EXPECT_TRUE(ForEachArcEntry(archive, [&](const ArcEntry& entry) {
    entries.push_back(entry);
    return true;
  }));
  return entries;
}

// Every member at the root, by name: its bytes, and its time.
struct Extraction {
  std::map<std::string, std::string> bytes;
  std::map<std::string, time_t> times;
};

// What a tool extracts into an empty folder, the files at its root only.
Extraction ExtractedBy(const std::vector<std::string>& command, const fs::path& archive,
                       const fs::path& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::vector<std::string> argv = command;
  argv.push_back(fs::absolute(archive).string());
  RunProgram(argv, folder);
  Extraction extraction;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::string name = entry.path().filename().string();
    extraction.bytes[name] = ReadBytes(entry.path());
    struct stat info;
    if (stat(entry.path().c_str(), &info) == 0) extraction.times[name] = info.st_mtime;
  }
  return extraction;
}

const std::vector<std::string> kNomarch = {"nomarch", "-U"};
const std::vector<std::string> kUnar = {"unar", "-q", "-f", "-D", "-o", "."};

Extraction DecodedInProcess(const std::string& archive) {
  Extraction extraction;
  for (const ArcEntry& entry : Entries(archive)) {
    RootMember member;
    UnpackArcEntry(entry, kLargestMember, member);
    if (!member.fits) continue;
    std::string name(entry.name);
    extraction.bytes[name] = member.bytes;
    if (member.modified) extraction.times[name] = member.modified->tv_sec;
  }
  return extraction;
}

// Contents that make arc choose each of its methods, from deterministic pseudo-random numbers.
std::string Text(size_t size) {
  static const char* const kWords[] = {"the ",     "game ",      "of ",    "DOS ",
                                       "uploads ", "ARC ",       "level ", "1987 ",
                                       "\r\n",     "shareware ", "\x90 ",  "registered "};
  std::mt19937 random(1);
  std::string text;
  while (text.size() < size) text += kWords[random() % std::size(kWords)];
  text.resize(size);
  return text;
}

std::string Noise(size_t size) {
  std::mt19937 random(3);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Few distinct bytes without repeats: Huffman codes beat LZW on so short a file.
std::string Skewed(size_t size) {
  std::mt19937 random(4);
  const std::string alphabet = "aaaaaaaaaabbbbbcccdde\x90";
  std::string bytes;
  while (bytes.size() < size) bytes += alphabet[random() % alphabet.size()];
  return bytes;
}

// Runs of 0x90 and other bytes, so that the run step meets its marker in every position.
std::string Runs(size_t size) {
  std::mt19937 random(5);
  const std::string bytes = "\x90\x41\x42";
  std::string runs;
  while (runs.size() < size) runs.append(1 + random() % 300, bytes[random() % bytes.size()]);
  runs.resize(size);
  return runs;
}

void MakeArc(const fs::path& archive, const std::string& command,
             const std::vector<ArchiveMember>& members) {
  fs::path staging = archive.parent_path() / "staging";
  fs::remove_all(staging);
  fs::create_directories(staging);
  std::vector<std::string> argv = {"arc", command, fs::absolute(archive).string()};
  for (const ArchiveMember& member : members) {
    WriteBytes(staging / member.name, member.bytes);
    argv.push_back(member.name);
  }
  if (RunProgram(argv, staging).exitStatus != 0) throw std::runtime_error("arc failed");
}

// ARC 4's packers, which no maker in Debian has: the run step, and LZW of 12-bit codes in the
// table slots that ARC's hashes choose. The tools' unpackers judge what they make.
std::string PackRuns(const std::string& bytes) {
  constexpr char kMarker = '\x90';
  std::string out;
  for (size_t i = 0; i < bytes.size();) {
    size_t run = 1;
    while (i + run < bytes.size() && bytes[i + run] == bytes[i] && run < 255) ++run;
    if (bytes[i] == kMarker) {
      out += std::string("\x90\x00", 2);
      i += 1;
    } else if (run >= 3) {
      out += std::string{bytes[i], kMarker, static_cast<char>(run)};
      i += run;
    } else {
      out += bytes[i];
      i += 1;
    }
  }
  return out;
}

std::string PackHashedLzw(const std::string& bytes, bool fastHash) {
  struct Slot {
    bool used = false;
    uint16_t collision = 0;
  };
  std::vector<Slot> slots(4096);
  std::map<std::pair<uint32_t, uint8_t>, uint32_t> table;
  uint32_t free = 4096;
  auto add = [&](uint32_t prefix, uint8_t byte) {
    if (free == 0) return;
    --free;
    uint32_t sum = (prefix + byte) & 0xffff;
    uint64_t key = sum | 0x0800;
    uint32_t at = fastHash ? sum * 15073 & 0xfff : static_cast<uint32_t>(key * key >> 6) & 0xfff;
    if (slots[at].used) {
      while (slots[at].collision != 0) at = slots[at].collision;
      uint32_t next = (at + 101) & 0xfff;
      while (slots[next].used) next = (next + 1) & 0xfff;
      slots[at].collision = static_cast<uint16_t>(next);
      at = next;
    }
    slots[at].used = true;
    table[{prefix, byte}] = at;
  };
  for (uint32_t byte = 0; byte < 256; ++byte) add(0xffff, static_cast<uint8_t>(byte));
  std::vector<uint32_t> codes;
  if (!bytes.empty()) {
    uint32_t string = table[{0xffff, static_cast<uint8_t>(bytes[0])}];
    for (size_t i = 1; i < bytes.size(); ++i) {
      uint8_t c = static_cast<uint8_t>(bytes[i]);
      auto found = table.find({string, c});
      if (found != table.end()) {
        string = found->second;
        continue;
      }
      codes.push_back(string);
      add(string, c);
      string = table[{0xffff, c}];
    }
    codes.push_back(string);
  }
  std::string out;
  for (size_t i = 0; i < codes.size(); i += 2) {
    uint32_t second = i + 1 < codes.size() ? codes[i + 1] : 0;
    out.push_back(static_cast<char>(codes[i] >> 4));
    out.push_back(static_cast<char>((codes[i] & 0xf) << 4 | second >> 8));
    if (i + 1 < codes.size()) out.push_back(static_cast<char>(second & 0xff));
  }
  return out;
}

// PAK's crushing, which Debian has no maker of either: the unpacker's model of strings (their
// use, the least used one replaced once the table is full, the code widths and the literal bit
// chosen by the recent share of strings) run on the packing side, with the longest string of
// the table taken each time. unar judges what it makes.
class CrushModel {
 public:
  CrushModel() {
    for (int byte = 0; byte < 256; ++byte) {
      parent_[byte] = -1;
      byte_[byte] = static_cast<uint8_t>(byte);
    }
  }

  bool literalBit() const { return literalBit_; }
  int width() const { return width_; }

  // The code of the string `code` + `byte`, or -1.
  int Child(int code, uint8_t byte) const {
    auto found = children_.find({code, byte});
    return found == children_.end() ? -1 : found->second;
  }

  // Whether, once the table is full, the string to be replaced on reading `symbol` is one that
  // `symbol` continues: the unpacker would then put out the changed string.
  bool ReplacesOwnString(int symbol) const {
    if (strings_ < 8192 || previous_ < 0) return false;
    std::vector<bool> chain(8192);
    for (int at = symbol; at >= 0; at = parent_[at]) chain[at] = true;
    int least = 0, leastUse = 1 << 30, at = searchedTo_;
    int use = 0;
    do {
      if (++at == 8192) at = 257;
      use = chain[at] ? 4 : usage_[at];
      if (use < leastUse) {
        least = at;
        leastUse = use;
      }
    } while (use - 1 != 0 && at != searchedTo_);
    return chain[least];
  }

  std::string String(int code) const {
    std::string string;
    for (int at = code; at >= 0; at = parent_[at]) string.insert(string.begin(), byte_[at]);
    return string;
  }

  // What the unpacker does on reading `symbol`, in its order.
  void Step(int symbol) {
    for (int at = symbol; at >= 0; at = parent_[at]) usage_[at] = 4;
    if (recent_[window_]) --recentStrings_;
    recent_[window_] = symbol >= 256;
    if (recent_[window_]) ++recentStrings_;
    window_ = (window_ + 1) % 500;
    if ((recentStrings_ < 375) != literalBit_) {
      literalBit_ = !literalBit_;
      nextWiderAt_ = WiderAt();
    }
    if (previous_ >= 0) {
      int slot = strings_ < 8192 ? strings_++ : LeastUsed();
      Set(slot, previous_, static_cast<uint8_t>(String(symbol)[0]));
      usage_[slot] = 2;
    }
    previous_ = symbol;
    if (strings_ - 257 >= nextWiderAt_) {
      ++width_;
      nextWiderAt_ = WiderAt();
    }
  }

 private:
  int WiderAt() const { return (1 << width_) - (literalBit_ ? 0 : 256); }

  int LeastUsed() {
    int least = 0, leastUse = 1 << 30, at = searchedTo_;
    do {
      if (++at == 8192) at = 257;
      if (usage_[at] < leastUse) {
        least = at;
        leastUse = usage_[at];
      }
    } while (--usage_[at] != 0 && at != searchedTo_);
    searchedTo_ = at;
    return least;
  }

  // The parent is set first and the byte found after, as the unpacker does it.
  void Set(int slot, int parent, uint8_t byte) {
    if (slot < strings_ - 1 || strings_ == 8192) {
      auto old = children_.find({parent_[slot], byte_[slot]});
      if (old != children_.end() && old->second == slot) children_.erase(old);
    }
    parent_[slot] = parent;
    byte_[slot] = byte;
    children_[{parent, byte}] = slot;
  }

  std::vector<int> parent_ = std::vector<int>(8192, -1);
  std::vector<uint8_t> byte_ = std::vector<uint8_t>(8192);
  std::vector<int> usage_ = std::vector<int>(8192);
  std::map<std::pair<int, uint8_t>, int> children_;
  std::vector<bool> recent_ = std::vector<bool>(500);
  int recentStrings_ = 0, window_ = 0, strings_ = 257, previous_ = -1, width_ = 1, nextWiderAt_ = 2,
      searchedTo_ = 257;
  bool literalBit_ = true;
};

std::string PackCrushed(const std::string& bytes) {
  std::string out;
  uint32_t buffer = 0;
  int held = 0;
  auto put = [&](uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
      buffer |= (value >> i & 1) << held;
      if (++held == 8) {
        out.push_back(static_cast<char>(buffer));
        buffer = 0;
        held = 0;
      }
    }
  };
  auto putSymbol = [&](const CrushModel& model, int symbol) {
    if (model.literalBit()) {
      put(symbol >= 256, 1);
      put(symbol >= 256 ? symbol - 256 : symbol, symbol >= 256 ? model.width() : 8);
    } else {
      if (symbol >= 1 << model.width()) throw std::logic_error("a code too wide to send");
      put(symbol < 256 ? symbol ^ 0xff : symbol, model.width());
    }
  };
  CrushModel model;
  for (size_t at = 0; at < bytes.size();) {
    int code = static_cast<uint8_t>(bytes[at]);
    size_t length = 1;
    for (int child; at + length < bytes.size() &&
                    (child = model.Child(code, static_cast<uint8_t>(bytes[at + length]))) >= 0;
         ++length)
      code = child;
    if (code >= 256 && model.ReplacesOwnString(code)) {
      code = static_cast<uint8_t>(bytes[at]);
      length = 1;
    }
    putSymbol(model, code);
    model.Step(code);
    if (model.String(code) != bytes.substr(at, length)) throw std::logic_error("model astray");
    at += length;
  }
  putSymbol(model, 256);
  if (held > 0) out.push_back(static_cast<char>(buffer));
  return out;
}

// PAK's distilled packing, which Debian has no maker of: a balanced tree over the literals, the
// end and the lengths 3 to 59, sent first, then greedy matches within the 8 KiB window. unar
// judges what it makes.
std::string PackDistilled(const std::string& bytes) {
  constexpr uint32_t kSymbols = 256 + 1 + 57;
  constexpr uint32_t kNodes = 2 * (kSymbols - 1);
  constexpr int kWidth = 10;  // enough for kNodes + kSymbols
  static const int kDistanceLengths[64] = {3, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6,
                                           6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7,
                                           7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
                                           8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
  static const int kDistanceCodes[64] = {
      0x00, 0x02, 0x04, 0x0c, 0x01, 0x06, 0x0a, 0x0e, 0x11, 0x16, 0x1a, 0x1e, 0x05,
      0x09, 0x0d, 0x15, 0x19, 0x1d, 0x25, 0x29, 0x2d, 0x35, 0x39, 0x3d, 0x03, 0x07,
      0x0b, 0x13, 0x17, 0x1b, 0x23, 0x27, 0x2b, 0x33, 0x37, 0x3b, 0x43, 0x47, 0x4b,
      0x53, 0x57, 0x5b, 0x63, 0x67, 0x6b, 0x73, 0x77, 0x7b, 0x0f, 0x1f, 0x2f, 0x3f,
      0x4f, 0x5f, 0x6f, 0x7f, 0x8f, 0x9f, 0xaf, 0xbf, 0xcf, 0xdf, 0xef, 0xff};
  std::vector<uint32_t> children;
  std::deque<uint32_t> queue;
  for (uint32_t symbol = 0; symbol < kSymbols; ++symbol) queue.push_back(kNodes + symbol);
  while (queue.size() > 1) {
    uint32_t index = static_cast<uint32_t>(children.size());
    children.push_back(queue.front());
    queue.pop_front();
    children.push_back(queue.front());
    queue.pop_front();
    queue.push_back(index);
  }
  std::vector<std::string> codes(kSymbols);  // '0' and '1' in the order sent
  std::vector<std::pair<uint32_t, std::string>> walk = {{kNodes - 2, ""}};
  while (!walk.empty()) {
    auto [node, path] = walk.back();
    walk.pop_back();
    if (node >= kNodes) {
      codes[node - kNodes] = path;
      continue;
    }
    walk.push_back({children[node], path + "0"});
    walk.push_back({children[node + 1], path + "1"});
  }
  std::string out = {static_cast<char>(kNodes & 0xff), static_cast<char>(kNodes >> 8),
                     static_cast<char>(kWidth)};
  uint32_t buffer = 0;
  int held = 0;
  auto put = [&](uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
      buffer |= (value >> i & 1) << held;
      if (++held == 8) {
        out.push_back(static_cast<char>(buffer));
        buffer = 0;
        held = 0;
      }
    }
  };
  auto putSymbol = [&](uint32_t symbol) {
    for (char bit : codes[symbol]) put(bit == '1', 1);
  };
  for (uint32_t child : children) put(child, kWidth);
  std::map<std::string, std::vector<size_t>> seen;  // positions of each three bytes
  for (size_t at = 0; at < bytes.size();) {
    size_t bestLength = 0, bestDistance = 0;
    if (at + 3 <= bytes.size()) {
      std::vector<size_t>& earlier = seen[bytes.substr(at, 3)];
      for (size_t k = earlier.size(); k-- > 0 && earlier.size() - k <= 16;) {
        size_t from = earlier[k];
        if (at - from > 8192) break;
        size_t length = 0;
        while (length < 59 && at + length < bytes.size() &&
               bytes[from + length] == bytes[at + length])
          ++length;
        if (length > bestLength) {
          bestLength = length;
          bestDistance = at - from;
        }
      }
    }
    if (bestLength < 3) {
      putSymbol(static_cast<uint8_t>(bytes[at]));
      bestLength = 1;
    } else {
      putSymbol(257 + static_cast<uint32_t>(bestLength) - 3);
      int extra = 0;
      while (extra < 7 && at >= (size_t{0x40} << extra) - 0x3c) ++extra;
      size_t high = (bestDistance - 1) >> extra;
      put(kDistanceCodes[high], kDistanceLengths[high]);
      put(static_cast<uint32_t>((bestDistance - 1) & ((1u << extra) - 1)), extra);
    }
    for (size_t i = 0; i < bestLength; ++i, ++at)
      if (at + 3 <= bytes.size()) seen[bytes.substr(at, 3)].push_back(at);
  }
  putSymbol(256);
  if (held > 0) out.push_back(static_cast<char>(buffer));
  return out;
}

// An archive of one member laid out as ARC lays it out, dated 1987-06-05 14:30:00.
std::string LayOutArc(const std::string& name, uint8_t method, const std::string& original,
                      const std::string& packed) {
  auto le = [](uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
    return out;
  };
  std::string nameField = name;
  nameField.resize(13, '\0');
  constexpr uint32_t kDate = (1987 - 1980) << 9 | 6 << 5 | 5, kTime = 14 << 11 | 30 << 5;
  std::string crcOf = original;
  uint16_t crc = 0;
  for (char c : crcOf) {
    crc ^= static_cast<uint8_t>(c);
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xa001 : crc >> 1;
  }
  return std::string{'\x1a', static_cast<char>(method)} + nameField + le(packed.size(), 4) +
         le(kDate, 2) + le(kTime, 2) + le(crc, 2) + le(original.size(), 4) + packed +
         std::string("\x1a\x00", 2);
}

class ArcReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "descpull-arc-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    // A zone with summer time, for us and the tools: DOS times are local times.
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    tzset();
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  SavedProcessState saved_{{"TZ"}};
  fs::path root_;
};

TEST_F(ArcReaderTest, ArchivesOfEveryMethodArcWritesDecodeAsNomarchExtractsThem) {
  struct Case {
    const char* command;
    ArchiveMember member;
    uint8_t method;
  };
  const Case cases[] = {
      {"a", {"NOISE.BIN", Noise(3000)}, 2},
      {"a", {"EMPTY.TXT", ""}, 2},
      {"a", {"PACKED.BIN", "AB" + std::string(200, 'C')}, 3},
      {"a", {"SKEWED.TXT", Skewed(400)}, 4},
      {"a", {"TEXT.TXT", Text(200000)}, 8},
      {"a", {"RUNS.BIN", Runs(60000)}, 8},
      {"a", {"LARGEST.TXT", Text(kLargestMember)}, 8},
      {"aq", {"SQUASHED.TXT", Text(300000)}, 9},
      {"aq", {"NINETY.BIN", Runs(30000)}, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member.name);
    fs::path archive = root_ / "made.arc";
    fs::remove(archive);
    MakeArc(archive, c.command, {c.member});
    std::string bytes = ReadBytes(archive);
    std::vector<ArcEntry> entries = Entries(bytes);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].method, c.method);  // the case shows the method it is meant to
    Extraction byNomarch = ExtractedBy(kNomarch, archive, root_ / "nomarch");
    Extraction ours = DecodedInProcess(bytes);
    ASSERT_EQ(ours.bytes.size(), 1u);
    EXPECT_TRUE(ours.bytes == byNomarch.bytes);  // not printed: up to a megabyte
    EXPECT_EQ(ours.bytes.begin()->second, c.member.bytes);
    EXPECT_EQ(ours.times, byNomarch.times);
  }
}

TEST_F(ArcReaderTest, RealArchivesDecodeAsTheToolsExtractThem) {
  struct Case {
    const char* file;
    const std::vector<std::string>& tool;
    size_t rootMembers;
  };
  const Case cases[] = {
      {"ARC.METHOD3.ARC", kNomarch, 1}, {"ARC.METHOD4.ARC", kNomarch, 1},
      {"ARC.METHOD9.ARC", kNomarch, 1}, {"PATOOL.STORED.ARC", kNomarch, 2},
      {"ARC6.FOLDER.ARC", kUnar, 0},  // its one member is in a folder
      {"PAK.CRUSHED.PAK", kUnar, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    fs::path archive = DataFolder() / c.file;
    Extraction byTool = ExtractedBy(c.tool, archive, root_ / "tool");
    Extraction ours = DecodedInProcess(ReadBytes(archive));
    EXPECT_EQ(ours.bytes.size(), c.rootMembers);
    EXPECT_TRUE(ours.bytes == byTool.bytes);
    // unar sets DOS times as if they were UTC; nomarch as DOS kept them.
    if (&c.tool == &kNomarch) {
      EXPECT_EQ(ours.times, byTool.times);
    }
  }
}

// nomarch lacks method 7, and unar takes a file for an ARC archive only where its first member
// shrank: each method is judged by the tool that reads it, on what that tool takes.
// The first ARC's stored members: a header four bytes shorter, without the original size.
TEST_F(ArcReaderTest, OldStoredMembersDecodeAsNomarchExtractsThem) {
  constexpr uint8_t kOldStored = 1;
  std::string text = Text(3000);
  std::string archive = LayOutArc("FILE_ID.DIZ", kOldStored, text, text);
  archive.erase(25, 4);               // the original size
  archive.erase(archive.size() - 2);  // the end marker: a second member follows
  fs::path file = root_ / "old.arc";
  WriteBytes(file, archive + LayOutArc("DESC.SDI", 2, "x", "x"));
  Extraction ours = DecodedInProcess(ReadBytes(file));
  EXPECT_EQ(ours.bytes.size(), 2u);
  EXPECT_EQ(ours.bytes["FILE_ID.DIZ"], text);
  Extraction byNomarch = ExtractedBy(kNomarch, file, root_ / "nomarch");
  EXPECT_EQ(ours.bytes, byNomarch.bytes);
  EXPECT_EQ(ours.times, byNomarch.times);
}

TEST_F(ArcReaderTest, ArcFourMethodsDecodeAsTheToolsExtractThem) {
  const std::vector<ArchiveMember> all = {
      {"EMPTY.TXT", ""},          {"ONE.TXT", "x"},
      {"TEXT.TXT", Text(200000)},  // fills the table
      {"RUNS.BIN", Runs(30000)},  {"NOISE.BIN", Noise(10000)},
  };
  const std::vector<ArchiveMember> shrinking(all.begin() + 2, all.begin() + 4);
  struct Case {
    uint8_t method;
    bool runs;
    bool fastHash;
    const std::vector<std::string>& tool;
    const std::vector<ArchiveMember>& contents;
  };
  const Case cases[] = {
      {5, false, false, kNomarch, all},
      {6, true, false, kNomarch, all},
      {7, true, true, kUnar, shrinking},
  };
  for (const Case& c : cases) {
    for (const ArchiveMember& member : c.contents) {
      SCOPED_TRACE(std::to_string(c.method) + " " + member.name);
      std::string before = c.runs ? PackRuns(member.bytes) : member.bytes;
      fs::path archive = root_ / "made.arc";
      WriteBytes(archive,
                 LayOutArc(member.name, c.method, member.bytes, PackHashedLzw(before, c.fastHash)));
      Extraction ours = DecodedInProcess(ReadBytes(archive));
      ASSERT_EQ(ours.bytes.size(), 1u);
      EXPECT_EQ(ours.bytes.begin()->second, member.bytes);
      Extraction byTool = ExtractedBy(c.tool, archive, root_ / "tool");
      EXPECT_TRUE(ours.bytes == byTool.bytes);
      if (&c.tool == &kNomarch) {
        EXPECT_EQ(ours.times, byTool.times);
      }
    }
  }
}

// unar takes a file for an ARC archive only where its first member shrank: no noise here.
TEST_F(ArcReaderTest, PakMethodsDecodeAsUnarExtractsThem) {
  constexpr uint8_t kCrushed = 10, kDistilled = 11;
  for (const ArchiveMember& member : std::vector<ArchiveMember>{
           {"TEXT.TXT", Text(300000)},  // fills the crushing table; distances of every width
           {"RUNS.BIN", Runs(20000)},
           {"SHORT.TXT", Text(5000)},
       }) {
    for (uint8_t method : {kCrushed, kDistilled}) {
      SCOPED_TRACE(member.name + " " + std::to_string(method));
      std::string packed =
          method == kCrushed ? PackCrushed(PackRuns(member.bytes)) : PackDistilled(member.bytes);
      fs::path archive = root_ / "made.pak";
      WriteBytes(archive, LayOutArc(member.name, method, member.bytes, packed));
      Extraction ours = DecodedInProcess(ReadBytes(archive));
      ASSERT_EQ(ours.bytes.size(), 1u);
      EXPECT_EQ(ours.bytes.begin()->second, member.bytes);
      EXPECT_TRUE(ours.bytes == ExtractedBy(kUnar, archive, root_ / "unar").bytes);
    }
  }
}

// A method not read here: such a member is found but never fits.
TEST_F(ArcReaderTest, MembersOfMethodsNotReadNeverFit) {
  constexpr char kUnknown = 12;
  std::string archive = LayOutArc("FILE_ID.DIZ", 2, "text", "text");
  archive[1] = kUnknown;
  std::vector<RootMember> members;
  ASSERT_TRUE(ReadArcRootMembers(archive, {"FILE_ID.DIZ"}, kLargestMember, members));
  EXPECT_EQ(members[0].matches, 1);
  EXPECT_FALSE(members[0].fits);
}

TEST_F(ArcReaderTest, RootMembersForWantedNames) {
  fs::path archive = root_ / "made.arc";
  MakeArc(archive, "a",
          {{"FILE_ID.DIZ", Text(700)}, {"FILE_ID.DIX", Text(300)}, {"DESC.SDI", Text(40)}});
  fs::path twice = root_ / "twice.arc";
  fs::copy_file(archive, twice);
  ReplaceInFile(twice, "FILE_ID.DIX", "FILE_ID.DIZ");
  fs::path encrypted = root_ / "secret.arc";  // arc keeps to 8.3 names
  MakeArc(encrypted, "agSECRET", {{"FILE_ID.DIZ", Text(700)}});
  struct Case {
    const char* name;
    fs::path archive;
    std::vector<std::string> names;
    uint64_t largestMember;
    std::vector<int> matches;
    std::vector<bool> fits;
  };
  const Case cases[] = {
      {"any case", archive, {"file_id.diz", "Desc.Sdi"}, kLargestMember, {1, 1}, {true, true}},
      {"none of the name", archive, {"README.TXT"}, kLargestMember, {0}, {false}},
      {"at the bound", archive, {"FILE_ID.DIZ"}, 700, {1}, {true}},
      {"one past the bound", archive, {"FILE_ID.DIZ"}, 699, {1}, {false}},
      {"two of one name", twice, {"FILE_ID.DIZ", "DESC.SDI"}, kLargestMember, {2, 1}, {true, true}},
      {"encrypted", encrypted, {"FILE_ID.DIZ"}, kLargestMember, {1}, {false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RootMember> members;
    ASSERT_TRUE(ReadArcRootMembers(ReadBytes(c.archive), c.names, c.largestMember, members));
    ASSERT_EQ(members.size(), c.names.size());
    for (size_t i = 0; i < members.size(); ++i) {
      EXPECT_EQ(members[i].matches, c.matches[i]);
      EXPECT_EQ(members[i].fits, c.fits[i]);
      if (!members[i].fits) {
        EXPECT_TRUE(members[i].bytes.empty());
      }
    }
  }
}

TEST_F(ArcReaderTest, ArchivesCutShortOrWithoutMarkersAreNotTaken) {
  fs::path archive = root_ / "made.arc";
  MakeArc(archive, "a", {{"FILE_ID.DIZ", Text(5000)}});
  std::string bytes = ReadBytes(archive);
  std::vector<RootMember> members;
  for (size_t cut : {size_t{0}, size_t{1}, size_t{20}, bytes.size() / 2, bytes.size() - 2}) {
    SCOPED_TRACE(cut);
    EXPECT_FALSE(
        ReadArcRootMembers(bytes.substr(0, cut), {"FILE_ID.DIZ"}, kLargestMember, members));
  }
  EXPECT_FALSE(ReadArcRootMembers("PK\3\4" + bytes, {"FILE_ID.DIZ"}, kLargestMember, members));
}

// Spoiled bytes in the packed data of each method: the member either fails its checks or comes
// out exactly as it went in.
TEST_F(ArcReaderTest, DamagedMembersNeverGiveOtherBytes) {
  const std::string text = Text(20000);
  std::vector<std::pair<std::string, std::string>> archives;  // a name, an archive of it
  for (const auto& [command, member] : std::vector<std::pair<std::string, ArchiveMember>>{
           {"a", {"PACKED.BIN", "AB" + std::string(200, 'C')}},
           {"a", {"SKEWED.TXT", Skewed(400)}},
           {"a", {"TEXT.TXT", text}},
           {"aq", {"TEXT.TXT", text}},
       }) {
    fs::path archive = root_ / "made.arc";
    fs::remove(archive);
    MakeArc(archive, command, {member});
    archives.push_back({member.bytes, ReadBytes(archive)});
  }
  archives.push_back({text, LayOutArc("TEXT.TXT", 5, text, PackHashedLzw(text, false))});
  archives.push_back({text, LayOutArc("TEXT.TXT", 7, text, PackHashedLzw(PackRuns(text), true))});
  archives.push_back({text, LayOutArc("TEXT.TXT", 10, text, PackCrushed(PackRuns(text)))});
  archives.push_back({text, LayOutArc("TEXT.TXT", 11, text, PackDistilled(text))});
  std::mt19937 random(6);
  for (const auto& [original, bytes] : archives) {
    SCOPED_TRACE(static_cast<int>(bytes[1]));
    constexpr size_t kHeader = 29;
    size_t packedEnd = bytes.size() - 2;  // before the end marker
    std::vector<RootMember> members;
    ASSERT_TRUE(
        ReadArcRootMembers(bytes, {std::string(bytes.data() + 2)}, kLargestMember, members));
    ASSERT_TRUE(members[0].fits);
    for (int trial = 0; trial < 300; ++trial) {
      std::string spoiled = bytes;
      size_t at = kHeader + random() % (packedEnd - kHeader);
      spoiled[at] = static_cast<char>(spoiled[at] ^ (1 + random() % 255));
      ASSERT_TRUE(
          ReadArcRootMembers(spoiled, {std::string(bytes.data() + 2)}, kLargestMember, members));
      if (members[0].fits) {
        EXPECT_EQ(members[0].bytes, original);
      }
    }
  }
}

}  // namespace
}  // namespace descpull::testing
