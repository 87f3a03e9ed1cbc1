// The packed streams of ACE members: stored (method 0), ACE 1.0's LZ77 (method 1) and ACE 2.0's
// blocks (method 2: LZ77 whose output may pass through its delta or its E8/E9 filter, and sound
// samples between). ACE 2.0's picture mode is not decoded: a member that switches to it is
// damaged to us.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/checks/decoded.h"

namespace descpull {

enum class AceMethod : uint8_t { kStored = 0, kLz77 = 1, kBlocks = 2 };

// The members of one archive decoded in their order. A solid archive's members copy from the
// history of the members before them, so one stream decodes them all; each member's bits start
// afresh, only the history is carried. The history is what was decoded, never more.
class AceStream {
 public:
  // Decodes one member of `size` bytes from its `packed` bytes into `out` (emptied first), or
  // only onto the history where `out` is nullptr (a member passed over on the way to another).
  // kTooLong when the packed bytes are more than a member of that size can need; nothing is
  // added to the history unless the member is whole.
  Decoded Next(std::string_view packed, AceMethod method, uint64_t size, std::string* out);

  // The first `first` bytes (fewer than `size`) of a member that Next would decode, into `out`:
  // true when the stream holds them undamaged, `out` then holding them less the last few that a
  // filter may still change with what follows (see Router). The history is left as it was:
  // the same member can be decoded again, but no member after it.
  bool DecodeStart(std::string_view packed, AceMethod method, uint64_t size, uint64_t first,
                   std::string& out);

  // The bytes decoded so far, before any filter: what later members copy from.
  uint64_t historySize() const { return history_.size(); }

 private:
  std::string history_;
};

}  // namespace descpull
