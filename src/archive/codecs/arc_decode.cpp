#include "archive/codecs/arc_decode.h"

#include <array>
#include <vector>

#include "archive/checks/stored_fields.h"
#include "archive/codecs/arc_crush.h"
#include "archive/codecs/arc_distill.h"
#include "archive/codecs/arc_hashed_lzw.h"
#include "archive/codecs/arc_output.h"
#include "archive/codecs/lzw_strings.h"

namespace descpull {
namespace {

// Squeezed: a count of tree nodes (below 257), the nodes as pairs of 16-bit children (a node's
// index, or -1 - value for a leaf), then the codes, least significant bit of each byte first.
// The value 256 ends the stream.
bool Unsqueeze(std::string_view packed, ArcOutput& out) {
  constexpr int kMostNodes = 256;
  constexpr int kEnd = 256;
  if (packed.size() < 2) return false;
  int nodes = static_cast<int16_t>(Le16(packed, 0));
  if (nodes < 0 || nodes > kMostNodes) return false;
  size_t treeEnd = 2 + 4 * static_cast<size_t>(nodes);
  if (packed.size() < treeEnd) return false;
  if (nodes == 0) return true;  // an empty member
  std::vector<std::array<int, 2>> children(nodes);
  for (int node = 0; node < nodes; ++node) {
    for (int side = 0; side < 2; ++side) {
      size_t at = 2 + 4 * static_cast<size_t>(node) + 2 * side;
      int child = static_cast<int16_t>(Le16(packed, at));
      if (child >= nodes || child < -(kEnd + 1)) return false;
      children[node][side] = child;
    }
  }
  // Bit by bit, least significant first: a code can be 256 bits long.
  int node = 0;
  for (size_t at = treeEnd; at < packed.size(); ++at) {
    uint8_t byte = static_cast<uint8_t>(packed[at]);
    for (int bit = 0; bit < 8; ++bit, byte >>= 1) {
      node = children[node][byte & 1];
      if (node >= 0) continue;
      int value = -(node + 1);
      if (value == kEnd) return true;
      out.Put(static_cast<uint8_t>(value));
      if (out.full()) return true;
      node = 0;
    }
  }
  return true;  // the stream's end: the member's size judges it
}

// The LZW codes of crunched and squashed members, least significant bit first. The packer
// wrote them in groups of eight of one width, and began a new group, at the next group's
// boundary, whenever the width changed.
class GroupedCodes {
 public:
  explicit GroupedCodes(std::string_view bytes) : bytes_(bytes) {}

  // A clearing code ends its group too.
  void EndGroup() { index_ = kGroup; }

  // The next code of `width` bits; false at the end of the stream.
  bool Next(int width, uint32_t& code) {
    if (index_ == kGroup || width != width_) {
      groupStart_ += static_cast<uint64_t>(width_) * kGroup;  // the bits of the whole group
      width_ = width;
      index_ = 0;
    }
    uint64_t at = groupStart_ + static_cast<uint64_t>(index_) * width;
    if (at + width > bytes_.size() * 8) return false;
    // A code of at most 13 bits at any bit offset lies within three bytes.
    size_t byte = at / 8;
    uint32_t window = 0;
    for (size_t i = 0; i < 3 && byte + i < bytes_.size(); ++i)
      window |= static_cast<uint32_t>(static_cast<uint8_t>(bytes_[byte + i])) << (8 * i);
    code = window >> (at % 8) & ((1u << width) - 1);
    ++index_;
    return true;
  }

 private:
  static constexpr int kGroup = 8;
  std::string_view bytes_;
  uint64_t groupStart_ = 0;  // in bits
  int width_ = 0;
  int index_ = kGroup;
};

// LZW with codes from 9 bits up to `widest`: 256 clears the table, 257 is the first free code.
// Each string of the table went out as the previous string and one byte more, so it is copied
// from where it went out instead of walked through the table. The run step, where there is one,
// follows on the whole stream.
bool UnpackLzw(std::string_view packed, int widest, ArcOutput& out) {
  constexpr int kFirstWidth = 9;
  constexpr uint32_t kClear = 256;
  constexpr uint32_t kFirstFree = 257;
  // The run step makes a byte of at most two: a longer stream before it is damaged.
  const size_t longest = out.runs() ? 2 * (out.size() + 1) : out.size() + 1;
  LzwStrings strings(kFirstFree, kFirstWidth, widest);
  std::string stream;  // what the codes gave, before the run step
  stream.reserve(longest);
  GroupedCodes reader(packed);
  uint32_t code = 0;
  while (reader.Next(strings.width(), code)) {
    if (code == kClear) {
      reader.EndGroup();
      strings.Clear();
      continue;
    }
    // A code not yet defined can only be the one about to be.
    if (code > strings.nextFree() || (code == strings.nextFree() && strings.afterClear()))
      return false;
    size_t length = strings.LengthOf(code);
    if (stream.size() + length > longest) break;  // too long: the member's size judges it
    strings.Append(code, length, stream);
  }
  out.PutBytes(stream);
  return true;
}

}  // namespace

bool IsDecodedArcMethod(uint8_t method) {
  switch (static_cast<ArcMethod>(method)) {
    case ArcMethod::kPacked:
    case ArcMethod::kSqueezed:
    case ArcMethod::kOldCrunched:
    case ArcMethod::kOldCrunchedPacked:
    case ArcMethod::kFastCrunched:
    case ArcMethod::kCrunched:
    case ArcMethod::kSquashed:
    case ArcMethod::kCrushed:
    case ArcMethod::kDistilled:
      return true;
  }
  return false;
}

bool DecodeArcMember(std::string_view packed, ArcMethod method, size_t size, std::string& out) {
  if (method == ArcMethod::kDistilled) return Undistill(packed, size, out);  // no run step
  // Crunched streams start with their widest code's width; ARC writes and reads only this one.
  constexpr uint8_t kCrunchedWidth = 12;
  constexpr int kSquashedWidth = 13;
  bool runs = method != ArcMethod::kSquashed && method != ArcMethod::kOldCrunched;
  ArcOutput output(runs, size, out);
  bool read = false;
  switch (method) {
    case ArcMethod::kPacked:
      output.PutBytes(packed);
      read = true;
      break;
    case ArcMethod::kSqueezed:
      read = Unsqueeze(packed, output);
      break;
    case ArcMethod::kOldCrunched:
    case ArcMethod::kOldCrunchedPacked:
      read = UnpackHashedLzw(packed, false, output);
      break;
    case ArcMethod::kFastCrunched:
      read = UnpackHashedLzw(packed, true, output);
      break;
    case ArcMethod::kCrunched:
      read = !packed.empty() && static_cast<uint8_t>(packed[0]) == kCrunchedWidth &&
             UnpackLzw(packed.substr(1), kCrunchedWidth, output);
      break;
    case ArcMethod::kSquashed:
      read = UnpackLzw(packed, kSquashedWidth, output);
      break;
    case ArcMethod::kCrushed:
      read = Uncrush(packed, output);
      break;
    case ArcMethod::kDistilled:
      break;
  }
  return read && output.whole();
}

}  // namespace descpull
