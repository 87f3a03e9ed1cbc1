// What one archive costs the in-process extraction, per packing method, and what crafted streams
// cost the decoders:
//
//   method_cost wrap OUT.zip SOURCE.zip MEMBER [OTHER]
//       writes a ZIP whose FILE_ID.DIZ is SOURCE's MEMBER as it is packed there (so a member of
//       a method no tool of today writes keeps its method), beside SOURCE's OTHER member, also
//       as packed, to give the archive a real size
//   method_cost cost COPIES LABEL=ARCHIVE...
//       extracts the description files of each archive COPIES times in a scratch folder, as a
//       run does (open, read, decode, check, write the member), and prints the CPU time per
//       archive (user and system, the median of five rounds) and its ratio to the first one
//   method_cost crafted
//       the worst crafted stream found for each decoder, each as large as an upload may be (the
//       64 MiB archive bound), and the CPU time its decoder takes to end it
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "archive/arj_decode.h"
#include "archive/crc32.h"
#include "archive/explode.h"
#include "archive/inflate.h"
#include "archive/stored_fields.h"
#include "archive/unreduce.h"
#include "archive/unshrink.h"
#include "archive/zip_reader.h"
#include "platform/command/archive_extraction.h"
#include "platform/command/library_extractor.h"

namespace {
namespace fs = std::filesystem;
using namespace descpull;

constexpr int kRounds = 5;
constexpr size_t kUploadBound = 64 << 20;  // the largest archive the readers take

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void Put16(std::string& out, uint32_t value) {
  out += static_cast<char>(value & 0xff);
  out += static_cast<char>((value >> 8) & 0xff);
}
void Put32(std::string& out, uint32_t value) {
  Put16(out, value & 0xffff);
  Put16(out, value >> 16);
}

struct PackedMember {
  std::string name;
  ZipEntry entry;
  std::string_view packed;
};

std::string ZipOf(const std::vector<PackedMember>& members) {
  std::string archive, directory;
  for (const PackedMember& member : members) {
    const ZipEntry& entry = member.entry;
    uint32_t offset = static_cast<uint32_t>(archive.size());
    auto fields = [&](std::string& out) {
      Put16(out, 20);
      Put16(out, entry.flags);
      Put16(out, entry.method);
      Put32(out, entry.dosTime);
      Put32(out, entry.crc);
      Put32(out, static_cast<uint32_t>(member.packed.size()));
      Put32(out, static_cast<uint32_t>(entry.size));
      Put16(out, static_cast<uint32_t>(member.name.size()));
      Put16(out, 0);
    };
    Put32(archive, 0x04034b50);
    fields(archive);
    archive += member.name;
    archive += member.packed;
    Put32(directory, 0x02014b50);
    Put16(directory, 20);
    fields(directory);
    Put16(directory, 0);  // comment
    Put16(directory, 0);  // disk
    Put16(directory, 0);  // internal attributes
    Put32(directory, 0);  // external attributes
    Put32(directory, offset);
    directory += member.name;
  }
  uint32_t directoryOffset = static_cast<uint32_t>(archive.size());
  archive += directory;
  Put32(archive, 0x06054b50);
  Put32(archive, 0);
  Put16(archive, static_cast<uint32_t>(members.size()));
  Put16(archive, static_cast<uint32_t>(members.size()));
  Put32(archive, static_cast<uint32_t>(directory.size()));
  Put32(archive, directoryOffset);
  Put16(archive, 0);
  return archive;
}

// Ignoring case, so that ".txt" finds a member whose name is in a code page of its own.
bool EndsWith(std::string_view path, std::string_view ending) {
  return path.size() >= ending.size() &&
         std::equal(ending.begin(), ending.end(), path.end() - ending.size(),
                    [](char a, char b) { return std::tolower(a) == std::tolower(b); });
}

int Wrap(int argc, char** argv) {
  if (argc < 5) return 2;
  std::string source = ReadFile(argv[3]);
  std::vector<PackedMember> members;
  VisitZipEntries(source, [&](const ZipEntry& entry) {
    bool description = EndsWith(entry.path, argv[4]);
    if (!description && !(argc > 5 && EndsWith(entry.path, argv[5]))) return true;
    size_t header = entry.localHeader;
    size_t data = header + 30 + Le16(source, header + 26) + Le16(source, header + 28);
    members.push_back({description ? "FILE_ID.DIZ" : std::string(entry.path), entry,
                       std::string_view(source).substr(data, entry.packedSize)});
    return true;
  });
  std::stable_partition(members.begin(), members.end(),
                        [](const PackedMember& m) { return m.name != "FILE_ID.DIZ"; });
  std::ofstream(argv[2], std::ios::binary) << ZipOf(members);
  return members.empty() ? 1 : 0;
}

double CpuSeconds() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double MedianSeconds(int copies, const std::function<void()>& once) {
  std::vector<double> rounds;
  for (int round = 0; round < kRounds; ++round) {
    double start = CpuSeconds();
    for (int i = 0; i < copies; ++i) once();
    rounds.push_back((CpuSeconds() - start) / copies);
  }
  std::sort(rounds.begin(), rounds.end());
  return rounds[kRounds / 2];
}

ArchiveKind KindOf(const fs::path& archive) {
  std::string extension = archive.extension().string();
  if (extension == ".arj") return ArchiveKind::kArj;
  if (extension == ".lzh") return ArchiveKind::kLzh;
  return ArchiveKind::kZip;
}

int Cost(int argc, char** argv) {
  if (argc < 4) return 2;
  int copies = std::stoi(argv[2]);
  fs::path scratch = fs::temp_directory_path() / ("method-cost-" + std::to_string(getpid()));
  fs::create_directories(scratch);
  fs::path start = fs::current_path();
  double first = 0;
  std::printf("%-24s %10s %8s %12s\n", "archive", "us/archive", "x first", "description");
  for (int i = 3; i < argc; ++i) {
    std::string argument = argv[i];
    size_t equals = argument.find('=');
    std::string label = argument.substr(0, equals);
    fs::path archive = fs::absolute(start / argument.substr(equals + 1));
    ArchiveKind kind = KindOf(archive);
    const std::vector<std::string> names = {"DESC.SDI", "FILE_ID.DIZ"};
    fs::current_path(scratch);
    bool read = ExtractRootMembersInProcess(kind, archive.string(), names);
    uintmax_t size = fs::exists("FILE_ID.DIZ") ? fs::file_size("FILE_ID.DIZ") : 0;
    double seconds =
        MedianSeconds(copies, [&] { ExtractRootMembersInProcess(kind, archive.string(), names); });
    fs::current_path(start);
    if (i == 3) first = seconds;
    std::printf("%-24s %10.1f %8.2f %12ju%s\n", label.c_str(), seconds * 1e6, seconds / first, size,
                read ? "" : "  NOT READ IN PROCESS");
  }
  fs::remove_all(scratch);
  return 0;
}

// The crafted streams. Each is as long as an upload may be; the member's size and the bound are
// those of a description member.
constexpr uint64_t kMemberBound = kLargestMember;

// Bits written least significant first, as the ZIP methods read them.
struct LsbBits {
  std::string bytes;
  uint64_t buffer = 0;
  int held = 0;
  void Put(uint32_t value, int count) {
    buffer |= static_cast<uint64_t>(value) << held;
    held += count;
    while (held >= 8) {
      bytes += static_cast<char>(buffer & 0xff);
      buffer >>= 8;
      held -= 8;
    }
  }
};

// Bits written most significant first, as ARJ reads them.
struct MsbBits {
  std::string bytes;
  uint32_t buffer = 0;
  int held = 0;
  void Put(uint32_t value, int count) {
    for (int bit = count - 1; bit >= 0; --bit) {
      buffer = buffer << 1 | ((value >> bit) & 1);
      if (++held == 8) {
        bytes += static_cast<char>(buffer);
        buffer = 0;
        held = 0;
      }
    }
  }
};

// Shrink: a chain of codes, each the one before it and one byte more, then partial clears, each
// of which frees the chain's last code only.
std::string ShrinkOfClears() {
  LsbBits bits;
  bits.Put('a', 9);
  for (uint32_t code = 257; code < 257 + 1000; ++code) bits.Put(code, 9 + (code >= 512));
  while (bits.bytes.size() < kUploadBound) {
    bits.Put(256, 10);
    bits.Put(2, 10);
  }
  return bits.bytes;
}

// Deflate64: empty blocks of the fixed code, 10 bits each.
std::string Deflate64OfEmptyBlocks() {
  LsbBits bits;
  while (bits.bytes.size() < kUploadBound) {
    bits.Put(1 << 1, 3);  // not the last, fixed code
    bits.Put(0, 7);       // end of block, code 0000000
  }
  return bits.bytes;
}

// Deflate64: empty stored blocks, 35 bits each.
std::string Deflate64OfEmptyStoredBlocks() {
  LsbBits bits;
  while (bits.bytes.size() < kUploadBound) {
    bits.Put(0, 3);
    bits.Put(0, 5);  // to the byte
    bits.Put(0, 16);
    bits.Put(0xffff, 16);
  }
  return bits.bytes;
}

// ARJ methods 1 to 3: blocks of one symbol each, every one with a length code and a literal
// code to build anew: 59 bits for a byte of output.
std::string ArjOfOneSymbolBlocks() {
  MsbBits bits;
  while (bits.bytes.size() < kUploadBound) {
    bits.Put(1, 16);  // one symbol
    // The length code: symbols 0 to 3 of length 2.
    bits.Put(4, 5);
    for (int i = 0; i < 3; ++i) bits.Put(2, 3);
    bits.Put(0, 2);  // no zeros after the third
    bits.Put(2, 3);
    // The literal code: symbols 0 and 1 of length 1 (length-code symbol 3, code 11).
    bits.Put(2, 9);
    bits.Put(3, 2);
    bits.Put(3, 2);
    // The position code: one symbol.
    bits.Put(0, 5);
    bits.Put(0, 5);
    bits.Put(0, 1);  // the literal 0
  }
  return bits.bytes;
}

void Crafted() {
  std::printf("%-44s %10s %12s %10s\n", "crafted stream (64 MiB of input)", "cpu ms", "output",
              "result");
  auto show = [](const char* name, const std::function<std::string(std::string&)>& run) {
    std::string out;
    double start = CpuSeconds();
    std::string result = run(out);
    double seconds = CpuSeconds() - start;
    std::printf("%-44s %10.1f %12zu %10s\n", name, seconds * 1e3, out.size(), result.c_str());
  };
  auto name = [](Decoded decoded) {
    return decoded == Decoded::kWhole      ? "whole"
           : decoded == Decoded::kTooLarge ? "too large"
                                           : "damaged";
  };
  std::string shrink = ShrinkOfClears();
  show("shrink: partial clears of a chain",
       [&](std::string& out) { return name(Unshrink(shrink, kMemberBound, kMemberBound, out)); });
  std::string fixed = Deflate64OfEmptyBlocks();
  show("deflate64: empty fixed-code blocks", [&](std::string& out) {
    return name(Inflate(fixed, DeflateVariant::kDeflate64, kMemberBound, out));
  });
  std::string stored = Deflate64OfEmptyStoredBlocks();
  show("deflate64: empty stored blocks", [&](std::string& out) {
    return name(Inflate(stored, DeflateVariant::kDeflate64, kMemberBound, out));
  });
  std::string arj = ArjOfOneSymbolBlocks();
  show("arj -m1..3: one-symbol blocks", [&](std::string& out) {
    return DecodeArjLzh(arj, kMemberBound, out) ? "whole" : "damaged";
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "wrap") return Wrap(argc, argv);
  if (command == "cost") return Cost(argc, argv);
  if (command == "crafted") {
    Crafted();
    return 0;
  }
  std::fprintf(stderr,
               "usage: method_cost wrap OUT SOURCE MEMBER [OTHER] | cost COPIES LABEL=ARCHIVE... | "
               "crafted\n");
  return 2;
}
