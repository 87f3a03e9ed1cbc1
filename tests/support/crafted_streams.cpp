#include "support/crafted_streams.h"

#include "archive/checks/crc32.h"
#include "support/archives.h"

namespace descpull::testing {
namespace {

// Bits written least significant first, as the ZIP methods read them.
class LsbBits {
 public:
  void Put(uint32_t value, int count) {
    buffer_ |= static_cast<uint64_t>(value) << held_;
    held_ += count;
    while (held_ >= 8) {
      bytes_ += static_cast<char>(buffer_ & 0xff);
      buffer_ >>= 8;
      held_ -= 8;
    }
  }
  // A code as deflate and implode store it: its first bit is its highest.
  void PutCode(uint32_t code, int length) {
    for (int bit = length - 1; bit >= 0; --bit) Put((code >> bit) & 1, 1);
  }
  size_t size() const { return bytes_.size(); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
  uint64_t buffer_ = 0;
  int held_ = 0;
};

// Bits written most significant first, as ARJ and LHA read them.
class MsbBits {
 public:
  void Put(uint32_t value, int count) {
    for (int bit = count - 1; bit >= 0; --bit) {
      buffer_ = buffer_ << 1 | ((value >> bit) & 1);
      if (++held_ == 8) {
        bytes_ += static_cast<char>(buffer_);
        buffer_ = 0;
        held_ = 0;
      }
    }
  }
  size_t size() const { return bytes_.size(); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
  uint32_t buffer_ = 0;
  int held_ = 0;
};

}  // namespace

std::string ShrinkOfPartialClears(size_t bytes) {
  constexpr int kWidth = 9;
  LsbBits bits;
  bits.Put('a', kWidth);
  for (uint32_t code = 257; code < 257 + 50; ++code) bits.Put(code, kWidth);
  while (bits.size() < bytes) {
    bits.Put(256, kWidth);
    bits.Put(2, kWidth);
  }
  return bits.bytes();
}

std::string DeflateOfEmptyFixedBlocks(size_t bytes) {
  LsbBits bits;
  while (bits.size() < bytes) {
    bits.Put(0, 1);      // not the last
    bits.Put(1, 2);      // the fixed code
    bits.PutCode(0, 7);  // the end of the block
  }
  return bits.bytes();
}

std::string DeflateOfEmptyStoredBlocks(size_t bytes) {
  LsbBits bits;
  while (bits.size() < bytes) {
    bits.Put(0, 3);
    bits.Put(0, 5);  // to the next byte
    bits.Put(0, 16);
    bits.Put(0xffff, 16);
  }
  return bits.bytes();
}

std::string DeflateOfEmptyDynamicBlocks(size_t bytes) {
  LsbBits bits;
  while (bits.size() < bytes) {
    bits.Put(0, 1);
    bits.Put(2, 2);  // a dynamic code
    bits.Put(0, 5);  // 257 literal and length symbols
    bits.Put(0, 5);  // one distance symbol
    bits.Put(1, 4);  // code-length lengths for 16, 17, 18, 0 and 8
    for (uint32_t length : {0, 0, 1, 0, 1}) bits.Put(length, 3);
    // Code 0 is length 8, code 1 the run of zeros: 138 and 118 zeros, then the end of block and
    // the one distance of length 8.
    bits.PutCode(1, 1);
    bits.Put(138 - 11, 7);
    bits.PutCode(1, 1);
    bits.Put(118 - 11, 7);
    bits.PutCode(0, 1);
    bits.PutCode(0, 1);
    bits.PutCode(0, 8);  // the end of the block, the code's only symbol
  }
  return bits.bytes();
}

std::string SchemeOfOneSymbolBlocks(size_t bytes, int positionCountBits) {
  MsbBits bits;
  while (bits.size() < bytes) {
    bits.Put(1, 16);  // one symbol
    // The length code: symbols 0 to 3, of length 2 each.
    bits.Put(4, 5);
    for (int i = 0; i < 3; ++i) bits.Put(2, 3);
    bits.Put(0, 2);  // no zeros after the third
    bits.Put(2, 3);
    // The literal code: symbols 0 and 1 of length 1 (length-code symbol 3, code 11).
    bits.Put(2, 9);
    bits.Put(3, 2);
    bits.Put(3, 2);
    // The position code: one symbol, of no bits.
    bits.Put(0, positionCountBits);
    bits.Put(0, positionCountBits);
    bits.Put(0, 1);  // the literal 0
  }
  return bits.bytes();
}

std::string SchemeOfEveryLiteralSymbol(int positionCountBits, int symbols) {
  MsbBits bits;
  bits.Put(2, 16);  // two symbols
  // The length code: symbols 10 and 11 of length 1, in 12 lengths, the three after the third
  // skipped as zeros.
  bits.Put(12, 5);
  for (int i = 0; i < 3; ++i) bits.Put(0, 3);
  bits.Put(3, 2);
  for (int i = 6; i < 10; ++i) bits.Put(0, 3);
  bits.Put(1, 3);
  bits.Put(1, 3);
  // The literal code, complete: the first 512 - symbols of length 8 (length-code symbol 10,
  // code 0), the others of length 9 (symbol 11, code 1), which gives each of those its own
  // number and that many more as its 9-bit code.
  const int shorter = 512 - symbols;
  bits.Put(static_cast<uint32_t>(symbols), 9);
  for (int i = 0; i < symbols; ++i) bits.Put(i < shorter ? 0 : 1, 1);
  // The position code: one symbol, of no bits, for a distance of 1.
  bits.Put(0, positionCountBits);
  bits.Put(0, positionCountBits);
  bits.Put(static_cast<uint32_t>('A' + shorter), 9);
  bits.Put(static_cast<uint32_t>(symbols - 1 + shorter), 9);  // the longest match
  bits.Put(0, 7);                                             // to the end of the byte
  return bits.bytes();
}

std::string ImplodeOfLongLiterals(size_t bytes) {
  LsbBits bits;
  // The literal tree: 16 runs of 16 symbols of length 16; the length and distance trees: 4 runs
  // of 16 symbols of length 6.
  bits.Put(16 - 1, 8);
  for (int run = 0; run < 16; ++run) bits.Put(0xff, 8);
  for (int tree = 0; tree < 2; ++tree) {
    bits.Put(4 - 1, 8);
    for (int run = 0; run < 4; ++run) bits.Put(0xf5, 8);
  }
  for (uint32_t literal = 0; bits.size() < bytes; literal = (literal + 1) % 256) {
    bits.Put(1, 1);
    bits.PutCode(~literal & 0xffff, 16);  // stored inverted
  }
  return bits.bytes();
}

std::string ReduceOfEscapedMarks(size_t bytes) {
  LsbBits bits;
  for (int byte = 0; byte < 256; ++byte) bits.Put(0, 6);  // no followers
  while (bits.size() < bytes) {
    bits.Put(0x90, 8);
    bits.Put(0, 8);
  }
  return bits.bytes();
}

std::string ArjFastOfLiterals(size_t bytes) {
  MsbBits bits;
  for (uint32_t literal = 0; bits.size() < bytes; literal = (literal + 1) % 256) {
    bits.Put(0, 1);
    bits.Put(literal, 8);
  }
  return bits.bytes();
}

// The flag bytes and literals are sent by their rank. A value used stays at its rank while it is
// the only one used, and every code sends rank 0 as all zero bits.
constexpr int kRar15FlagsCode = 5;  // the shortest code of the flags' code

std::string Rar15OfToggles(size_t bytes) {
  MsbBits bits;
  while (bits.size() < bytes) {
    bits.Put(0, kRar15FlagsCode);  // flags 0x00, ranked first: a short match for every two
    for (int match = 0; match < 4; ++match) {
      bits.Put(0x8, 4);     // a distance of the last four, the first
      bits.Put(0xfff, 12);  // length 257 with it: the flag is flipped instead
    }
  }
  return bits.bytes();
}

std::string Rar15OfRepeats(size_t bytes) {
  constexpr size_t kLiteralsWithFlags = 24;
  MsbBits bits;
  bits.Put(1, kRar15FlagsCode);  // as Rar15OfZeros: literals, then literals alone
  for (size_t i = 0; i < kLiteralsWithFlags; ++i) {
    if (i > 0 && i % 8 == 0) bits.Put(0, kRar15FlagsCode);
    bits.Put(0, 5);
  }
  bits.Put(0, 5);  // alone, rank 0 escapes
  bits.Put(1, 1);  // back to flags
  for (size_t match = 0; bits.size() < bytes; ++match) {
    // Flags 0x00, all short matches: ranked second for its first four uses, then first.
    if (match % 4 == 0) bits.Put(match < 16 ? 1 : 0, kRar15FlagsCode);
    if (match == 0) {
      bits.Put(0xff, 8);  // ten bytes
      bits.Put(0, 5);     // from one back
    } else if (match < 3) {
      bits.Put(0xc, 4);  // the last match again; after two, one bit says so
    } else {
      bits.Put(1, 1);
    }
  }
  return bits.bytes();
}

std::string Rar15OfZeros(size_t size) {
  constexpr size_t kLiteralsWithFlags = 24;  // then literals come alone, each rank one more
  MsbBits bits;
  bits.Put(1, kRar15FlagsCode);  // flags 0xff, ranked second: all literals
  uint32_t literalPlace = 0x3500;
  for (size_t i = 0; i < size; ++i) {
    if (i > 0 && i % 8 == 0 && i < kLiteralsWithFlags) bits.Put(0, kRar15FlagsCode);
    bits.Put(i < kLiteralsWithFlags ? 0 : 1, literalPlace > 0x0dff ? 5 : 4);
    literalPlace -= literalPlace >> 8;
  }
  bits.Put(0, 7);  // the last byte's bits out
  return bits.bytes();
}

std::string LzhArchiveOf(const std::string& method, const std::string& name,
                         const std::string& packed, uint32_t size, uint16_t crc) {
  std::string header = method;
  PutLe(header, static_cast<uint32_t>(packed.size()), 4);
  PutLe(header, size, 4);
  PutLe(header, (40u << 25) | (1u << 21) | (1u << 16), 4);  // 2020-01-01
  header += std::string{'\x20', '\0', static_cast<char>(name.size())} + name;
  PutLe(header, crc, 2);
  uint8_t sum = 0;
  for (char c : header) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
  return std::string{static_cast<char>(header.size()), static_cast<char>(sum)} + header + packed +
         '\0';
}

std::string Rar15ArchiveOf(const std::vector<Rar15Member>& members, bool solid) {
  // Each header's CRC is the low half of the CRC-32 of the rest of it.
  auto block = [](std::string header) {
    uint32_t crc = Crc32(header) & 0xffff;
    std::string out;
    PutLe(out, crc, 2);
    return out + header;
  };
  std::string archive("Rar!\x1a\x07\x00", 7);
  std::string main;
  PutLe(main, 0x73, 1);
  PutLe(main, solid ? 0x0008 : 0, 2);
  PutLe(main, 13, 2);
  PutLe(main, 0, 4);  // reserved
  PutLe(main, 0, 2);
  archive += block(main);
  for (size_t i = 0; i < members.size(); ++i) {
    const Rar15Member& member = members[i];
    std::string header;
    PutLe(header, 0x74, 1);
    PutLe(header, 0x8000 | (solid && i > 0 ? 0x0010 : 0), 2);
    PutLe(header, static_cast<uint32_t>(32 + member.name.size()), 2);
    PutLe(header, static_cast<uint32_t>(member.packed.size()), 4);
    PutLe(header, member.size, 4);
    PutLe(header, 0, 1);  // from DOS
    PutLe(header, member.crc, 4);
    PutLe(header, (40u << 25) | (1u << 21) | (1u << 16), 4);  // 2020-01-01
    PutLe(header, 15, 1);
    PutLe(header, 0x33, 1);  // packed, normal
    PutLe(header, static_cast<uint32_t>(member.name.size()), 2);
    PutLe(header, 0x20, 4);  // an archived file
    archive += block(header + member.name) + member.packed;
  }
  return archive;
}

std::string ZipArchiveOf(uint16_t method, uint16_t flags, const std::string& name,
                         const std::string& packed, uint32_t size, uint32_t crc) {
  auto fields = [&](std::string& out) {
    PutLe(out, 20, 2);
    PutLe(out, flags, 2);
    PutLe(out, method, 2);
    PutLe(out, (40u << 25) | (1u << 21) | (1u << 16), 4);
    PutLe(out, crc, 4);
    PutLe(out, static_cast<uint32_t>(packed.size()), 4);
    PutLe(out, size, 4);
    PutLe(out, static_cast<uint32_t>(name.size()), 2);
    PutLe(out, 0, 2);
  };
  std::string archive;
  PutLe(archive, 0x04034b50, 4);
  fields(archive);
  archive += name + packed;
  std::string directory;
  PutLe(directory, 0x02014b50, 4);
  PutLe(directory, 20, 2);
  fields(directory);
  for (int bytes : {2, 2, 2, 4, 4}) PutLe(directory, 0, bytes);  // comment to local header at 0
  directory += name;
  uint32_t at = static_cast<uint32_t>(archive.size());
  archive += directory;
  PutLe(archive, 0x06054b50, 4);
  PutLe(archive, 0, 4);
  PutLe(archive, 1, 2);
  PutLe(archive, 1, 2);
  PutLe(archive, static_cast<uint32_t>(directory.size()), 4);
  PutLe(archive, at, 4);
  PutLe(archive, 0, 2);
  return archive;
}

std::string SevenZipArchiveOf(const std::string& nextHeader) {
  std::string start;
  PutLe(start, 0, 8);  // the next header right after the start header
  PutLe(start, nextHeader.size(), 8);
  PutLe(start, Crc32(nextHeader), 4);
  std::string archive("7z\xBC\xAF\x27\x1C\x00\x04", 8);
  PutLe(archive, Crc32(start), 4);
  return archive + start + nextHeader;
}

}  // namespace descpull::testing
