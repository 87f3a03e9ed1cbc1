// Text files as the run reads and writes them: lines end in CR LF, a Ctrl-Z ends the file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/dos_file.h"

namespace descpull {

// The longest text value, and so the most of a line that is worth keeping.
constexpr size_t kMaxTextLength = 32767;

// What ends a line besides a CR, whose LF straight after it is skipped.
enum class LineEnds {
  // Nothing: any other LF is an ordinary byte, and so is a CR straight after such a LF, so
  // lines that end in LF alone read as one line.
  kDos,
  // A LF alone as well, for uploaders' files, which come from any system: CR LF, CR and LF each
  // end one line.
  kAnySystem,
};

// Reads lines in blocks, holding no more of a line than asked for, whatever the file holds.
// Zero bytes are dropped. The first Ctrl-Z, or the physical end, ends the last line and the file.
class TextReader {
 public:
  TextReader(Dos& dos, std::string_view path, LineEnds lineEnds = LineEnds::kDos);

  // True when no byte is left or the next byte is a Ctrl-Z.
  bool AtEnd();
  // The next line without its end, of which at most keep bytes are kept and the rest read
  // through. At the end it stops the run with "Input past end of file".
  std::string ReadLine(size_t keep);
  // Closes now, stopping the run when that fails; going out of scope closes quietly.
  void Close() { file_.Close(); }

 private:
  bool HasByte();  // the next byte is in the block, reading the next block when needed
  int PeekByte();  // the next byte, or -1 at the physical end

  DosFile file_;
  LineEnds lineEnds_;
  std::array<char, 4096> block_;
  uint32_t blockLength_ = 0;
  uint32_t position_ = 0;
  bool atFileEnd_ = false;  // a read gave less than a block: the file has nothing more
};

class TextWriter {
 public:
  enum class Mode {
    kReplace,  // creates the file, or empties it
    kAppend,   // continues at the first Ctrl-Z within the last 128 bytes, else at the end,
               // overwriting from there without shortening the file; creates a missing file
  };

  TextWriter(Dos& dos, std::string_view path, Mode mode);

  // Writes the bytes and CR LF, nothing else: no Ctrl-Z, no wrapping.
  void WriteLine(std::string_view bytes);
  // Each line as WriteLine does, all in one request.
  void WriteLines(const std::vector<std::string>& lines);
  // As WriteLines, but when they do not all fit the file is cut back to where they began before
  // the run stops, so that no part of them stays to be read as whole lines.
  void WriteLinesWhole(const std::vector<std::string>& lines);
  // Closes now, stopping the run when that fails; going out of scope closes quietly.
  void Close() { file_.Close(); }

 private:
  void MoveToAppendPoint();

  DosFile file_;
  uint64_t position_ = 0;  // where the next line goes
};

}  // namespace descpull
