// 7Z's PPMd method: Dmitry Shkarin's PPMd variant H, whose model predicts each byte from the
// bytes before it in contexts of up to `order` bytes within a memory of a size the packer chose,
// coded by 7-Zip's range coder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace descpull {

enum class PpmdDecoded {
  kWhole,       // every byte up to `end`
  kDamaged,     // properties that 7-Zip never writes, a memory that cannot be had, or a stream
                // that holds what no packer writes or ends before `end`
  kOverMemory,  // the model would need more than the memory it was given
};

// Decodes the stream `packed` of a 7Z PPMd coder, whose 5 property bytes (the order, then the
// model's memory size) are `properties`, up to `end` bytes of output, appending those from
// `from` on to `bytes` as they are decoded. The model takes at most `largestMemory` of the
// memory declared.
PpmdDecoded DecodePpmd7(std::string_view packed, std::string_view properties, uint64_t from,
                        uint64_t end, uint64_t largestMemory, std::string& bytes);

}  // namespace descpull
