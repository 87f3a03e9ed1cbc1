#include "archive/codecs/ace_codes.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace descpull {
namespace {

// Symbols by the width of their code, widest first, as ACE's own partition sort orders them.
void SortByWidth(std::vector<uint8_t>& keys, std::vector<uint16_t>& symbols, int left, int right) {
  int low = left, high = right;
  uint8_t pivot = keys[right];
  auto swap = [&](int a, int b) {
    std::swap(keys[a], keys[b]);
    std::swap(symbols[a], symbols[b]);
  };
  for (;;) {
    while (keys[low] > pivot) ++low;
    while (keys[high] < pivot) --high;
    if (low <= high) swap(low++, high--);
    if (low >= high) break;
  }
  if (left < high) {
    if (left < high - 1)
      SortByWidth(keys, symbols, left, high);
    else if (keys[left] < keys[high])
      swap(left, high);
  }
  if (right > low) {
    if (low < right - 1)
      SortByWidth(keys, symbols, low, right);
    else if (keys[low] < keys[right])
      swap(low, right);
  }
}

}  // namespace

bool AssignAceCodes(std::span<uint8_t> widths, int tableWidth, std::vector<uint16_t>& table) {
  table.assign(size_t{1} << tableWidth, kNoAceSymbol);
  int count = static_cast<int>(widths.size());
  if (count == 0) return false;
  std::vector<uint8_t> keys(widths.begin(), widths.end());
  std::vector<uint16_t> order(count);
  for (int i = 0; i < count; ++i) order[i] = static_cast<uint16_t>(i);
  if (count > 1) SortByWidth(keys, order, 0, count - 1);
  int used = 0;
  while (used < count && keys[used] != 0) ++used;
  if (used < 2) {
    // One symbol (or none) reads as one bit, yet fills the part of the table its width names.
    widths[order[0]] = 1;
    used = 1;
  }
  size_t at = 0;
  for (int i = used - 1; i >= 0 && at < table.size(); --i) {
    if (keys[i] > tableWidth) return false;
    size_t span = size_t{1} << (tableWidth - keys[i]);
    if (span > table.size() - at) return false;
    std::fill_n(table.begin() + static_cast<std::ptrdiff_t>(at), span, order[i]);
    at += span;
  }
  return true;
}

}  // namespace descpull
