/*
 * Tries each marker found near the start of a program until one begins an archive.
 */
#include "archive/formats/archive_after_stub.h"

namespace descpull {

std::string_view ArchiveAfterStub(std::string_view upload, std::string_view marker,
                                  bool (*startsArchive)(std::string_view rest)) {
  if (upload.substr(0, kProgramMark.size()) != kProgramMark) return upload;
  // The marker's length is added so that one starting exactly at kLargestStub is still found.
  std::string_view searched = upload.substr(0, kLargestStub + marker.size());
  for (size_t at = searched.find(marker); at != std::string_view::npos;
       at = searched.find(marker, at + 1))
    if (startsArchive(upload.substr(at))) return upload.substr(at);
  return upload;
}

}  // namespace descpull
