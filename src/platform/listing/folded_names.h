// A directory's names, packed, with one index of their positions in the order of their DOS
// names: an 8.3 name takes 17 bytes where a node of an ordered set took 80.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <vector>

#include "platform/listing/directory_watch.h"
#include "platform/listing/packed_names.h"

namespace descpull {

// Names ordered as they are with a-z upper-cased, equal ones in byte order.
struct FoldedNameOrder {
  bool operator()(std::string_view a, std::string_view b) const;
};

// The order tells every two names apart, so one index finds a name as it is and its case
// variants both.
class FoldedNames {
 public:
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    Iterator() = default;
    std::string_view operator*() const { return owner_->names_.At(*at_); }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++at_;
      return before;
    }
    bool operator==(const Iterator& other) const { return at_ == other.at_; }

   private:
    friend class FoldedNames;
    Iterator(const FoldedNames* owner, std::vector<uint32_t>::const_iterator at)
        : owner_(owner), at_(at) {}

    const FoldedNames* owner_ = nullptr;
    std::vector<uint32_t>::const_iterator at_;
  };

  Iterator begin() const { return {this, index_.begin()}; }
  Iterator end() const { return {this, index_.end()}; }
  size_t size() const { return index_.size(); }
  bool empty() const { return index_.empty(); }

  // The first name that does not come before `name`.
  Iterator lower_bound(std::string_view name) const;
  bool contains(std::string_view name) const;

  // A reading's names, in any order and each once, are added unordered and ordered once at the
  // end: one sort instead of an insertion each. False when the name cannot be held (past the
  // positions' reach); lookups wait for Order.
  bool AddUnordered(std::string_view name);
  void Order();

  // Brings the names to what the changes say, the last change of a name deciding, in one pass
  // over the index. False, with the names as they were, when an added name cannot be held.
  bool Apply(const std::vector<EntryChange>& changes);

  void clear();

 private:
  // Stores the names again in index order, leaving out those no longer indexed.
  void Repack();

  PackedNames names_;  // including names no longer indexed
  std::vector<uint32_t> index_;
  size_t unindexedBytes_ = 0;
};

}  // namespace descpull
