#include "archive/checks/description_prefix.h"

#include <algorithm>

#include "base/text_rules.h"

namespace descpull {
namespace {

constexpr char kCtrlZ = '\x1A';
constexpr std::string_view kOneLineName = "DESC.SDI";
constexpr std::string_view kManyLinesName = "FILE_ID.DIZ";

}  // namespace

DescriptionFile DescriptionFileNamed(std::string_view name) {
  if (EqualsIgnoringCase(name, kOneLineName)) return DescriptionFile::kOneLine;
  if (EqualsIgnoringCase(name, kManyLinesName)) return DescriptionFile::kManyLines;
  return DescriptionFile::kNone;
}

// CR LF reads as one line end, and as two here, the second ending an empty line: which counts
// for nothing, as a line that holds only spaces counts for nothing.
void DescriptionLines::EndLine() {
  if (printed_) ++lines_;
  complete_ = file_ == DescriptionFile::kOneLine || lines_ == kMostDescriptionLines;
  kept_ = 0;
  printed_ = false;
}

size_t DescriptionLines::Needed(std::string_view more) {
  if (complete_ || file_ == DescriptionFile::kNone) return 0;
  for (size_t at = 0; at < more.size(); ++at) {
    char c = more[at];
    if (c == '\r' || c == '\n') {
      EndLine();
    } else if (c == kCtrlZ) {
      complete_ = true;
    } else if (c != '\0' && kept_ < kKeptLineBytes) {
      printed_ = printed_ || c != ' ';
      // The one line is all there once as much of it as is kept is.
      if (++kept_ == kKeptLineBytes && file_ == DescriptionFile::kOneLine) complete_ = true;
    }
    if (complete_) return at + 1;
  }
  return more.size();
}

bool DescriptionPrefix::Take(std::string_view decoded) {
  if (cut_) return false;
  size_t room = static_cast<size_t>(kLargestDescriptionPrefix - bytes_.size());
  size_t needed = std::min(lines_.Needed(decoded), room);
  bytes_.append(decoded.substr(0, needed));
  cut_ = needed < decoded.size();
  return !cut_ && !lines_.Complete() && bytes_.size() < kLargestDescriptionPrefix;
}

bool CutToDescription(DescriptionFile file, std::string& decoded) {
  DescriptionLines lines(file);
  size_t needed = lines.Needed(decoded);
  if (needed < decoded.size()) decoded.resize(needed);
  if (decoded.size() > kLargestDescriptionPrefix) decoded.resize(kLargestDescriptionPrefix);
  return lines.Complete() || decoded.size() == kLargestDescriptionPrefix;
}

DescriptionStart DecodeDescriptionStart(DescriptionFile file, uint64_t memberSize,
                                        uint64_t longestCopy, const FirstBytesDecoder& decode,
                                        std::string& bytes) {
  static constexpr uint64_t kTries[] = {64 << 10, 1 << 20, kLargestDescriptionPrefix};
  for (uint64_t limit : kTries) {
    uint64_t size = std::min(limit, memberSize);
    bytes.clear();
    bool decoded = decode(size, bytes);
    if (decoded && size == memberSize) return DescriptionStart::kWhole;
    // A failure short of the end is the stream's; one at the end may be a copy that crosses it.
    bool atEnd = decoded || bytes.size() + longestCopy >= size;
    if (CutToDescription(file, bytes) || (atEnd && limit == kLargestDescriptionPrefix))
      return DescriptionStart::kInPart;
    if (!atEnd) break;
  }
  bytes.clear();
  return DescriptionStart::kNotRead;
}

DescriptionStart StartOfBoundedDecoding(Decoded decoded, DescriptionFile file, std::string& bytes) {
  switch (decoded) {
    case Decoded::kWhole:
      return DescriptionStart::kWhole;
    case Decoded::kTooLarge:
      CutToDescription(file, bytes);
      return DescriptionStart::kInPart;
    case Decoded::kTooLong:
    case Decoded::kDamaged:
      break;
  }
  bytes.clear();
  return DescriptionStart::kNotRead;
}

}  // namespace descpull
