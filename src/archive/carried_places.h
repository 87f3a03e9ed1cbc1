// Where in a self-extracting program, a stub with an archive after it, an archive of one of the
// table's formats may start.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "archive/archive_formats.h"
#include "archive/formats/archive_after_stub.h"

namespace descpull {

// A place in a program where an archive of that format may start.
struct CarriedPlace {
  const ArchiveFormat* format;
  size_t at;
};

// How many places of one format are tried: a stub's code and data can hold a few bytes that look
// like a signature, and each try reads the rest of the upload.
constexpr size_t kPlacesPerFormat = 3;

// Whether a format's archive is read from the whole program rather than from its place: ZIP's,
// whose directory is found from the end and whose offsets count from the program's start once
// `zip -A` has adjusted them (from the archive's own start before), as PKUNZIP and unzip read it.
bool ReadsWhole(const ArchiveFormat& format);
// Whether a format's reader looks on from its place for the archive's first header itself (ARJ's,
// within kLargestStub), so that the first place is enough.
bool SearchesOn(const ArchiveFormat& format);

// Where in a program (its first bytes kProgramMark; none otherwise) an archive of one of
// `formats` may start: the places within kLargestStub where the format's signature holds, in the
// upload's order, at most kPlacesPerFormat of each format, and one of a format that ReadsWhole or
// SearchesOn.
// `upload` may be cut after kLargestStub and kSignatureLength bytes.
std::vector<CarriedPlace> CarriedArchivePlaces(std::string_view upload,
                                               const std::vector<const ArchiveFormat*>& formats);

}  // namespace descpull
