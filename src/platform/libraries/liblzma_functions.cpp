// liblzma, for 7Z uploads. Its header declares the functions noexcept unless told otherwise;
// the build tells it otherwise, so that a library that cannot be loaded stops the run as any
// other does.
#include <lzma.h>

#include "platform/libraries/forwarded_functions.h"

#define DESCPULL_LIBLZMA(X)                                                                    \
  X(lzma_ret, lzma_properties_decode,                                                         \
    (lzma_filter * filter, const lzma_allocator* allocator, const uint8_t* properties,        \
     size_t size),                                                                            \
    (filter, allocator, properties, size))                                                    \
  X(lzma_ret, lzma_raw_decoder, (lzma_stream * stream, const lzma_filter* filters),           \
    (stream, filters))                                                                        \
  X(lzma_ret, lzma_code, (lzma_stream * stream, lzma_action action), (stream, action))        \
  X(void, lzma_end, (lzma_stream * stream), (stream))

DESCPULL_LIBRARY_TABLE("liblzma.so.5", "7Z uploads", DESCPULL_LIBLZMA)
DESCPULL_LIBLZMA(DESCPULL_FORWARD_FUNCTION)
