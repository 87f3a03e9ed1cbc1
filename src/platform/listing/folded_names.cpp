#include "platform/listing/folded_names.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/text_rules.h"

namespace descpull {

namespace {

// Eight bytes with a-z upper-cased, each byte on its own; bytes from 0x80 up stay as they are.
uint64_t UpperCasedWord(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighBits = 0x80 * kOnes;
  uint64_t low = word & ~kHighBits;  // sums below stay within their byte
  uint64_t fromA = low + (0x80 - 'a') * kOnes;
  uint64_t pastZ = low + (0x80 - 'z' - 1) * kOnes;
  uint64_t lowerCase = fromA & ~pastZ & ~word & kHighBits;
  return word ^ (lowerCase >> 2);  // 0x80 >> 2 is the case bit
}

uint64_t WordAt(std::string_view text, size_t at) {
  uint64_t word;
  std::memcpy(&word, text.data() + at, sizeof word);
  return word;
}

// Which byte of a word loaded from memory comes first in the text among those that `mask` marks.
int FirstByteOf(uint64_t mask) {
  if constexpr (std::endian::native == std::endian::little) return std::countr_zero(mask) / 8;
  return std::countl_zero(mask) / 8;
}

}  // namespace

// Folded order first, eight bytes at a time (names share long prefixes in a large area); names
// equal when folded, bytewise.
bool FoldedNameOrder::operator()(std::string_view a, std::string_view b) const {
  size_t common = std::min(a.size(), b.size());
  size_t at = 0;
  for (; at + 8 <= common; at += 8) {
    uint64_t x = UpperCasedWord(WordAt(a, at));
    uint64_t y = UpperCasedWord(WordAt(b, at));
    if (x != y) {
      at += static_cast<size_t>(FirstByteOf(x ^ y));
      break;
    }
  }
  for (; at < common; ++at) {
    auto x = static_cast<unsigned char>(UpperCaseLetter(a[at]));
    auto y = static_cast<unsigned char>(UpperCaseLetter(b[at]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

bool FoldedNames::AddUnordered(std::string_view name) {
  std::optional<uint32_t> position = names_.Append(name);
  if (!position) return false;
  index_.push_back(*position);
  return true;
}

void FoldedNames::Order() {
  std::sort(index_.begin(), index_.end(), [this](uint32_t a, uint32_t b) {
    return FoldedNameOrder()(names_.At(a), names_.At(b));
  });
}

FoldedNames::Iterator FoldedNames::lower_bound(std::string_view name) const {
  auto at = std::lower_bound(index_.begin(), index_.end(), name,
                             [this](uint32_t position, std::string_view wanted) {
                               return FoldedNameOrder()(names_.At(position), wanted);
                             });
  return {this, at};
}

bool FoldedNames::contains(std::string_view name) const {
  Iterator at = lower_bound(name);
  return at != end() && *at == name;
}

bool FoldedNames::Apply(const std::vector<EntryChange>& changes) {
  if (changes.empty()) return true;
  // In folded order, and of the changes to one name the last alone.
  std::vector<const EntryChange*> decided;
  decided.reserve(changes.size());
  for (const EntryChange& change : changes) decided.push_back(&change);
  std::stable_sort(decided.begin(), decided.end(), [](const EntryChange* a, const EntryChange* b) {
    return FoldedNameOrder()(a->name, b->name);
  });
  auto sameName = [](const EntryChange* a, const EntryChange* b) { return a->name == b->name; };
  std::vector<const EntryChange*> lastOnes;
  lastOnes.reserve(decided.size());
  for (size_t i = 0; i < decided.size(); ++i)
    if (i + 1 == decided.size() || !sameName(decided[i], decided[i + 1]))
      lastOnes.push_back(decided[i]);

  const size_t storedBefore = names_.storedBytes();
  std::vector<uint32_t> merged;
  merged.reserve(index_.size() + lastOnes.size());
  size_t dropped = 0;
  auto from = index_.begin();
  for (const EntryChange* change : lastOnes) {
    auto at = std::lower_bound(from, index_.end(), std::string_view(change->name),
                               [this](uint32_t position, std::string_view wanted) {
                                 return FoldedNameOrder()(names_.At(position), wanted);
                               });
    merged.insert(merged.end(), from, at);
    bool present = at != index_.end() && names_.At(*at) == change->name;
    from = present ? at + 1 : at;
    if (present && change->added) {
      merged.push_back(*at);
    } else if (present) {
      dropped += PackedNames::BytesOf(change->name);
    } else if (change->added) {
      std::optional<uint32_t> position = names_.Append(change->name);
      if (!position) {
        // What was stored of this series is not reached from the index.
        unindexedBytes_ += names_.storedBytes() - storedBefore;
        return false;
      }
      merged.push_back(*position);
    }
  }
  merged.insert(merged.end(), from, index_.end());
  index_ = std::move(merged);
  unindexedBytes_ += dropped;
  // Names that went are reclaimed once they are half of what is stored, so the cost of packing
  // is spread over as many removals as it frees.
  if (2 * unindexedBytes_ > names_.storedBytes()) Repack();
  return true;
}

void FoldedNames::Repack() {
  FoldedNames packed;
  packed.index_.reserve(index_.size());
  // They take no more room than before, so every one fits.
  for (uint32_t position : index_) packed.AddUnordered(names_.At(position));
  *this = std::move(packed);
}

void FoldedNames::clear() { *this = FoldedNames(); }

}  // namespace descpull
