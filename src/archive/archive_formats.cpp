#include "archive/archive_formats.h"

#include "archive/checks/stored_fields.h"
#include "archive/formats/ace_reader.h"
#include "archive/formats/arc_reader.h"
#include "archive/formats/rar_reader.h"
#include "archive/formats/sevenz_reader.h"
#include "archive/formats/zoo_reader.h"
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

// A member's header: the marker, then a method of ARC (1 to 9), PAK (10, 11) or an item of ARC 6.
bool IsArcHead(std::string_view head) {
  constexpr uint8_t kLastPakMethod = 11, kFirstArc6Item = 20, kLastArc6Item = 31;
  if (head.size() < 2 || head[0] != '\x1A') return false;
  uint8_t method = static_cast<uint8_t>(head[1]);
  return (method >= 1 && method <= kLastPakMethod) ||
         (method >= kFirstArc6Item && method <= kLastArc6Item);
}

// The text zoo writes first, and its magic number after it.
bool IsZooHead(std::string_view head) {
  constexpr size_t kMagicAt = 20;
  constexpr uint32_t kMagic = 0xFDC4A7DC;
  return StartsWith(head, "ZOO ") && head.size() >= kMagicAt + 4 && Le32(head, kMagicAt) == kMagic;
}

// A program is known by its name alone: "MZ" starts every DOS or Windows program, self-extracting
// or not, and an archive named as one that starts with a stub keeps its own format's route.
bool CarriesNoSignature(std::string_view) { return false; }

constexpr ArchiveFormat kFormats[] = {
    {"ZIP", "ZIP", IsZipHead, "PKUNZIP ", nullptr},
    {"ARJ", "ARJ", IsArjHead, "ARJ e ", nullptr},
    {"LZH", "LZH", IsLzhHead, "LHARC e ", nullptr},
    {"RAR", "RAR", IsRarHead, "", ReadRarRootMembers},
    {"7Z", ".7Z", Is7zHead, "", Read7zRootMembers},
    {"ARC", "ARC", IsArcHead, "", ReadArcRootMembers},
    {"PAK", "PAK", IsArcHead, "", ReadArcRootMembers},  // PAK writes ARC's layout
    {"ZOO", "ZOO", IsZooHead, "", ReadZooRootMembers},
    {"ACE", "ACE", IsAceHead, "", ReadAceRootMembers},
    {kProgramFormat, "EXE", CarriesNoSignature, "", nullptr},
};

}  // namespace

std::span<const ArchiveFormat> ArchiveFormats() { return kFormats; }

std::string FormatNames() {
  std::string names;
  for (const ArchiveFormat& format : kFormats)
    names += (names.empty() ? "" : " ") + std::string(format.name);
  return names;
}

const ArchiveFormat* FindArchiveFormat(std::string_view name) {
  for (const ArchiveFormat& format : kFormats)
    if (EqualsIgnoringCase(format.name, name)) return &format;
  return nullptr;
}

}  // namespace descpull
