// What one archive costs the in-process extraction, per packing method, and what crafted streams
// cost the decoders:
//
//   method_cost wrap OUT.zip SOURCE.zip MEMBER [OTHER]
//       writes a ZIP whose FILE_ID.DIZ is SOURCE's MEMBER as it is packed there (so a member of
//       a method no tool of today writes keeps its method), beside SOURCE's OTHER member, also
//       as packed, to give the archive a real size
//   method_cost lzh OUT.lzh METHOD FILE...
//       writes an LZH archive of the files packed by the test support's packer of METHOD (-lh1-
//       or -lz5-, which no tool of today writes), each under its own name
//   method_cost cost COPIES LABEL=ARCHIVE...
//       extracts the description files of each archive COPIES times in a scratch folder, as a
//       run does (open, read, decode, check, write the member), and prints the CPU time per
//       archive (user and system, the median of five rounds, each copy going over every archive in
//       turn) and its ratio to the first one
//   method_cost crafted
//       the worst crafted stream found for each decoder, each as large as an upload may be (the
//       64 MiB archive bound), and the CPU time its decoder takes to end it
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "archive/archive_formats.h"
#include "archive/checks/crc16.h"
#include "archive/checks/crc32.h"
#include "archive/checks/stored_fields.h"
#include "archive/codecs/arj_fast_decode.h"
#include "archive/codecs/explode.h"
#include "archive/codecs/inflate.h"
#include "archive/codecs/lha_decode.h"
#include "archive/codecs/rar15_decode.h"
#include "archive/codecs/unreduce.h"
#include "archive/codecs/unshrink.h"
#include "archive/formats/ace_reader.h"
#include "archive/formats/lzh_reader.h"
#include "archive/formats/rar_reader.h"
#include "archive/formats/zip_reader.h"
#include "platform/command/archive_extraction.h"
#include "platform/command/library_extractor.h"
#include "support/ace_packer.h"
#include "support/ace_writer.h"
#include "support/crafted_streams.h"
#include "support/lharc_packers.h"

namespace {
namespace fs = std::filesystem;
using namespace descpull;

constexpr int kRounds = 5;
constexpr size_t kUploadBound = kUploadLimits.largestArchive;  // the largest archive read whole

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

int Lzh(int argc, char** argv) {
  if (argc < 5) return 2;
  std::string method = argv[3];
  if (method != "-lh1-" && method != "-lz5-") return 2;
  std::string archive;
  for (int i = 4; i < argc; ++i) {
    std::string bytes = ReadFile(argv[i]);
    std::string packed = method == "-lh1-" ? testing::PackLh1(bytes) : testing::PackLz5(bytes);
    archive += testing::LzhArchiveOf(method, fs::path(argv[i]).filename().string(), packed,
                                     static_cast<uint32_t>(bytes.size()), Crc16(bytes));
    archive.pop_back();  // each ends the archive
  }
  std::ofstream(argv[2], std::ios::binary) << archive + '\0';
  return 0;
}

// This process's CPU time, user and system.
double CpuSeconds() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

const ArchiveFormat& FormatOf(const fs::path& archive) {
  std::string extension = archive.extension().string();
  if (extension == ".arj") return *FindArchiveFormat("ARJ");
  if (extension == ".lzh") return *FindArchiveFormat("LZH");
  return *FindArchiveFormat("ZIP");
}

// Each copy goes over every archive in turn, so that a machine busy with other work slows all
// of them alike and their ratios hold.
int Cost(int argc, char** argv) {
  if (argc < 4) return 2;
  int copies = std::stoi(argv[2]);
  fs::path scratch = fs::temp_directory_path() / ("method-cost-" + std::to_string(getpid()));
  fs::create_directories(scratch);
  fs::path start = fs::current_path();
  struct Measured {
    std::string label;
    std::string archive;
    const ArchiveFormat* format;
    bool read = false;
    uintmax_t size = 0;
    std::vector<double> rounds;
  };
  std::vector<Measured> measured;
  for (int i = 3; i < argc; ++i) {
    std::string argument = argv[i];
    size_t equals = argument.find('=');
    fs::path archive = fs::absolute(start / argument.substr(equals + 1));
    measured.push_back({argument.substr(0, equals), archive.string(), &FormatOf(archive)});
  }
  const std::vector<std::string> names = {"DESC.SDI", "FILE_ID.DIZ"};
  fs::current_path(scratch);
  for (Measured& m : measured) {
    m.read = ExtractRootMembersInProcess(*m.format, m.archive, names);
    m.size = fs::exists("FILE_ID.DIZ") ? fs::file_size("FILE_ID.DIZ") : 0;
    fs::remove("FILE_ID.DIZ");
  }
  for (int round = 0; round < kRounds; ++round) {
    std::vector<double> spent(measured.size());
    for (int i = 0; i < copies; ++i) {
      for (size_t a = 0; a < measured.size(); ++a) {
        double begin = CpuSeconds();
        ExtractRootMembersInProcess(*measured[a].format, measured[a].archive, names);
        spent[a] += CpuSeconds() - begin;
      }
    }
    for (size_t a = 0; a < measured.size(); ++a) measured[a].rounds.push_back(spent[a] / copies);
  }
  fs::current_path(start);
  fs::remove_all(scratch);
  std::printf("%-24s %10s %8s %12s\n", "archive", "us/archive", "x first", "description");
  double first = 0;
  for (Measured& m : measured) {
    std::sort(m.rounds.begin(), m.rounds.end());
    double seconds = m.rounds[kRounds / 2];
    if (first == 0) first = seconds;
    std::printf("%-24s %10.1f %8.2f %12ju%s\n", m.label.c_str(), seconds * 1e6, seconds / first,
                m.size, m.read ? "" : "  NOT READ IN PROCESS");
  }
  return 0;
}

// The crafted streams, each as long as an upload may be, for a description member: the size
// stated is the member bound, as is the decoder's bound.
constexpr uint64_t kMemberBound = kLargestMember;

std::string Named(Decoded decoded) {
  switch (decoded) {
    case Decoded::kWhole:
      return "whole";
    case Decoded::kTooLarge:
      return "too large";
    case Decoded::kTooLong:
      return "too long";
    case Decoded::kDamaged:
      break;
  }
  return "damaged";
}

std::string Named(bool whole) { return whole ? "whole" : "damaged"; }

std::string NamedMember(bool read, const RootMember& member) {
  if (!read) return "to the tool";
  return member.fits ? "taken" : "not taken";
}

using Decode = std::function<std::string(const std::string&, std::string&)>;

void Show(const char* name, const std::string& stream, const Decode& decode) {
  std::string out;
  double start = CpuSeconds();
  std::string result = decode(stream, out);
  double seconds = CpuSeconds() - start;
  std::printf("%-46s %8.1f %10zu %12s\n", name, seconds * 1e3, out.size(), result.c_str());
}

Decode ByReader(bool (*read)(std::string_view, const std::vector<std::string>&, uint64_t,
                             std::vector<RootMember>&)) {
  return [read](const std::string& archive, std::string& out) {
    std::vector<RootMember> members(1);
    bool taken = read(archive, {"FILE_ID.DIZ"}, kMemberBound, members);
    out = members[0].bytes;
    return NamedMember(taken, members[0]);
  };
}

// A reader of the format table, given the run's limits.
Decode ByTableReader(RootMemberReader read) {
  return [read](const std::string& archive, std::string& out) {
    std::vector<RootMember> members(1);
    bool taken = read(archive, {"FILE_ID.DIZ"}, kUploadLimits, members);
    out = members[0].bytes;
    return NamedMember(taken, members[0]);
  };
}

void Crafted() {
  using namespace descpull::testing;
  std::printf("%-46s %8s %10s %12s\n", "crafted stream (64 MiB)", "cpu ms", "output", "result");
  const size_t n = kUploadBound;
  const uint64_t b = kMemberBound;
  Show("shrink: partial clears", ShrinkOfPartialClears(n),
       [&](const std::string& s, std::string& out) { return Named(Unshrink(s, b, b, out)); });
  auto inflate64 = [&](const std::string& s, std::string& out) {
    return Named(Inflate(s, DeflateVariant::kDeflate64, b, out));
  };
  Show("deflate64: empty fixed-code blocks", DeflateOfEmptyFixedBlocks(n), inflate64);
  Show("deflate64: empty stored blocks", DeflateOfEmptyStoredBlocks(n), inflate64);
  Show("deflate64: empty dynamic blocks", DeflateOfEmptyDynamicBlocks(n), inflate64);
  Show("implode: 16-bit literal codes", ImplodeOfLongLiterals(n),
       [&](const std::string& s, std::string& out) {
         return Named(Explode(s, {.largeWindow = true, .literalTree = true}, b, b, out));
       });
  Show("reduce 4: escaped run marks", ReduceOfEscapedMarks(n),
       [&](const std::string& s, std::string& out) { return Named(Unreduce(s, 4, b, b, out)); });
  Show("arj -m1..3: one-symbol blocks", SchemeOfOneSymbolBlocks(n, 5),
       [&](const std::string& s, std::string& out) {
         return Named(DecodeLha(s, LhaForm::kArj, b, out));
       });
  Show("arj -m4: literals", ArjFastOfLiterals(n),
       [&](const std::string& s, std::string& out) { return Named(DecodeArjFast(s, b, out)); });
  Show("rar 1.5: flag toggles", Rar15OfToggles(n),
       [&](const std::string& s, std::string& out) { return Named(DecodeRar15(s, b, b, out)); });
  {
    // A solid archive's stream is decoded whole up to the member wanted, up to a gibibyte of
    // members passed over: literals, and repeated matches that make the most output.
    const size_t passed = n * 15 / 8;
    const std::string text(3, '\0');
    Show("rar 1.5 solid: 126 MB of literals passed over",
         Rar15ArchiveOf({{"DATA.BIN", Rar15OfZeros(passed), static_cast<uint32_t>(passed),
                          Crc32(std::string(passed, '\0'))},
                         {"FILE_ID.DIZ", {'\x0d', '\x00'}, 3, Crc32(text)}},
                        true),
         ByTableReader(ReadRarRootMembers));
    // After the repeats, flags 0x00 ranked first: a match of two bytes from one back.
    const uint32_t gibibyte = 1u << 30;
    Show("rar 1.5 solid: 1 GiB of repeats passed over",
         Rar15ArchiveOf({{"DATA.BIN", Rar15OfRepeats(n - 4096), gibibyte, 0},
                         {"FILE_ID.DIZ", std::string(2, '\0'), 2, Crc32(std::string(2, '\0'))}},
                        true),
         ByTableReader(ReadRarRootMembers));
  }
  Show("lzh -lh5-: one-symbol blocks (reader)",
       LzhArchiveOf("-lh5-", "FILE_ID.DIZ", SchemeOfOneSymbolBlocks(n, 4), b, 0),
       ByReader(ReadLzhRootMembers));
  Show("lzh -lh7-: one-symbol blocks (reader)",
       LzhArchiveOf("-lh7-", "FILE_ID.DIZ", SchemeOfOneSymbolBlocks(n, 5), b, 0),
       ByReader(ReadLzhRootMembers));
  Show("zip deflate: empty fixed blocks (extractor)",
       // Just under the archive bound, past which a tool decides.
       ZipArchiveOf(8, 0, "FILE_ID.DIZ",
                    DeflateOfEmptyFixedBlocks(n - 4096) + std::string{'\x03', '\0'}, 0, 0),
       [&](const std::string& s, std::string& out) {
         fs::path scratch = fs::temp_directory_path() / ("method-cost-" + std::to_string(getpid()));
         fs::create_directories(scratch);
         std::ofstream(scratch / "BOMB.ZIP", std::ios::binary) << s;
         fs::path start = fs::current_path();
         fs::current_path(scratch);
         double begin = CpuSeconds();
         bool read = ExtractRootMembersInProcess(*FindArchiveFormat("ZIP"),
                                                 (scratch / "BOMB.ZIP").string(), {"FILE_ID.DIZ"});
         std::printf("  (the extraction alone: %.1f ms)\n", (CpuSeconds() - begin) * 1e3);
         bool written = fs::exists("FILE_ID.DIZ");
         fs::current_path(start);
         fs::remove_all(scratch);
         out.clear();
         return !read ? "to the tool" : written ? "taken" : "not taken";
       });
  Show("zip deflate64: empty fixed blocks (reader)",
       ZipArchiveOf(9, 0, "FILE_ID.DIZ", DeflateOfEmptyFixedBlocks(n), 10, Crc32("x")),
       ByReader(ReadZipRootMembers));
  {
    // ACE: literals that do not repeat, in blocks of just over the 2 KiB the decoder allows
    // each, the member as large as the bound; in a solid archive behind three such members
    // passed over (the pass's bound is four members); and blocks a few symbols long.
    auto noiseOf = [](size_t size, unsigned seed) {
      std::string bytes(size, '\0');
      for (char& c : bytes) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
      return bytes;
    };
    const std::string noise = noiseOf(b - 100, 1);
    Show("ace lz77: 1 MiB of literals (reader)",
         LayOutAce({{"FILE_ID.DIZ", noise, false, false, false, 1, PackAceLz77(noise, 2100)}}),
         ByTableReader(ReadAceRootMembers));
    std::vector<AceMember> solid;
    std::string before;
    for (unsigned i = 0; i < 4; ++i) {
      std::string bytes = noiseOf(b - 100, 2 + i);
      solid.push_back({i < 3 ? "DATA" + std::to_string(i) : "FILE_ID.DIZ", bytes, false, false,
                       false, 1, PackAceLz77(bytes, 2100, before)});
      before += bytes;
    }
    Show("ace lz77 solid: 3 MiB passed over (reader)", LayOutAce(solid, true),
         ByTableReader(ReadAceRootMembers));
    Show("ace lz77: blocks of 20 symbols (reader)",
         LayOutAce({{"FILE_ID.DIZ", noise, false, false, false, 1, PackAceLz77(noise, 20)}}),
         ByTableReader(ReadAceRootMembers));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "wrap") return Wrap(argc, argv);
  if (command == "lzh") return Lzh(argc, argv);
  if (command == "cost") return Cost(argc, argv);
  if (command == "crafted") {
    Crafted();
    return 0;
  }
  std::fprintf(stderr,
               "usage: method_cost wrap OUT SOURCE MEMBER [OTHER] | lzh OUT METHOD FILE... | "
               "cost COPIES LABEL=ARCHIVE... | "
               "crafted\n");
  return 2;
}
