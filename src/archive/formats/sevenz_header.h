// What the 7Z reader learns from an archive's header before libarchive reads it: whether the
// library may be given the archive at all, and the list of member names, which tells it when no
// wanted member is left to read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/checks/read_limits.h"

namespace descpull {

struct SevenZipHeader {
  // The header lies within the archive, and unpacks to no more than the limits' headerListing:
  // the library would ask for memory of the sizes declared, whatever the archive holds.
  bool fits = false;
  // It does not fit for its size alone: its listing is longer than a reader lists.
  bool tooLarge = false;
  // The header's bytes, where it is stored plain or packed by LZMA alone (as 7-Zip packs it):
  // in the archive, or in the caller's storage for an unpacked one.
  std::optional<std::string_view> plain;
};

// The header of an archive that starts with its signature; a self-extractor never fits. A packed
// header is unpacked into `unpacked`, which holds it for as long as the header is used.
SevenZipHeader Read7zHeader(std::string_view archive, const ReadLimits& limits,
                            std::string& unpacked);

// A folder of the archive: streams packed as one.
struct SevenZipFolder {
  uint64_t packedAt = 0;  // where its one pack stream lies in the archive
  uint64_t packedSize = 0;
  std::string_view method;  // its one coder's id ("\x21" LZMA2), empty when it has more
  std::string_view properties;
  uint64_t unpackedSize = 0;
  // The largest model memory that a PPMd coder of the folder declares, which the library would
  // take whole; and whether a coder decrypts, which the library does not do.
  uint64_t ppmdMemory = 0;
  bool encrypted = false;
};

// A member as the header lists it.
struct SevenZipFile {
  std::string path;    // the name's UTF-16 units below 128 as bytes, '?' for the others
  bool plain = false;  // a file: no folder, no link
  bool link = false;   // else a Unix link, a device (or FIFO, socket), or a folder
  bool device = false;
  bool empty = false;  // no stream: holds no byte
  size_t folder = 0;   // else where its bytes are in the unpacked folder
  uint64_t offset = 0;
  uint64_t size = 0;
  std::optional<uint32_t> crc;
};

struct SevenZipListing {
  std::vector<SevenZipFolder> folders;
  std::vector<SevenZipFile> files;
};

// The members and folders of a plain header; nothing when it holds what this reading does not
// follow (extra streams, folders kept elsewhere), and then the library reads the archive, or when
// it lists more than `mostEntries` members or streams, and then `tooMany` is set and the archive
// is not read at all.
std::optional<SevenZipListing> List7zFiles(std::string_view archive, std::string_view header,
                                           uint64_t mostEntries, bool& tooMany);

// How many of the header's names end in `name`, the case of a-z aside: the names are stored in
// UTF-16 and each ends in a zero, so a name ending so is counted however it starts.
size_t CountNamesEndingIn(std::string_view header, std::string_view name);

}  // namespace descpull
