#include "archive/codecs/zlib_inflate.h"

#include <algorithm>
#include <cstdint>

namespace descpull {
namespace {

constexpr int kRawDeflate = -15;  // a 32 KiB window, no zlib header

}  // namespace

ZlibInflate::ZlibInflate(std::string_view packed) {
  started_ = inflateInit2(&stream_, kRawDeflate) == Z_OK;
  stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  // zlib counts in 32 bits; no stream we are given is longer.
  stream_.avail_in = static_cast<uInt>(std::min<size_t>(packed.size(), UINT32_MAX));
}

ZlibInflate::~ZlibInflate() {
  if (started_) inflateEnd(&stream_);
}

InflateStep ZlibInflate::Step(char* out, size_t room, int flush) {
  written_ = 0;
  if (!started_) return InflateStep::kFailed;
  stream_.next_out = reinterpret_cast<Bytef*>(out);
  stream_.avail_out = static_cast<uInt>(std::min<size_t>(room, UINT32_MAX));
  int status = inflate(&stream_, flush);
  written_ = std::min<size_t>(room, UINT32_MAX) - stream_.avail_out;
  if (status == Z_STREAM_END) return InflateStep::kEnd;
  return status == Z_OK ? InflateStep::kMore : InflateStep::kFailed;
}

}  // namespace descpull
