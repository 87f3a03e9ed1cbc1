// Packed streams crafted to cost their decoder the most: each as long as asked, made of one
// step repeated that gives little or no output. For the tests that the decoders end them within
// their bounds, and for the benchmark of what they cost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace descpull::testing {

// Shrink: a chain of 50 codes, each the one before and one byte more, then partial clears;
// the first ones free the chain's end, the rest free nothing.
std::string ShrinkOfPartialClears(size_t bytes);
// Deflate and deflate64: blocks that end at once, of the fixed code (10 bits), stored (35 bits
// with the length) and of a dynamic code (58 bits).
std::string DeflateOfEmptyFixedBlocks(size_t bytes);
std::string DeflateOfEmptyStoredBlocks(size_t bytes);
std::string DeflateOfEmptyDynamicBlocks(size_t bytes);
// ARJ methods 1 to 3 (`positionCountBits` 5) and LHA -lh5- (4): blocks of one symbol, each with
// a length code and a literal code to build, 59 bits for one byte.
std::string SchemeOfOneSymbolBlocks(size_t bytes, int positionCountBits);
// ARJ methods 1 to 3 and LHA -lh5- to -lh7-: one block whose literal code has `symbols` symbols
// (at most 511, all its count can name), each with a code: "A", then its last symbol, a match
// of `symbols` - 254 bytes.
std::string SchemeOfEveryLiteralSymbol(int positionCountBits, int symbols);
// Implode with a literal tree whose codes are all 16 bits long: 17 bits for each byte.
std::string ImplodeOfLongLiterals(size_t bytes);
// Reduce: each byte the run mark and a zero, the mark itself.
std::string ReduceOfEscapedMarks(size_t bytes);
// ARJ method 4: literals, 9 bits each.
std::string ArjFastOfLiterals(size_t bytes);
// RAR 1.5: short matches that flip the flag of the short match codes and copy nothing, 16 bits
// each, four to each flag byte.
std::string Rar15OfToggles(size_t bytes);
// RAR 1.5: zero bytes by the most output for the fewest bits: a match of ten bytes, then that
// match again and again, 2.25 bits each with its flags.
std::string Rar15OfRepeats(size_t bytes);
// RAR 1.5: a member of `size` zero bytes, each a literal of 4 or 5 bits (not a crafted stream,
// but the one a packer might send if it made no matches).
std::string Rar15OfZeros(size_t size);

// A level-0 LZH archive of one member, its packed bytes as given, its size and CRC-16 stated.
std::string LzhArchiveOf(const std::string& method, const std::string& name,
                         const std::string& packed, uint32_t size, uint16_t crc);
// A RAR 1.5 archive of packed members as given, each with its size and CRC-32 stated; when
// `solid`, marked solid in its main header and in every file header after the first.
struct Rar15Member {
  std::string name;
  std::string packed;
  uint32_t size;
  uint32_t crc;
};
std::string Rar15ArchiveOf(const std::vector<Rar15Member>& members, bool solid);
// A ZIP archive of one member, its packed bytes as given, its size and CRC-32 stated.
std::string ZipArchiveOf(uint16_t method, uint16_t flags, const std::string& name,
                         const std::string& packed, uint32_t size, uint32_t crc);
// A 7Z archive of its start header and then this next header, both CRCs right, nothing packed.
std::string SevenZipArchiveOf(const std::string& nextHeader);

}  // namespace descpull::testing
