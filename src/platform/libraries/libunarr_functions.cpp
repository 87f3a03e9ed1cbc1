// libunarr, for RAR uploads.
#include <unarr.h>

#include "platform/libraries/forwarded_functions.h"

// Gives the RAR reader its libunarr functions from one list, expanded into the library's table and
// then the forwarding definitions, so a function added here reaches both. An archive is opened on
// a stream and does not own it, hence the two separate close functions.
#define DESCPULL_LIBUNARR(X)                                                             \
  X(ar_stream*, ar_open_memory, (const void* data, size_t length), (data, length))      \
  X(void, ar_close, (ar_stream * stream), (stream))                                     \
  X(ar_archive*, ar_open_rar_archive, (ar_stream * stream), (stream))                   \
  X(void, ar_close_archive, (ar_archive * archive), (archive))                          \
  X(bool, ar_parse_entry_at, (ar_archive * archive, off64_t offset), (archive, offset)) \
  X(off64_t, ar_entry_get_offset, (ar_archive * archive), (archive))                    \
  X(size_t, ar_entry_get_size, (ar_archive * archive), (archive))                       \
  X(bool, ar_entry_uncompress, (ar_archive * archive, void* buffer, size_t count),      \
    (archive, buffer, count))

// The soname fixes the major version, whose signatures the list has to match: dlsym checks names
// only.
DESCPULL_LIBRARY_TABLE("libunarr.so.1", "RAR uploads", DESCPULL_LIBUNARR)
DESCPULL_LIBUNARR(DESCPULL_FORWARD_FUNCTION)
