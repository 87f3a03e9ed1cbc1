// The start of a description file that its reading needs. A FILE_ID.DIZ or DESC.SDI over the
// member bound is still what the DOS extractor would have written and the board would have read
// its first lines from; decoding it whole could take a crafted upload's time and memory, so only
// the start that those lines need is decoded, and the rest of the member never is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "archive/checks/decoded.h"

namespace descpull {

// The most of such a member that is decoded: far more than any real description's first lines
// need, also after megabytes of blank lines or a first line of megabytes.
constexpr uint64_t kLargestDescriptionPrefix = 4 << 20;

// As the description's reader reads the file: the one-line file its first line, the other its
// first lines that hold more than spaces. Each line is read up to kKeptLineBytes of its bytes
// (zero bytes dropped), and the rest of it through to its end; a line ends at CR, LF or both,
// and a Ctrl-Z ends the file.
constexpr size_t kKeptLineBytes = 32767;
constexpr int kMostDescriptionLines = 50;

enum class DescriptionFile { kNone, kOneLine, kManyLines };

// Which description file a member name (any case) stands for.
DescriptionFile DescriptionFileNamed(std::string_view name);

// Follows decoded bytes from a member's start and tells when the description needs no more.
class DescriptionLines {
 public:
  explicit DescriptionLines(DescriptionFile file) : file_(file) {}

  // How many of `more`, the bytes that follow those seen so far, the description needs: all of
  // them, or those up to the byte after which it needs none.
  size_t Needed(std::string_view more);
  bool Complete() const { return complete_; }

 private:
  void EndLine();

  DescriptionFile file_;
  bool complete_ = false;
  size_t kept_ = 0;       // of the current line, zero bytes not counted
  bool printed_ = false;  // a kept byte of the current line is not a space
  int lines_ = 0;         // that hold more than spaces
};

// Gathers a member's decoded bytes for the description it is, once it is known to be over the
// member bound: the bytes that the lines need, at most kLargestDescriptionPrefix of them.
class DescriptionPrefix {
 public:
  DescriptionPrefix(DescriptionFile file, std::string& bytes) : lines_(file), bytes_(bytes) {}

  // Takes the next decoded bytes; false once no more are wanted.
  bool Take(std::string_view decoded);
  // The bytes taken so far were cut from the decoded ones: the member was read in part.
  bool Cut() const { return cut_; }

 private:
  DescriptionLines lines_;
  std::string& bytes_;
  bool cut_ = false;
};

// The member's first decoded bytes cut to what its description needs; false when the lines
// need more than `decoded` holds (and it is no longer than kLargestDescriptionPrefix), so the
// decoder must go on.
bool CutToDescription(DescriptionFile file, std::string& decoded);

// Decodes the first `size` bytes of a member into `out`; false when that failed, with `out`
// holding the bytes decoded before the failure. A decoder that writes one whole output of the
// size asked fails on a copy that would cross that size, which is no damage of the stream.
using FirstBytesDecoder = std::function<bool(uint64_t size, std::string& out)>;

enum class DescriptionStart {
  kWhole,   // `bytes` holds the whole member, for the caller to check
  kInPart,  // `bytes` holds the start that the lines need, decoding stopped before the end
  kNotRead  // the stream is damaged before the lines end
};

// The start of a description file of `memberSize` bytes by such a decoder: the first 64 KiB, else
// the first MiB, else the first kLargestDescriptionPrefix bytes, until those hold what the lines
// need, so a description that ends early costs little more than its own lines. `longestCopy` is
// the most that one of the decoder's copies writes.
DescriptionStart DecodeDescriptionStart(DescriptionFile file, uint64_t memberSize,
                                        uint64_t longestCopy, const FirstBytesDecoder& decode,
                                        std::string& bytes);

// What a decoder bounded by kLargestDescriptionPrefix gave (as Decoded says): the start that the
// lines need when it stopped one byte past the bound, else the whole member to check.
DescriptionStart StartOfBoundedDecoding(Decoded decoded, DescriptionFile file, std::string& bytes);

}  // namespace descpull
