#include "describe/description_line.h"

#include "base/text_rules.h"

namespace descpull {
namespace {

constexpr char kEscape = '\x1B';
constexpr char kSequenceIntroducer = '[';
// Parameter bytes (0x30-0x3F) and intermediate bytes (0x20-0x2F) go on a control sequence;
// only a final byte (0x40-0x7E) ends it.
constexpr unsigned char kFirstContinuing = 0x20;
constexpr unsigned char kLastContinuing = 0x3F;

bool ContinuesSequence(char c) {
  unsigned char byte = static_cast<unsigned char>(c);
  return byte >= kFirstContinuing && byte <= kLastContinuing;
}

// Where an ANSI sequence that the cut left open starts; npos when there is none. A terminal would
// take the listing's next bytes as the rest of it, colouring or swallowing what follows.
size_t OpenSequenceStart(std::string_view cut) {
  size_t escape = cut.rfind(kEscape);
  if (escape == std::string_view::npos) return escape;
  std::string_view rest = cut.substr(escape + 1);
  if (rest.empty()) return escape;
  if (rest[0] != kSequenceIntroducer) return std::string_view::npos;
  for (char c : rest.substr(1))
    if (!ContinuesSequence(c)) return std::string_view::npos;
  return escape;
}

}  // namespace

std::string DescriptionLine(std::string_view text) {
  std::string_view trimmed = TrimSpaces(text);
  std::string line(trimmed.substr(0, kDescriptionWidth));
  if (trimmed.size() > kDescriptionWidth) {
    size_t open = OpenSequenceStart(line);
    if (open != std::string_view::npos) line.resize(open);
  }
  line.resize(kDescriptionWidth, ' ');
  return line;
}

}  // namespace descpull
