// The compression method of RAR 1.5 archives (unpack version 15): LZ77 over a 64 KiB window
// whose literals, flags and long distances are coded by their rank in tables that adapt as the
// member goes, with fixed prefix codes for the ranks. No library of the system decodes it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "archive/checks/decoded.h"

namespace descpull {

// Decodes a member that starts afresh (the first of a solid archive, or any other) into its `size`
// bytes appended to `out` (empty at the start), or one byte more than `largest` when the member is
// larger. kDamaged also for a copy from before the start and for a rank that no packer sends.
Decoded DecodeRar15(std::string_view packed, uint64_t size, uint64_t largest, std::string& out);

// The members of a solid RAR 1.5 archive, decoded in their order, each going on from the state
// and the window that the members before it left.
class Rar15SolidStream {
 public:
  Rar15SolidStream();
  ~Rar15SolidStream();
  Rar15SolidStream(const Rar15SolidStream&) = delete;
  Rar15SolidStream& operator=(const Rar15SolidStream&) = delete;

  // The next member, its bytes appended to `out` as DecodeRar15 does; when `out` is null, passed
  // over: decoded whole into the window only, `largest` aside. Once a member ended in any way but
  // kWhole, the stream cannot go on.
  Decoded Next(std::string_view packed, uint64_t size, uint64_t largest, std::string* out);

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
};

}  // namespace descpull
