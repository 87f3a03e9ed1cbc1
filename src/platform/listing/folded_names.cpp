#include "platform/listing/folded_names.h"

#include <algorithm>

#include "base/text_rules.h"

namespace descpull {

// Folded order first, in one pass over both names; names equal when folded, bytewise.
bool FoldedNameOrder::operator()(std::string_view a, std::string_view b) const {
  size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    auto x = static_cast<unsigned char>(UpperCaseLetter(a[i]));
    auto y = static_cast<unsigned char>(UpperCaseLetter(b[i]));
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
