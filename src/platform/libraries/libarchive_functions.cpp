// libarchive, for RAR, 7Z and the ZIP members our own reader does not take.
#include <archive.h>
#include <archive_entry.h>

#include <cstdarg>
#include <cstdio>

#include "platform/libraries/forwarded_functions.h"

// Lets code compiled against libarchive's headers call its functions under their own names, while
// the library itself is opened at run time. One list feeds everything: it is expanded into the
// indexes, the names to look up and the forwarding definitions, so an index and its name cannot
// drift apart. A call goes through the definition here to the pointer at its index in the table.
// Parameters and arguments each sit in their own parentheses, which keeps their commas from
// splitting the entry, and the arguments must repeat the parameter names in the same order.
#define DESCPULL_LIBARCHIVE_FORWARDED(X)                                                         \
  X(struct archive*, archive_read_new, (void), ())                                              \
  X(int, archive_read_free, (struct archive * a), (a))                                          \
  X(int, archive_read_support_format_zip_seekable, (struct archive * a), (a))                   \
  X(int, archive_read_support_format_rar, (struct archive * a), (a))                            \
  X(int, archive_read_support_format_rar5, (struct archive * a), (a))                           \
  X(int, archive_read_support_format_lha, (struct archive * a), (a))                            \
  X(int, archive_read_support_format_7zip, (struct archive * a), (a))                           \
  X(int, archive_read_set_format_option,                                                        \
    (struct archive * a, const char* module, const char* option, const char* value),            \
    (a, module, option, value))                                                                 \
  X(int, archive_read_set_read_callback, (struct archive * a, archive_read_callback * callback), \
    (a, callback))                                                                              \
  X(int, archive_read_set_seek_callback, (struct archive * a, archive_seek_callback * callback), \
    (a, callback))                                                                              \
  X(int, archive_read_set_callback_data, (struct archive * a, void* data), (a, data))           \
  X(int, archive_read_open1, (struct archive * a), (a))                                         \
  X(int, archive_read_open_memory, (struct archive * a, const void* buffer, size_t size),       \
    (a, buffer, size))                                                                          \
  X(int, archive_read_next_header, (struct archive * a, struct archive_entry * *entry),         \
    (a, entry))                                                                                 \
  X(la_ssize_t, archive_read_data, (struct archive * a, void* buffer, size_t size),             \
    (a, buffer, size))                                                                          \
  X(const char*, archive_entry_pathname, (struct archive_entry * e), (e))                       \
  X(const char*, archive_entry_hardlink, (struct archive_entry * e), (e))                       \
  X(__LA_MODE_T, archive_entry_filetype, (struct archive_entry * e), (e))                       \
  X(int, archive_entry_is_encrypted, (struct archive_entry * e), (e))                           \
  X(la_int64_t, archive_entry_size, (struct archive_entry * e), (e))                            \
  X(int, archive_entry_size_is_set, (struct archive_entry * e), (e))                            \
  X(time_t, archive_entry_mtime, (struct archive_entry * e), (e))                               \
  X(long, archive_entry_mtime_nsec, (struct archive_entry * e), (e))                            \
  X(int, archive_entry_mtime_is_set, (struct archive_entry * e), (e))                           \
  X(const char*, archive_version_string, (void), ())                                            \
  X(const char*, archive_zlib_version, (void), ())                                              \
  X(const char*, archive_liblzma_version, (void), ())                                           \
  X(const char*, archive_bzlib_version, (void), ())                                             \
  X(const char*, archive_liblz4_version, (void), ())                                            \
  X(const char*, archive_libzstd_version, (void), ())

// archive_set_error takes a format and its arguments, which cannot be passed on as they came: it
// is defined by hand.
#define DESCPULL_LIBARCHIVE_ALL(X) \
  DESCPULL_LIBARCHIVE_FORWARDED(X) X(void, archive_set_error, (), ())

// The table takes the longer list and the definitions the shorter one. With 30 forwarded entries
// at indexes 0 to 29, archive_set_error gets index 30 and kFunctionCount is 31. Its empty
// parentheses do no harm here, since the table's macros use only the name; expanded as a
// definition, they would clash with the declaration in archive.h. The table has to come first,
// because each definition calls Functions().
DESCPULL_LIBRARY_TABLE("libarchive.so.13", "RAR and 7Z uploads and some ZIP members",
                       DESCPULL_LIBARCHIVE_ALL)
DESCPULL_LIBARCHIVE_FORWARDED(DESCPULL_FORWARD_FUNCTION)

extern "C" void archive_set_error(struct archive* a, int error, const char* format, ...) {
  // The text is finished here, since a va_list cannot be handed to a function that takes "...".
  // vsnprintf ends it with a null within the 512 bytes, so a text of 600 characters goes on as its
  // first 511.
  char message[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);
  // The finished text travels as an argument of "%s", not as the format: a percent sign left in
  // it, as in "50% done", would otherwise be read as a conversion with no argument behind it. The
  // cast keeps the variadic type, which a call to a variadic function needs.
  reinterpret_cast<decltype(&archive_set_error)>(Functions()[k_archive_set_error])(a, error, "%s",
                                                                                  message);
}
