/*
 * Decodes one member in pieces of at most 64 KiB, passing each to a prefix that fills the caller's
 * string and stops the loop once it needs no more.
 */
#include "archive/formats/rar_description.h"

#include <algorithm>
#include <array>

namespace descpull {
namespace {

// How much libunarr writes at a time: the lines are looked at between writes.
constexpr size_t kUncompressChunk = 64 << 10;

}  // namespace

DescriptionStart UncompressDescription(ar_archive* rar, const RarEntry& entry, DescriptionFile file,
                                       std::string& bytes) {
  bytes.clear();
  // The loop counts down from entry.size, so the library must be at the same header and read the
  // same size there.
  if (!ar_parse_entry_at(rar, static_cast<off64_t>(entry.offset)) ||
      ar_entry_get_offset(rar) != static_cast<off64_t>(entry.offset) ||
      ar_entry_get_size(rar) != entry.size)
    return DescriptionStart::kNotRead;
  DescriptionPrefix prefix(file, bytes);
  std::array<char, kUncompressChunk> chunk;
  for (uint64_t left = entry.size; left > 0;) {
    size_t count = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
    if (!ar_entry_uncompress(rar, chunk.data(), count)) return DescriptionStart::kNotRead;
    left -= count;
    // Of 100000 bytes, a stop after the first piece leaves 34464, so in part; after the second, 0,
    // so whole.
    if (!prefix.Take(std::string_view(chunk.data(), count)))
      return left == 0 ? DescriptionStart::kWhole : DescriptionStart::kInPart;
  }
  return DescriptionStart::kWhole;
}

}  // namespace descpull
