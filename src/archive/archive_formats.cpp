#include "archive/archive_formats.h"

#include "archive/rar_reader.h"
#include "archive/sevenz_reader.h"
#include "base/text_rules.h"

namespace descpull {
namespace {

bool StartsWith(std::string_view head, std::string_view signature) {
  return head.substr(0, signature.size()) == signature;
}

// A local header, or the end record of an archive without members.
bool IsZipHead(std::string_view head) {
  return StartsWith(head, "PK\x03\x04") || StartsWith(head, "PK\x05\x06");
}

bool IsArjHead(std::string_view head) { return StartsWith(head, "\x60\xEA"); }

// The method of the first header, "-lh5-", "-lzs-" or "-pm2-", after its size and checksum.
bool IsLzhHead(std::string_view head) {
  return head.size() >= 7 && head[2] == '-' && (head[3] == 'l' || head[3] == 'p') && head[6] == '-';
}

constexpr ArchiveFormat kFormats[] = {
    {"ZIP", "ZIP", IsZipHead, "PKUNZIP ", nullptr},
    {"ARJ", "ARJ", IsArjHead, "ARJ e ", nullptr},
    {"LZH", "LZH", IsLzhHead, "LHARC e ", nullptr},
    {"RAR", "RAR", IsRarHead, "", ReadRarRootMembers},
    {"7Z", ".7Z", Is7zHead, "", Read7zRootMembers},
};

}  // namespace

std::span<const ArchiveFormat> ArchiveFormats() { return kFormats; }

const ArchiveFormat* FindArchiveFormat(std::string_view name) {
  for (const ArchiveFormat& format : kFormats)
    if (EqualsIgnoringCase(format.name, name)) return &format;
  return nullptr;
}

}  // namespace descpull
