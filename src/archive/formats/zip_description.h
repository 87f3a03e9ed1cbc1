// A ZIP member over the member bound that is a description file: only the start that its lines
// need is decoded (see description_prefix.h). Stored and deflate members are read as a stream
// and stop where the lines end; the other methods, whose decoders write one whole output, decode
// at most kLargestDescriptionPrefix bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "archive/checks/decoded.h"
#include "archive/checks/description_prefix.h"
#include "archive/formats/zip_reader.h"

namespace descpull {

// A member's decoder, writing at most `largest` bytes and one more to show there are more.
using BoundedDecoder = std::function<Decoded(uint64_t largest, std::string& out)>;

// The start of the member whose packed bytes are `packed`: kRead when it was decoded to its end
// (its size and CRC-32 checked, `bytes` perhaps cut to what the lines need), kReadInPart when
// decoding stopped before its end, so its CRC-32 was not checked, kNotRead when the stream is
// damaged or ends before the lines do.
ZipRead ReadZipDescription(std::string_view packed, const ZipEntry& entry, DescriptionFile file,
                           const BoundedDecoder& decode, std::string& bytes);

}  // namespace descpull
