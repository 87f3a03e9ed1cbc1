#include "archive/codecs/ppmd7.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "archive/checks/stored_fields.h"

namespace descpull {
namespace {

constexpr unsigned kMinOrder = 2, kMaxOrder = 64;
constexpr uint32_t kMinMemory = 1 << 11, kMaxMemory = 0xFFFFFFFF - 12 * 3;

// The model's memory is cut into units of 12 bytes: a context takes one, its states (6 bytes
// each) half a unit apiece. Free blocks are kept in lists by size, in 38 steps up to 128 units.
constexpr uint32_t kUnitSize = 12;
constexpr uint32_t kStateSize = 6;
constexpr unsigned kIndexCount = 38;
constexpr unsigned kLargestBlock = 128;

constexpr unsigned kMaxFreq = 124;
constexpr unsigned kIntBits = 7, kPeriodBits = 7;
constexpr uint32_t kBinScale = 1 << (kIntBits + kPeriodBits);
constexpr uint32_t kTopValue = 1 << 24;
constexpr uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3,
                                     0x64A1, 0x5ABC, 0x6632, 0x6051};
constexpr uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

// Where the fields lie. A context: its number of states, the sum of their frequencies and where
// they are, and its suffix (the context one byte shorter); a context of one state holds it in
// place of the sum and the pointer. A state: its symbol, frequency and successor (the context
// that follows it, or the text where none was made yet). A free block while blocks are glued: a
// stamp (zero, where a used block has its first field), its units, and its neighbours in a list.
constexpr uint32_t kNumStats = 0, kSummFreq = 2, kStats = 4, kSuffix = 8, kOneState = 2;
constexpr uint32_t kSymbol = 0, kFreq = 1, kSuccessor = 2;
constexpr uint32_t kStamp = 0, kNodeUnits = 2, kNext = 4, kPrev = 8;

// The tables that the method fixes, the same for every model.
struct Tables {
  uint8_t indexToUnits[kIndexCount];
  uint8_t unitsToIndex[kLargestBlock];
  uint8_t binIndexOfStats[256];  // by the number of a suffix's states less one
  uint8_t seeIndexOfStats[256];  // by the number of states not masked less one
  uint8_t highBitsFlag[256];     // 8 for a symbol from 0x40
};

Tables MakeTables() {
  Tables t{};
  unsigned k = 0;
  for (unsigned i = 0; i < kIndexCount; ++i) {
    unsigned step = i >= 12 ? 4 : (i >> 2) + 1;
    for (; step > 0; --step) t.unitsToIndex[k++] = static_cast<uint8_t>(i);
    t.indexToUnits[i] = static_cast<uint8_t>(k);
  }
  t.binIndexOfStats[0] = 0;
  t.binIndexOfStats[1] = 2;
  std::memset(t.binIndexOfStats + 2, 4, 9);
  std::memset(t.binIndexOfStats + 11, 6, 256 - 11);
  unsigned i = 0;
  for (; i < 3; ++i) t.seeIndexOfStats[i] = static_cast<uint8_t>(i);
  for (unsigned m = i, step = 1; i < 256; ++i) {
    t.seeIndexOfStats[i] = static_cast<uint8_t>(m);
    if (--step == 0) step = ++m - 2;
  }
  for (unsigned symbol = 0x40; symbol < 256; ++symbol) t.highBitsFlag[symbol] = 8;
  return t;
}

const Tables& MethodTables() {
  static const Tables tables = MakeTables();
  return tables;
}

// 7-Zip's range decoder for PPMd: the first byte is zero, the code the next four.
class RangeDecoder {
 public:
  explicit RangeDecoder(std::string_view in) : in_(in) {}

  bool Start() {
    if (NextByte() != 0) return false;
    for (int i = 0; i < 4; ++i) code_ = code_ << 8 | NextByte();
    return code_ != 0xFFFFFFFF && !overrun_;
  }
  // Reading on past the stream's end is damage, as 7-Zip takes it.
  bool Overrun() const { return overrun_; }

  // Past every frequency where the total is zero, which only a damaged model can give.
  uint32_t Threshold(uint32_t total) {
    if (total == 0) return UINT32_MAX;
    range_ /= total;
    return code_ / range_;
  }
  void Decode(uint32_t start, uint32_t size) {
    code_ -= start * range_;
    range_ *= size;
    Normalize();
  }
  unsigned DecodeBit(uint32_t size0) {
    uint32_t bound = (range_ >> 14) * size0;
    unsigned bit = code_ < bound ? 0 : 1;
    if (bit == 0) {
      range_ = bound;
    } else {
      code_ -= bound;
      range_ -= bound;
    }
    Normalize();
    return bit;
  }

 private:
  uint8_t NextByte() {
    if (at_ < in_.size()) return static_cast<uint8_t>(in_[at_++]);
    overrun_ = true;
    return 0;
  }
  void Normalize() {
    while (range_ < kTopValue) {
      code_ = code_ << 8 | NextByte();
      range_ <<= 8;
    }
  }

  std::string_view in_;
  size_t at_ = 0;
  bool overrun_ = false;
  uint32_t range_ = 0xFFFFFFFF;
  uint32_t code_ = 0;
};

// An adaptive estimate of the escape's frequency in contexts with masked symbols.
struct See {
  uint16_t summ = 0;
  uint8_t shift = 0;
  uint8_t count = 0;
};

void UpdateSee(See& see) {
  if (see.shift < kPeriodBits && --see.count == 0) {
    see.summ = static_cast<uint16_t>(see.summ << 1);
    see.count = static_cast<uint8_t>(3 << see.shift++);
  }
}

struct FreeDeleter {
  void operator()(uint8_t* bytes) const { std::free(bytes); }
};

// The model: contexts and states in one block of memory, referred to by offsets from its start
// (0 is none). Contexts are taken from its top down, states from the units' start up, and the
// text of the bytes seen grows from the bottom; a full memory starts the model afresh, as the
// packer's does at the same byte.
class Model {
 public:
  Model(uint8_t* base, uint32_t size, unsigned order)
      : tables_(MethodTables()),
        base_(base),
        size_(size),
        alignOffset_(4 - (size & 3)),
        maxOrder_(order) {
    Restart();
  }

  // The next byte; -1 for the end mark, -2 for what no packer writes.
  int DecodeSymbol(RangeDecoder& rc);
  // Whether the room between the states and the contexts, or the text's, ever ran out: from there
  // on, a model of more memory would have gone on otherwise.
  bool RanOutOfRoom() const { return ranOutOfRoom_; }

 private:
  uint16_t Load16(uint32_t at) const {
    uint16_t value;
    std::memcpy(&value, base_ + at, sizeof value);
    return value;
  }
  uint32_t Load32(uint32_t at) const {
    uint32_t value;
    std::memcpy(&value, base_ + at, sizeof value);
    return value;
  }
  void Store16(uint32_t at, unsigned value) {
    uint16_t narrow = static_cast<uint16_t>(value);
    std::memcpy(base_ + at, &narrow, sizeof narrow);
  }
  void Store32(uint32_t at, uint32_t value) { std::memcpy(base_ + at, &value, sizeof value); }

  unsigned NumStats(uint32_t c) const { return Load16(c + kNumStats); }
  void SetNumStats(uint32_t c, unsigned n) { Store16(c + kNumStats, n); }
  unsigned SummFreq(uint32_t c) const { return Load16(c + kSummFreq); }
  void SetSummFreq(uint32_t c, unsigned n) { Store16(c + kSummFreq, n); }
  uint32_t Stats(uint32_t c) const { return Load32(c + kStats); }
  void SetStats(uint32_t c, uint32_t s) { Store32(c + kStats, s); }
  uint32_t Suffix(uint32_t c) const { return Load32(c + kSuffix); }
  void SetSuffix(uint32_t c, uint32_t s) { Store32(c + kSuffix, s); }
  static uint32_t OneState(uint32_t c) { return c + kOneState; }

  uint8_t Symbol(uint32_t s) const { return base_[s + kSymbol]; }
  void SetSymbol(uint32_t s, unsigned symbol) { base_[s + kSymbol] = static_cast<uint8_t>(symbol); }
  unsigned Freq(uint32_t s) const { return base_[s + kFreq]; }
  void SetFreq(uint32_t s, unsigned freq) { base_[s + kFreq] = static_cast<uint8_t>(freq); }
  uint32_t Successor(uint32_t s) const {
    return Load16(s + kSuccessor) | static_cast<uint32_t>(Load16(s + kSuccessor + 2)) << 16;
  }
  void SetSuccessor(uint32_t s, uint32_t successor) {
    Store16(s + kSuccessor, successor & 0xFFFF);
    Store16(s + kSuccessor + 2, successor >> 16);
  }
  void CopyState(uint32_t to, uint32_t from) { std::memmove(base_ + to, base_ + from, kStateSize); }
  void SwapStates(uint32_t a, uint32_t b) {
    uint8_t held[kStateSize];
    std::memcpy(held, base_ + a, kStateSize);
    std::memcpy(base_ + a, base_ + b, kStateSize);
    std::memcpy(base_ + b, held, kStateSize);
  }

  unsigned UnitsToIndex(unsigned units) const { return tables_.unitsToIndex[units - 1]; }
  unsigned IndexToUnits(unsigned index) const { return tables_.indexToUnits[index]; }

  void Restart();
  void RestartWhenFull() {
    ranOutOfRoom_ = true;
    Restart();
  }
  void InsertNode(uint32_t node, unsigned index);
  uint32_t RemoveNode(unsigned index);
  void SplitBlock(uint32_t block, unsigned oldIndex, unsigned newIndex);
  void GlueFreeBlocks();
  uint32_t AllocUnitsRare(unsigned index);
  uint32_t AllocUnits(unsigned index);
  uint32_t AllocContext();
  uint32_t ShrinkUnits(uint32_t block, unsigned oldUnits, unsigned newUnits);
  uint32_t CreateSuccessors(bool skip);
  void UpdateModel();
  void Rescale();
  See& MakeEscFreq(unsigned numMasked, uint32_t& escFreq);
  void NextContext();
  void UpdateFirst();
  void UpdateOther();
  void UpdateBinary();
  void UpdateAfterEscape();
  uint16_t& BinSumm();

  const Tables& tables_;
  uint8_t* base_;
  uint32_t size_;
  uint32_t alignOffset_;
  unsigned maxOrder_;
  bool ranOutOfRoom_ = false;

  uint32_t text_ = 0, unitsStart_ = 0, loUnit_ = 0, hiUnit_ = 0;
  unsigned glueCount_ = 0;
  uint32_t freeList_[kIndexCount] = {};
  uint32_t minContext_ = 0, maxContext_ = 0, foundState_ = 0;
  unsigned orderFall_ = 0, initEsc_ = 0, prevSuccess_ = 0, highBitsFlag_ = 0;
  int32_t runLength_ = 0, initRunLength_ = 0;
  See see_[25][16];
  See dummySee_;
  uint16_t binSumm_[128][64] = {};
};

void Model::Restart() {
  std::memset(freeList_, 0, sizeof freeList_);
  text_ = alignOffset_;
  hiUnit_ = text_ + size_;
  loUnit_ = unitsStart_ = hiUnit_ - size_ / 8 / kUnitSize * 7 * kUnitSize;
  glueCount_ = 0;

  orderFall_ = maxOrder_;
  runLength_ = initRunLength_ = -static_cast<int32_t>(maxOrder_ < 12 ? maxOrder_ : 12) - 1;
  prevSuccess_ = 0;

  hiUnit_ -= kUnitSize;
  minContext_ = maxContext_ = hiUnit_;
  SetSuffix(minContext_, 0);
  SetNumStats(minContext_, 256);
  SetSummFreq(minContext_, 256 + 1);
  foundState_ = loUnit_;
  SetStats(minContext_, foundState_);
  loUnit_ += 256 / 2 * kUnitSize;
  for (unsigned i = 0; i < 256; ++i) {
    uint32_t s = foundState_ + i * kStateSize;
    SetSymbol(s, i);
    SetFreq(s, 1);
    SetSuccessor(s, 0);
  }
  for (unsigned i = 0; i < 128; ++i)
    for (unsigned k = 0; k < 8; ++k)
      for (unsigned m = 0; m < 64; m += 8)
        binSumm_[i][k + m] = static_cast<uint16_t>(kBinScale - kInitBinEsc[k] / (i + 2));
  for (unsigned i = 0; i < 25; ++i)
    for (See& see : see_[i]) {
      see.shift = kPeriodBits - 4;
      see.summ = static_cast<uint16_t>((5 * i + 10) << see.shift);
      see.count = 4;
    }
  dummySee_ = See{.summ = 0, .shift = kPeriodBits, .count = 64};
}

void Model::InsertNode(uint32_t node, unsigned index) {
  Store32(node, freeList_[index]);
  freeList_[index] = node;
}

uint32_t Model::RemoveNode(unsigned index) {
  uint32_t node = freeList_[index];
  freeList_[index] = Load32(node);
  return node;
}

// The units of a block past its first IndexToUnits(newIndex) go back to the free lists.
void Model::SplitBlock(uint32_t block, unsigned oldIndex, unsigned newIndex) {
  unsigned units = IndexToUnits(oldIndex) - IndexToUnits(newIndex);
  uint32_t rest = block + IndexToUnits(newIndex) * kUnitSize;
  unsigned index = UnitsToIndex(units);
  if (IndexToUnits(index) != units) {
    unsigned first = IndexToUnits(--index);
    InsertNode(rest + first * kUnitSize, units - first - 1);
  }
  InsertNode(rest, index);
}

// Neighbouring free blocks become one, and go back to the lists in the largest sizes they hold.
void Model::GlueFreeBlocks() {
  uint32_t head = alignOffset_ + size_;  // the unit past the memory, kept for this
  uint32_t n = head;
  glueCount_ = 255;
  for (unsigned i = 0; i < kIndexCount; ++i) {
    unsigned units = IndexToUnits(i);
    uint32_t next = freeList_[i];
    freeList_[i] = 0;
    while (next != 0) {
      uint32_t node = next;
      Store32(node + kNext, n);
      Store32(n + kPrev, node);
      n = node;
      next = Load32(node);
      Store16(node + kStamp, 0);
      Store16(node + kNodeUnits, units);
    }
  }
  Store16(head + kStamp, 1);
  Store32(head + kNext, n);
  Store32(n + kPrev, head);
  if (loUnit_ != hiUnit_) Store16(loUnit_ + kStamp, 1);

  while (n != head) {
    uint32_t node = n;
    uint32_t units = Load16(node + kNodeUnits);
    while (true) {
      uint32_t node2 = node + units * kUnitSize;
      units += Load16(node2 + kNodeUnits);
      if (Load16(node2 + kStamp) != 0 || units >= 0x10000) break;
      Store32(Load32(node2 + kPrev) + kNext, Load32(node2 + kNext));
      Store32(Load32(node2 + kNext) + kPrev, Load32(node2 + kPrev));
      Store16(node + kNodeUnits, units);
    }
    n = Load32(node + kNext);
  }

  for (n = Load32(head + kNext); n != head;) {
    uint32_t node = n;
    uint32_t next = Load32(node + kNext);
    unsigned units = Load16(node + kNodeUnits);
    for (; units > kLargestBlock; units -= kLargestBlock, node += kLargestBlock * kUnitSize)
      InsertNode(node, kIndexCount - 1);
    unsigned index = UnitsToIndex(units);
    if (IndexToUnits(index) != units) {
      unsigned first = IndexToUnits(--index);
      InsertNode(node + first * kUnitSize, units - first - 1);
    }
    InsertNode(node, index);
    n = next;
  }
}

// A block when neither its list nor the gap between states and contexts has one: after gluing,
// from a larger list, or from the top of the text; 0 when the memory is full.
uint32_t Model::AllocUnitsRare(unsigned index) {
  ranOutOfRoom_ = true;
  if (glueCount_ == 0) {
    GlueFreeBlocks();
    if (freeList_[index] != 0) return RemoveNode(index);
  }
  unsigned i = index;
  do {
    if (++i == kIndexCount) {
      uint32_t bytes = IndexToUnits(index) * kUnitSize;
      --glueCount_;
      if (unitsStart_ - text_ <= bytes) return 0;
      unitsStart_ -= bytes;
      return unitsStart_;
    }
  } while (freeList_[i] == 0);
  uint32_t block = RemoveNode(i);
  SplitBlock(block, i, index);
  return block;
}

uint32_t Model::AllocUnits(unsigned index) {
  if (freeList_[index] != 0) return RemoveNode(index);
  uint32_t bytes = IndexToUnits(index) * kUnitSize;
  if (bytes <= hiUnit_ - loUnit_) {
    uint32_t block = loUnit_;
    loUnit_ += bytes;
    return block;
  }
  return AllocUnitsRare(index);
}

uint32_t Model::AllocContext() {
  if (hiUnit_ != loUnit_) return hiUnit_ -= kUnitSize;
  ranOutOfRoom_ = true;
  if (freeList_[0] != 0) return RemoveNode(0);
  return AllocUnitsRare(0);
}

uint32_t Model::ShrinkUnits(uint32_t block, unsigned oldUnits, unsigned newUnits) {
  unsigned oldIndex = UnitsToIndex(oldUnits);
  unsigned newIndex = UnitsToIndex(newUnits);
  if (oldIndex == newIndex) return block;
  if (freeList_[newIndex] != 0) {
    uint32_t moved = RemoveNode(newIndex);
    std::memcpy(base_ + moved, base_ + block, newUnits * kUnitSize);
    InsertNode(block, oldIndex);
    return moved;
  }
  SplitBlock(block, oldIndex, newIndex);
  return block;
}

// The contexts that the found symbol leads to, made along the suffixes that still point into the
// text; 0 when the memory is full.
uint32_t Model::CreateSuccessors(bool skip) {
  uint32_t c = minContext_;
  uint32_t upBranch = Successor(foundState_);
  uint32_t ps[kMaxOrder];
  unsigned numPs = 0;
  if (!skip) ps[numPs++] = foundState_;
  uint8_t symbol = Symbol(foundState_);
  while (Suffix(c) != 0) {
    c = Suffix(c);
    uint32_t s = OneState(c);
    if (NumStats(c) != 1)
      for (s = Stats(c); Symbol(s) != symbol; s += kStateSize) {
      }
    uint32_t successor = Successor(s);
    if (successor != upBranch) {
      c = successor;
      if (numPs == 0) return c;
      break;
    }
    ps[numPs++] = s;
  }

  uint8_t upSymbol = base_[upBranch];
  unsigned upFreq;
  if (NumStats(c) == 1) {
    upFreq = Freq(OneState(c));
  } else {
    uint32_t s = Stats(c);
    for (; Symbol(s) != upSymbol; s += kStateSize) {
    }
    uint32_t cf = Freq(s) - 1;
    uint32_t s0 = SummFreq(c) - NumStats(c) - cf;
    // A damaged stream may leave the context no other frequency: no division by zero then.
    upFreq = 1 + (2 * cf <= s0 ? (5 * cf > s0 ? 1 : 0)
                               : (2 * cf + 3 * s0 - 1) / std::max<uint32_t>(2 * s0, 1));
  }
  while (numPs != 0) {
    uint32_t c1 = AllocContext();
    if (c1 == 0) return 0;
    SetNumStats(c1, 1);
    uint32_t one = OneState(c1);
    SetSymbol(one, upSymbol);
    SetFreq(one, upFreq);
    SetSuccessor(one, upBranch + 1);
    SetSuffix(c1, c);
    SetSuccessor(ps[--numPs], c1);
    c = c1;
  }
  return c;
}

void Model::UpdateModel() {
  uint32_t fSuccessor = Successor(foundState_);
  uint8_t symbol = Symbol(foundState_);
  unsigned foundFreq = Freq(foundState_);
  if (foundFreq < kMaxFreq / 4 && Suffix(minContext_) != 0) {
    uint32_t c = Suffix(minContext_);
    if (NumStats(c) == 1) {
      uint32_t s = OneState(c);
      if (Freq(s) < 32) SetFreq(s, Freq(s) + 1);
    } else {
      uint32_t s = Stats(c);
      if (Symbol(s) != symbol) {
        do s += kStateSize;
        while (Symbol(s) != symbol);
        if (Freq(s) >= Freq(s - kStateSize)) {
          SwapStates(s, s - kStateSize);
          s -= kStateSize;
        }
      }
      if (Freq(s) < kMaxFreq - 9) {
        SetFreq(s, Freq(s) + 2);
        SetSummFreq(c, SummFreq(c) + 2);
      }
    }
  }

  if (orderFall_ == 0) {
    minContext_ = maxContext_ = CreateSuccessors(true);
    if (minContext_ == 0) return RestartWhenFull();
    SetSuccessor(foundState_, minContext_);
    return;
  }

  base_[text_++] = symbol;
  uint32_t successor = text_;
  if (text_ >= unitsStart_) return RestartWhenFull();

  if (fSuccessor != 0) {
    if (fSuccessor <= successor) {  // still the text: no context was made for it yet
      uint32_t made = CreateSuccessors(false);
      if (made == 0) return RestartWhenFull();
      fSuccessor = made;
    }
    if (--orderFall_ == 0) {
      successor = fSuccessor;
      text_ -= maxContext_ != minContext_ ? 1 : 0;
    }
  } else {
    SetSuccessor(foundState_, successor);
    fSuccessor = minContext_;
  }

  unsigned ns = NumStats(minContext_);
  unsigned s0 = SummFreq(minContext_) - ns - (foundFreq - 1);
  for (uint32_t c = maxContext_; c != minContext_; c = Suffix(c)) {
    unsigned ns1 = NumStats(c);
    if (ns1 != 1) {
      if ((ns1 & 1) == 0) {  // the states fill their units: one more unit
        unsigned oldUnits = ns1 >> 1;
        unsigned index = UnitsToIndex(oldUnits);
        if (index != UnitsToIndex(oldUnits + 1)) {
          uint32_t block = AllocUnits(index + 1);
          if (block == 0) return RestartWhenFull();
          std::memcpy(base_ + block, base_ + Stats(c), oldUnits * kUnitSize);
          InsertNode(Stats(c), index);
          SetStats(c, block);
        }
      }
      unsigned summ = SummFreq(c);
      SetSummFreq(c, summ + (2 * ns1 < ns ? 1 : 0) +
                         2 * ((4 * ns1 <= ns ? 1 : 0) & (summ <= 8 * ns1 ? 1 : 0)));
    } else {
      uint32_t s = AllocUnits(0);
      if (s == 0) return RestartWhenFull();
      CopyState(s, OneState(c));
      SetStats(c, s);
      SetFreq(s, Freq(s) < kMaxFreq / 4 - 1 ? Freq(s) * 2 : kMaxFreq - 4);
      SetSummFreq(c, Freq(s) + initEsc_ + (ns > 3 ? 1 : 0));
    }
    uint32_t cf = 2 * foundFreq * (SummFreq(c) + 6);
    uint32_t sf = s0 + SummFreq(c);
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf ? 1 : 0) + (cf >= 4 * sf ? 1 : 0);
      SetSummFreq(c, SummFreq(c) + 3);
    } else {
      cf = 4 + (cf >= 9 * sf ? 1 : 0) + (cf >= 12 * sf ? 1 : 0) + (cf >= 15 * sf ? 1 : 0);
      SetSummFreq(c, SummFreq(c) + cf);
    }
    uint32_t s = Stats(c) + ns1 * kStateSize;
    SetSuccessor(s, successor);
    SetSymbol(s, symbol);
    SetFreq(s, cf);
    SetNumStats(c, ns1 + 1);
  }
  maxContext_ = minContext_ = fSuccessor;
}

// Halves the frequencies of the current context, keeping its states sorted by them, and drops
// the states that fall to zero.
void Model::Rescale() {
  uint32_t stats = Stats(minContext_);
  uint32_t s = foundState_;
  {
    uint8_t held[kStateSize];
    std::memcpy(held, base_ + s, kStateSize);
    for (; s != stats; s -= kStateSize) CopyState(s, s - kStateSize);
    std::memcpy(base_ + s, held, kStateSize);
  }
  unsigned escFreq = SummFreq(minContext_) - Freq(s);
  unsigned adder = orderFall_ != 0 ? 1 : 0;
  SetFreq(s, (Freq(s) + 4 + adder) >> 1);
  unsigned sumFreq = Freq(s);

  unsigned i = NumStats(minContext_) - 1;
  do {
    s += kStateSize;
    escFreq -= Freq(s);
    SetFreq(s, (Freq(s) + adder) >> 1);
    sumFreq += Freq(s);
    if (Freq(s) > Freq(s - kStateSize)) {
      uint8_t held[kStateSize];
      std::memcpy(held, base_ + s, kStateSize);
      uint32_t s1 = s;
      do {
        CopyState(s1, s1 - kStateSize);
        s1 -= kStateSize;
      } while (s1 != stats && held[kFreq] > Freq(s1 - kStateSize));
      std::memcpy(base_ + s1, held, kStateSize);
    }
  } while (--i);

  if (Freq(s) == 0) {
    unsigned numStats = NumStats(minContext_);
    do {
      ++i;
      s -= kStateSize;
    } while (Freq(s) == 0);
    escFreq += i;
    SetNumStats(minContext_, numStats - i);
    if (NumStats(minContext_) == 1) {
      uint8_t held[kStateSize];
      std::memcpy(held, base_ + stats, kStateSize);
      do {
        held[kFreq] = static_cast<uint8_t>(held[kFreq] - (held[kFreq] >> 1));
        escFreq >>= 1;
      } while (escFreq > 1);
      InsertNode(stats, UnitsToIndex((numStats + 1) >> 1));
      foundState_ = OneState(minContext_);
      std::memcpy(base_ + foundState_, held, kStateSize);
      return;
    }
    unsigned n0 = (numStats + 1) >> 1;
    unsigned n1 = (NumStats(minContext_) + 1) >> 1;
    if (n0 != n1) SetStats(minContext_, ShrinkUnits(stats, n0, n1));
  }
  SetSummFreq(minContext_, sumFreq + escFreq - (escFreq >> 1));
  foundState_ = Stats(minContext_);
}

// The escape's frequency in the current context with `numMasked` of its symbols masked, and the
// estimate it came from.
See& Model::MakeEscFreq(unsigned numMasked, uint32_t& escFreq) {
  unsigned numStats = NumStats(minContext_);
  unsigned nonMasked = numStats - numMasked;
  if (numStats == 256) {
    escFreq = 1;
    return dummySee_;
  }
  See& see = see_[tables_.seeIndexOfStats[nonMasked - 1]]
                 [(nonMasked < NumStats(Suffix(minContext_)) - numStats ? 1 : 0) +
                  2 * (SummFreq(minContext_) < 11 * numStats ? 1 : 0) +
                  4 * (numMasked > nonMasked ? 1 : 0) + highBitsFlag_];
  unsigned r = see.summ >> see.shift;
  see.summ = static_cast<uint16_t>(see.summ - r);
  escFreq = r + (r == 0 ? 1 : 0);
  return see;
}

void Model::NextContext() {
  uint32_t c = Successor(foundState_);
  if (orderFall_ == 0 && c > text_) {
    minContext_ = maxContext_ = c;
  } else {
    UpdateModel();
  }
}

// After the first state of a context was found.
void Model::UpdateFirst() {
  prevSuccess_ = 2 * Freq(foundState_) > SummFreq(minContext_) ? 1 : 0;
  runLength_ += static_cast<int32_t>(prevSuccess_);
  SetSummFreq(minContext_, SummFreq(minContext_) + 4);
  SetFreq(foundState_, Freq(foundState_) + 4);
  if (Freq(foundState_) > kMaxFreq) Rescale();
  NextContext();
}

// After another state of the context it was first looked for in.
void Model::UpdateOther() {
  uint32_t s = foundState_;
  SetFreq(s, Freq(s) + 4);
  SetSummFreq(minContext_, SummFreq(minContext_) + 4);
  if (Freq(s) > Freq(s - kStateSize)) {
    SwapStates(s, s - kStateSize);
    foundState_ = s -= kStateSize;
    if (Freq(s) > kMaxFreq) Rescale();
  }
  NextContext();
}

void Model::UpdateBinary() {
  SetFreq(foundState_, Freq(foundState_) + (Freq(foundState_) < 128 ? 1 : 0));
  prevSuccess_ = 1;
  ++runLength_;
  NextContext();
}

// After a state found in a shorter context, past escapes.
void Model::UpdateAfterEscape() {
  SetSummFreq(minContext_, SummFreq(minContext_) + 4);
  SetFreq(foundState_, Freq(foundState_) + 4);
  if (Freq(foundState_) > kMaxFreq) Rescale();
  runLength_ = initRunLength_;
  UpdateModel();
}

// The probability of a binary context's one state, by its frequency and its surroundings.
uint16_t& Model::BinSumm() {
  uint32_t one = OneState(minContext_);
  highBitsFlag_ = tables_.highBitsFlag[Symbol(foundState_)];
  return binSumm_[Freq(one) - 1][prevSuccess_ +
                                 tables_.binIndexOfStats[NumStats(Suffix(minContext_)) - 1] +
                                 highBitsFlag_ + 2 * tables_.highBitsFlag[Symbol(one)] +
                                 ((runLength_ >> 26) & 0x20)];
}

int Model::DecodeSymbol(RangeDecoder& rc) {
  int8_t charMask[256];
  if (NumStats(minContext_) != 1) {
    uint32_t s = Stats(minContext_);
    unsigned summFreq = SummFreq(minContext_);
    uint32_t count = rc.Threshold(summFreq);
    uint32_t hiCnt = Freq(s);
    if (count < hiCnt) {
      rc.Decode(0, Freq(s));
      foundState_ = s;
      uint8_t symbol = Symbol(s);
      UpdateFirst();
      return symbol;
    }
    prevSuccess_ = 0;
    unsigned i = NumStats(minContext_) - 1;
    do {
      s += kStateSize;
      if ((hiCnt += Freq(s)) > count) {
        rc.Decode(hiCnt - Freq(s), Freq(s));
        foundState_ = s;
        uint8_t symbol = Symbol(s);
        UpdateOther();
        return symbol;
      }
    } while (--i);
    if (count >= summFreq) return -2;
    highBitsFlag_ = tables_.highBitsFlag[Symbol(foundState_)];
    rc.Decode(hiCnt, summFreq - hiCnt);
    std::memset(charMask, -1, sizeof charMask);
    charMask[Symbol(s)] = 0;
    i = NumStats(minContext_) - 1;
    do {
      s -= kStateSize;
      charMask[Symbol(s)] = 0;
    } while (--i);
  } else {
    uint16_t& prob = BinSumm();
    if (rc.DecodeBit(prob) == 0) {
      prob = static_cast<uint16_t>(prob + (1 << kIntBits) - ((prob + 32) >> kPeriodBits));
      foundState_ = OneState(minContext_);
      uint8_t symbol = Symbol(foundState_);
      UpdateBinary();
      return symbol;
    }
    prob = static_cast<uint16_t>(prob - ((prob + 32) >> kPeriodBits));
    initEsc_ = kExpEscape[prob >> 10];
    std::memset(charMask, -1, sizeof charMask);
    charMask[Symbol(OneState(minContext_))] = 0;
    prevSuccess_ = 0;
  }
  while (true) {
    uint32_t ps[256];
    unsigned numMasked = NumStats(minContext_);
    do {
      ++orderFall_;
      if (Suffix(minContext_) == 0) return -1;
      minContext_ = Suffix(minContext_);
    } while (NumStats(minContext_) == numMasked);
    uint32_t hiCnt = 0;
    uint32_t s = Stats(minContext_);
    unsigned i = 0;
    unsigned num = NumStats(minContext_) - numMasked;
    do {
      int k = charMask[Symbol(s)];
      hiCnt += Freq(s) & static_cast<unsigned>(k);
      ps[i] = s;
      s += kStateSize;
      i -= static_cast<unsigned>(k);
    } while (i != num);

    uint32_t freqSum;
    See& see = MakeEscFreq(numMasked, freqSum);
    freqSum += hiCnt;
    uint32_t count = rc.Threshold(freqSum);
    if (count < hiCnt) {
      unsigned k = 0;
      for (hiCnt = 0; (hiCnt += Freq(ps[k])) <= count; ++k) {
      }
      s = ps[k];
      rc.Decode(hiCnt - Freq(s), Freq(s));
      UpdateSee(see);
      foundState_ = s;
      uint8_t symbol = Symbol(s);
      UpdateAfterEscape();
      return symbol;
    }
    if (count >= freqSum) return -2;
    rc.Decode(hiCnt, freqSum - hiCnt);
    see.summ = static_cast<uint16_t>(see.summ + freqSum);
    do charMask[Symbol(ps[--i])] = 0;
    while (i != 0);
  }
}

}  // namespace

PpmdDecoded DecodePpmd7(std::string_view packed, std::string_view properties, uint64_t from,
                        uint64_t end, uint64_t largestMemory, std::string& bytes) {
  constexpr size_t kPropertiesSize = 5;
  if (properties.size() != kPropertiesSize) return PpmdDecoded::kDamaged;
  unsigned order = static_cast<uint8_t>(properties[0]);
  uint32_t declared = Le32(properties, 1);
  if (order < kMinOrder || order > kMaxOrder || declared < kMinMemory || declared > kMaxMemory)
    return PpmdDecoded::kDamaged;
  // A model uses its memory in the same way whatever its size until the room between its states
  // and its contexts (or its text's) runs out, so a smaller one decodes the same bytes up to
  // there; past it, only the declared size would.
  uint32_t memory =
      static_cast<uint32_t>(std::clamp<uint64_t>(largestMemory, kMinMemory, declared));
  // Allocated as malloc leaves it: the model touches only what it uses, so the pages of a large
  // memory that a short stream never reaches are never had.
  uint32_t alignOffset = 4 - (memory & 3);
  std::unique_ptr<uint8_t, FreeDeleter> base(
      static_cast<uint8_t*>(std::malloc(size_t{alignOffset} + memory + kUnitSize)));
  if (!base) return PpmdDecoded::kDamaged;
  std::memset(base.get(), 0, alignOffset);  // what the root's missing suffix reads as
  RangeDecoder rc(packed);
  if (!rc.Start()) return PpmdDecoded::kDamaged;
  Model model(base.get(), memory, order);
  for (uint64_t at = 0; at < end; ++at) {
    int symbol = model.DecodeSymbol(rc);
    if (model.RanOutOfRoom() && memory < declared) return PpmdDecoded::kOverMemory;
    if (symbol < 0 || rc.Overrun()) return PpmdDecoded::kDamaged;
    if (at >= from) bytes.push_back(static_cast<char>(symbol));
  }
  return PpmdDecoded::kWhole;
}

}  // namespace descpull
