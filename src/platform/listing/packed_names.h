// Names stored one after another, each after a byte of its length, in blocks of a fixed size: an
// 8.3 name takes 13 bytes, where a string of its own took 32 and a node of an ordered set 80, so
// that an area of hundreds of thousands of uploads is held in a few MiB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace descpull {

class PackedNames {
 public:
  // Where the name is stored from now on; none when it cannot be held (longer than a host name,
  // or past a position's reach).
  std::optional<uint32_t> Append(std::string_view name);

  std::string_view At(uint32_t position) const {
    const char* stored = blocks_[position >> kBlockBits].data() + (position & (kBlockBytes - 1));
    return {stored + 1, static_cast<unsigned char>(stored[0])};
  }

  // Every name stored, in the order appended.
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (const std::vector<char>& block : blocks_) {
      for (size_t at = 0; at < block.size(); at += 1 + static_cast<unsigned char>(block[at]))
        visit(std::string_view(block.data() + at + 1, static_cast<unsigned char>(block[at])));
    }
  }

  size_t storedBytes() const { return storedBytes_; }

  // A name and its length byte.
  static size_t BytesOf(std::string_view name) { return 1 + name.size(); }

 private:
  // Blocks of a fixed size let the names grow without ever copying them all to a larger buffer,
  // which for a moment held them twice; the offset in a block is a position's low half.
  static constexpr size_t kBlockBits = 16;
  static constexpr size_t kBlockBytes = size_t{1} << kBlockBits;

  std::vector<std::vector<char>> blocks_;
  size_t storedBytes_ = 0;
};

}  // namespace descpull
