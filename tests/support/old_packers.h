// Packers of the ARC, PAK, ZOO and old ZIP methods that Debian has no maker of, and the archives
// laid out around their streams as the old tools laid them out, so that the real unpackers
// (nomarch, unar) can judge both them and our readers. Each follows its unpacker's model of the
// stream.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace descpull::testing {

// ARC's run step: a byte repeated 3 to 255 times as the byte, 0x90 and the count; 0x90 as 0x90 0.
std::string PackRuns(const std::string& bytes);
// ARC 4's LZW of 12-bit codes in hashed table slots (methods 5 to 7; method 7's hash is fast).
std::string PackHashedLzw(const std::string& bytes, bool fastHash);
// PAK's crushing (method 10, after PackRuns); `lastCode`, where given, is sent as it is before
// the end code, as a damaged stream would hold it.
std::string PackCrushed(const std::string& bytes, int lastCode = -1);
// PAK's distilling (method 11).
std::string PackDistilled(const std::string& bytes);
// An ARC archive of one member, dated 1987-06-05 14:30:00, with its end marker.
std::string LayOutArc(const std::string& name, uint8_t method, const std::string& original,
                      const std::string& packed);

// ZOO's LZW (method 1).
std::string PackZooLzw(const std::string& bytes);
struct ZooMember {
  std::string name;
  uint8_t method = 0;
  std::string original;
  std::string packed;
  std::string folder = {};  // a type-2 entry naming it
  bool deleted = false;     // zoo keeps a deleted member's entry until the archive is packed
};

// A ZOO archive of the members, as zoo 2.10 lays one out.
std::string LayOutZoo(const std::vector<ZooMember>& members);
// ZIP's shrink (method 1) as PKZIP 1 packs it: the table partly cleared whenever it is full.
std::string PackShrink(const std::string& bytes);

// The raw -lh5- stream of `bytes` packed by jlha (in a scratch archive in `folder`).
std::string Lh5Stream(const std::filesystem::path& folder, const std::string& bytes);

}  // namespace descpull::testing
