#include "archive/sevenz_reader.h"

#include "archive/crc32.h"
#include "archive/libarchive_reader.h"
#include "archive/stored_fields.h"

namespace descpull {
namespace {

constexpr std::string_view kSignature = "7z\xBC\xAF\x27\x1C";

// The start header: signature, version, its CRC, then where the header is (after this), its
// size and CRC.
constexpr size_t kStartHeaderSize = 32;
constexpr size_t kStartHeaderCrcAt = 8;
constexpr size_t kNextHeaderAt = 12;

// A header packed into a stream of its own is decoded whole into memory of the size it declares;
// far more than any real archive's list of members needs.
constexpr uint64_t kLargestPackedHeader = 64 << 20;

// Property ids of a header.
constexpr uint8_t kEnd = 0x00;
constexpr uint8_t kPackInfo = 0x06;
constexpr uint8_t kUnpackInfo = 0x07;
constexpr uint8_t kSize = 0x09;
constexpr uint8_t kCrc = 0x0A;
constexpr uint8_t kFolder = 0x0B;
constexpr uint8_t kCodersUnpackSize = 0x0C;
constexpr uint8_t kEncodedHeader = 0x17;
constexpr uint64_t kMostStreams = 64;  // of one coder; 7-Zip's have at most four

// The fields of a header in order; any read past its end fails the whole reading.
class HeaderFields {
 public:
  explicit HeaderFields(std::string_view bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }

  uint8_t Byte() {
    if (at_ >= bytes_.size()) {
      ok_ = false;
      return 0;
    }
    return static_cast<uint8_t>(bytes_[at_++]);
  }
  // 7-Zip's numbers: the leading one bits of the first byte count the bytes that follow.
  uint64_t Number() {
    uint8_t first = Byte();
    uint64_t value = 0;
    int extra = 0;
    for (uint8_t mask = 0x80; extra < 8 && (first & mask) != 0; mask >>= 1) ++extra;
    for (int i = 0; i < extra; ++i) value |= static_cast<uint64_t>(Byte()) << (8 * i);
    if (extra < 8) value |= static_cast<uint64_t>(first & (0xFF >> (extra + 1))) << (8 * extra);
    return value;
  }
  void Skip(uint64_t count) {
    if (count > bytes_.size() - at_) {
      ok_ = false;
      at_ = bytes_.size();
      return;
    }
    at_ += static_cast<size_t>(count);
  }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
  bool ok_ = true;
};

// Every size that the streams of a packed header unpack to is at most `largest`.
bool PackedHeaderFits(HeaderFields& fields, uint64_t largest) {
  uint8_t id = fields.Byte();
  if (id == kPackInfo) {
    fields.Number();
    uint64_t streams = fields.Number();
    while (fields.ok() && (id = fields.Byte()) != kEnd) {
      if (id == kSize) {
        for (uint64_t i = 0; i < streams && fields.ok(); ++i) fields.Number();
      } else if (id == kCrc && fields.Byte() != 0) {
        fields.Skip(4 * streams);
      } else {
        return false;  // CRCs of only some streams, or what no packed header holds
      }
    }
    id = fields.Byte();
  }
  if (id != kUnpackInfo || fields.Byte() != kFolder) return false;
  uint64_t folders = fields.Number();
  if (fields.Byte() != 0) return false;  // folders kept elsewhere: no header does that
  uint64_t outputs = 0;
  for (uint64_t folder = 0; folder < folders && fields.ok(); ++folder) {
    uint64_t coders = fields.Number();
    uint64_t inputs = 0, folderOutputs = 0;
    for (uint64_t coder = 0; coder < coders && fields.ok(); ++coder) {
      uint8_t flags = fields.Byte();
      fields.Skip(flags & 0x0F);
      bool complex = (flags & 0x10) != 0;
      uint64_t in = complex ? fields.Number() : 1;
      uint64_t out = complex ? fields.Number() : 1;
      if ((flags & 0x20) != 0) fields.Skip(fields.Number());
      if (in > kMostStreams || out > kMostStreams) return false;
      inputs += in;
      folderOutputs += out;
    }
    if (folderOutputs == 0 || inputs + 1 < folderOutputs) return false;
    for (uint64_t pair = 1; pair < folderOutputs && fields.ok(); ++pair) {
      fields.Number();
      fields.Number();
    }
    uint64_t packed = inputs - (folderOutputs - 1);
    for (uint64_t i = 0; packed > 1 && i < packed && fields.ok(); ++i) fields.Number();
    outputs += folderOutputs;
  }
  if (!fields.ok() || fields.Byte() != kCodersUnpackSize) return false;
  for (uint64_t i = 0; i < outputs && fields.ok(); ++i)
    if (fields.Number() > largest) return false;
  return fields.ok();
}

// The library takes the header's size as the start header gives it, and a packed header's as its
// streams give it, and asks for that much memory whatever the archive holds: the header must lie
// within the archive and a packed one unpack to a size a header can have.
bool HeaderLiesWithin(std::string_view archive) {
  if (archive.size() < kStartHeaderSize || !Is7zHead(archive)) return false;
  if (Crc32(archive.substr(kNextHeaderAt, 20)) != Le32(archive, kStartHeaderCrcAt)) return false;
  uint64_t offset = Le64(archive, kNextHeaderAt);
  uint64_t size = Le64(archive, kNextHeaderAt + 8);
  uint64_t room = archive.size() - kStartHeaderSize;
  if (offset > room || size > room - offset || size == 0) return false;
  HeaderFields fields(archive.substr(kStartHeaderSize + offset, size));
  return fields.Byte() != kEncodedHeader || PackedHeaderFits(fields, kLargestPackedHeader);
}

}  // namespace

bool Is7zHead(std::string_view head) { return head.substr(0, kSignature.size()) == kSignature; }

bool Read7zRootMembers(std::string_view archive, const std::vector<std::string>& names,
                       uint64_t largestMember, std::vector<RootMember>& members) {
  members.assign(names.size(), RootMember{});
  if (!HeaderLiesWithin(archive)) return false;
  return ReadRootMembersWithLibarchive(LibarchiveFormat::k7z, archive, names, largestMember,
                                       members);
}

}  // namespace descpull
