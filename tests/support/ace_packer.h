// Packed streams of ACE's methods, made here as no free tool makes them: ACE 1.0's LZ77 and
// ACE 2.0's blocks, whose parts may each go through the delta or the E8/E9 filter. A plain
// greedy packer: literals, matches of each distance class, the recent distances, blocks of a
// chosen number of symbols. It gives the symbols their codes as ACE does
// (archive/codecs/ace_codes.h), so the real archives of the tests, not this packer, show that that
// order is right.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace descpull::testing {

// One part of an ACE 2.0 member and the mode it is packed in: 0 plain, 1 delta (its length a
// multiple of deltaLength), 2 E8/E9 (exeMode 0: 16-bit CALL targets, else 32-bit ones).
struct AcePart {
  size_t length;
  uint8_t mode = 0;
  uint32_t deltaDistance = 0;
  uint32_t deltaLength = 0;
  uint8_t exeMode = 1;
};

// `bytes` packed by ACE 1.0's LZ77, `blockSymbols` symbols to a block at most; in a solid
// archive, after the members `before` (their bytes in order), which it may copy from.
std::string PackAceLz77(const std::string& bytes, size_t blockSymbols = 32767,
                        const std::string& before = {});

// `bytes` packed by ACE 2.0's blocks, part after part (their lengths add up to its size; two E8/E9
// parts never follow each other).
std::string PackAceBlocks(const std::string& bytes, const std::vector<AcePart>& parts,
                          size_t blockSymbols = 32767);

}  // namespace descpull::testing
