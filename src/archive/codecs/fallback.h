// The one order in which a method that two decoders read is decoded, for every format: the
// cheaper decoder first (the faster, or the one that needs no library opened), whose output is
// taken only when it is the whole member at its stated size; the other, the fallback, judges
// every other stream (damaged, cut, too long, over the bound) as it always has. Both read the
// streams packers write alike, so the order changes the cost, not the bytes taken.
#pragma once

#include <string>

#include "archive/checks/decoded.h"

namespace descpull {

// `cheaper(out)` says whether it made the whole member in `out`; `fallback(out)` how it ended.
template <typename Cheaper, typename Fallback>
Decoded DecodeWithFallback(const Cheaper& cheaper, const Fallback& fallback, std::string& out) {
  if (cheaper(out)) return Decoded::kWhole;
  out.clear();
  return fallback(out);
}

}  // namespace descpull
