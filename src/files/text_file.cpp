#include "files/text_file.h"

#include <algorithm>

#include "base/stopping_failure.h"

namespace descpull {
namespace {

constexpr char kCtrlZ = '\x1A';

// The bytes that end, join or drop something; everything between them is copied as it is.
constexpr bool IsSpecialByte(char c) { return c == '\r' || c == '\n' || c == '\0' || c == kCtrlZ; }

// The first special byte: find_first_of would search the set of them once for every byte.
size_t FindSpecialByte(std::string_view text) {
  auto found = std::find_if(text.begin(), text.end(), IsSpecialByte);
  return found == text.end() ? std::string_view::npos : static_cast<size_t>(found - text.begin());
}

// A Ctrl-Z this close to the end marks the old end of the text; an earlier one is data.
constexpr uint32_t kAppendWindow = 128;

}  // namespace

TextReader::TextReader(Dos& dos, std::string_view path, LineEnds lineEnds)
    : file_(dos, path, DosFile::Mode::kRead), lineEnds_(lineEnds) {}

bool TextReader::HasByte() {
  if (position_ < blockLength_) return true;
  if (atFileEnd_) return false;
  blockLength_ = file_.Read(block_.data(), block_.size());
  atFileEnd_ = blockLength_ < block_.size();
  position_ = 0;
  return blockLength_ > 0;
}

int TextReader::PeekByte() {
  return HasByte() ? static_cast<unsigned char>(block_[position_]) : -1;
}

bool TextReader::AtEnd() {
  int next = PeekByte();
  return next < 0 || next == kCtrlZ;
}

std::string TextReader::ReadLine(size_t keep) {
  if (AtEnd()) throw StoppingFailure("Input past end of file");

  std::string line;
  auto keepPart = [&](std::string_view bytes) { line.append(bytes.substr(0, keep - line.size())); };
  while (HasByte()) {
    std::string_view rest(block_.data() + position_, blockLength_ - position_);
    size_t special = FindSpecialByte(rest);
    keepPart(rest.substr(0, special));
    if (special == std::string_view::npos) {
      position_ = blockLength_;
      continue;
    }
    position_ += special;
    char c = block_[position_];
    if (c == kCtrlZ) break;  // left unread, so the file stays at its end
    ++position_;
    if (c == '\r') {
      if (PeekByte() == '\n') ++position_;
      break;
    }
    if (c == '\n') {  // a zero byte is the other case, and is dropped
      if (lineEnds_ == LineEnds::kAnySystem) break;
      keepPart("\n");
      if (PeekByte() == '\r') {
        ++position_;
        keepPart("\r");
      }
    }
  }
  return line;
}

TextWriter::TextWriter(Dos& dos, std::string_view path, Mode mode)
    : file_(dos, path, mode == Mode::kAppend ? DosFile::Mode::kUpdate : DosFile::Mode::kCreate) {
  if (mode == Mode::kAppend) MoveToAppendPoint();
}

void TextWriter::MoveToAppendPoint() {
  uint64_t length = file_.Seek(0, SeekOrigin::kEnd);
  uint64_t windowStart = length > kAppendWindow ? length - kAppendWindow : 0;
  file_.Seek(static_cast<int64_t>(windowStart), SeekOrigin::kStart);
  char window[kAppendWindow];
  std::string_view tail(window, file_.Read(window, kAppendWindow));
  size_t ctrlZ = tail.find(kCtrlZ);
  if (ctrlZ != std::string_view::npos)
    position_ = file_.Seek(static_cast<int64_t>(windowStart + ctrlZ), SeekOrigin::kStart);
  else if (windowStart + tail.size() == length)
    position_ = length;  // the read ended there
  else
    position_ = file_.Seek(0, SeekOrigin::kEnd);
}

void TextWriter::WriteLine(std::string_view bytes) {
  std::string line(bytes);
  line += "\r\n";
  file_.Write(line);
  position_ += line.size();
}

void TextWriter::WriteLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  file_.Write(text);
  position_ += text.size();
}

void TextWriter::WriteLinesWhole(const std::vector<std::string>& lines) {
  const uint64_t start = position_;
  try {
    WriteLines(lines);
  } catch (const StoppingFailure&) {
    try {
      file_.Seek(static_cast<int64_t>(start), SeekOrigin::kStart);
      file_.EndHere();
    } catch (const StoppingFailure&) {
      // The first failure is the one to report.
    }
    throw;
  }
}

}  // namespace descpull
