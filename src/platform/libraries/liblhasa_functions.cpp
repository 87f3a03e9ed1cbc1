// liblhasa, for LZH and ZOO uploads.
#include <lha_decoder.h>
#include <lhasa.h>

#include "platform/libraries/forwarded_functions.h"

// Names each liblhasa function the readers call once, as return type, name, parameters and bare
// argument names, and expands that list twice: into the library's table, then into the functions
// that forward to it. Both expansions thus cover the same functions in the same order. The inner
// parentheses keep a parameter list with commas a single macro argument. A signature here has to
// agree with the one in the included headers.
#define DESCPULL_LIBLHASA(X)                                                                   \
  X(LHAInputStream*, lha_input_stream_new, (const LHAInputStreamType* type, void* handle),    \
    (type, handle))                                                                           \
  X(void, lha_input_stream_free, (LHAInputStream * stream), (stream))                         \
  X(LHAReader*, lha_reader_new, (LHAInputStream * stream), (stream))                          \
  X(void, lha_reader_free, (LHAReader * reader), (reader))                                    \
  X(void, lha_reader_set_dir_policy, (LHAReader * reader, LHAReaderDirPolicy policy),         \
    (reader, policy))                                                                         \
  X(LHAFileHeader*, lha_reader_next_file, (LHAReader * reader), (reader))                     \
  X(size_t, lha_reader_read, (LHAReader * reader, void* buffer, size_t length),               \
    (reader, buffer, length))                                                                 \
  X(LHADecoderType*, lha_decoder_for_name, (char* name), (name))                              \
  X(LHADecoder*, lha_decoder_new,                                                             \
    (LHADecoderType * type, LHADecoderCallback callback, void* data, size_t length),          \
    (type, callback, data, length))                                                           \
  X(size_t, lha_decoder_read, (LHADecoder * decoder, uint8_t* buffer, size_t length),         \
    (decoder, buffer, length))                                                                \
  X(void, lha_decoder_free, (LHADecoder * decoder), (decoder))

// The second string completes the message of a failed load: "; descpull reads LZH and ZOO uploads
// with it". One listed name missing from the library fails the opening as a whole.
DESCPULL_LIBRARY_TABLE("liblhasa.so.0", "LZH and ZOO uploads", DESCPULL_LIBLHASA)
DESCPULL_LIBLHASA(DESCPULL_FORWARD_FUNCTION)
