#include "platform/listing/packed_names.h"

#include <algorithm>

namespace descpull {
namespace {

// A host name is at most NAME_MAX bytes, so its length fits the byte before it.
constexpr size_t kLongestName = 255;

}  // namespace

std::optional<uint32_t> PackedNames::Append(std::string_view name) {
  constexpr size_t kMostBlocks = size_t{1} << (32 - kBlockBits);
  if (name.size() > kLongestName) return std::nullopt;
  const size_t bytes = BytesOf(name);
  if (blocks_.empty() || blocks_.back().size() + bytes > kBlockBytes) {
    if (blocks_.size() == kMostBlocks) return std::nullopt;
    blocks_.emplace_back();
  }
  std::vector<char>& block = blocks_.back();
  // A small directory's names take a small block; a large one's blocks grow to the full size.
  if (block.capacity() < block.size() + bytes)
    block.reserve(std::min(kBlockBytes, std::max(2 * block.capacity(), block.size() + bytes)));
  auto position = static_cast<uint32_t>(((blocks_.size() - 1) << kBlockBits) | block.size());
  block.push_back(static_cast<char>(name.size()));
  block.insert(block.end(), name.begin(), name.end());
  storedBytes_ += bytes;
  return position;
}

}  // namespace descpull
