// A raw deflate stream (no zlib header, a 32 KiB window), as ZIP and 7Z store it, decoded by
// zlib into the caller's buffers.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <string_view>

namespace descpull {

enum class InflateStep { kMore, kEnd, kFailed };

class ZlibInflate {
 public:
  explicit ZlibInflate(std::string_view packed);
  ~ZlibInflate();
  ZlibInflate(const ZlibInflate&) = delete;
  ZlibInflate& operator=(const ZlibInflate&) = delete;

  // The next output, into `room` bytes at `out`; written() tells how many. kMore while the
  // stream goes on, kEnd at its end, kFailed for a damaged or cut stream.
  InflateStep Next(char* out, size_t room) { return Step(out, room, Z_NO_FLUSH); }
  // The whole output at once, which spares zlib its window: kEnd when the stream ends within
  // the room, else kFailed.
  InflateStep Whole(char* out, size_t room) { return Step(out, room, Z_FINISH); }
  size_t written() const { return written_; }

 private:
  InflateStep Step(char* out, size_t room, int flush);

  z_stream stream_{};
  bool started_;
  size_t written_ = 0;
};

}  // namespace descpull
