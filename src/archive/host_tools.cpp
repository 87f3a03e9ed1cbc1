#include "archive/host_tools.h"

#include <algorithm>
#include <cerrno>

#include "archive/formats/libarchive_reader.h"
#include "base/text_rules.h"

namespace descpull {
namespace {

std::optional<uint64_t> Number(std::string_view word) {
  if (word.empty() || word.size() > 19 ||
      !std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::stoull(std::string(word));
}

// The word `distance` before the first one that `isMarker` picks (a ratio follows the size in
// both tools' listings).
template <typename Marker>
std::optional<uint64_t> NumberBefore(const std::vector<std::string>& words, size_t distance,
                                     Marker isMarker) {
  for (size_t i = distance; i < words.size(); ++i)
    if (isMarker(words[i])) return Number(words[i - distance]);
  return std::nullopt;
}

// Calls `line` with each line of a tool's output until it returns false.
template <typename Visit>
void ForEachLine(std::string_view output, Visit line) {
  size_t start = 0;
  while (start < output.size()) {
    size_t end = std::min(output.find('\n', start), output.size());
    if (!line(output.substr(start, end - start))) return;
    start = end + 1;
  }
}

// unzip: a name without wildcards matches only at the root; -C ignores case; -P '' stops the
// password prompt and skips encrypted members.
std::vector<std::string> UnzipExtractArguments(const std::string& archive,
                                               const std::string& member) {
  return {"-qq", "-o", "-C", "-P", "", "--", archive, member};
}

// unzip's own exit statuses for the machine's failures.
constexpr int kUnzipDiskFull = 50;
constexpr int kUnzipFirstNoMemory = 4;
constexpr int kUnzipLastNoMemory = 7;

int UnzipMachineError(int exitStatus) {
  if (exitStatus == kUnzipDiskFull) return ENOSPC;
  if (exitStatus >= kUnzipFirstNoMemory && exitStatus <= kUnzipLastNoMemory) return ENOMEM;
  return 0;
}

// arj reads wildcards in an archive's path, so the archive goes to it through a link.
constexpr std::string_view kArjLink = ".archive.arj";

std::vector<std::string> ArjListArguments(const std::string& archive) {
  return {"v", "-+", "--", archive};
}

// arj's verbose listing gives each member's whole path on a line of its own ("001) NAME"), and
// its size on the next, two words before the ratio ("1.000").
std::vector<ListedMember> ReadArjListing(std::string_view output) {
  std::vector<ListedMember> members;
  std::optional<std::string> pending;
  ForEachLine(output, [&](std::string_view line) {
    if (pending) {
      auto isRatio = [](const std::string& word) {
        return word.size() == 5 && word[1] == '.' && word[0] >= '0' && word[0] <= '9';
      };
      members.push_back({std::move(*pending), NumberBefore(SplitWords(line, " "), 2, isRatio)});
      pending.reset();
      return true;
    }
    size_t mark = line.find(") ");
    if (mark == 3 && Number(line.substr(0, 3))) pending = std::string(line.substr(mark + 2));
    return true;
  });
  return members;
}

// arj has no switch to match without regard to case, but it has bracket classes.
std::string ArjPattern(std::string_view plainName) {
  std::string pattern;
  for (char c : plainName) {
    if (UpperCaseLetter(c) != LowerCaseLetter(c)) {
      pattern += {'[', UpperCaseLetter(c), LowerCaseLetter(c), ']'};
    } else {
      pattern += c;
    }
  }
  return pattern;
}

// -p matches whole paths, so only the root; -+ ignores ARJ_SW.
std::vector<std::string> ArjExtractArguments(const std::string& archive,
                                             const std::string& member) {
  return {"e", "-y", "-i", "-+", "-p", "--", archive, ArjPattern(member)};
}

std::vector<std::string> LhasaListArguments(const std::string& archive) { return {"l", archive}; }

// lhasa lower-cases all-upper names from DOS archives and matches whole paths exactly, so
// extraction asks for a name as its listing shows it (a name with a folder part never equals a
// plain name). Listed names start at column 52, between two dashed lines; the size is the word
// before the ratio.
std::vector<ListedMember> ReadLhasaListing(std::string_view output) {
  std::vector<ListedMember> members;
  constexpr size_t kNameColumn = 51;
  int separators = 0;
  ForEachLine(output, [&](std::string_view line) {
    if (line.starts_with("----------")) {
      ++separators;
    } else if (separators == 1 && line.size() > kNameColumn) {
      members.push_back(
          {std::string(line.substr(kNameColumn)),
           NumberBefore(SplitWords(line.substr(0, kNameColumn), " "), 1,
                        [](const std::string& word) { return word.ends_with('%'); })});
    }
    return separators < 2;
  });
  return members;
}

std::vector<std::string> LhasaExtractArguments(const std::string& archive,
                                               const std::string& member) {
  return {"eqf", archive, member};
}

std::optional<std::vector<std::string>> LzhStoredPaths(const ArchiveBytes& archive, uint64_t size) {
  return ReadStoredPathsWithLibarchive(LibarchiveFormat::kLzh, archive, size);
}

// lhasa drops "./", "../" and leading slashes from stored paths, in its listing and when it
// matches a name, so a member outside the root can pass for a root member.
std::string AsLhasaReads(std::string_view path) {
  std::string read;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = std::min(path.find_first_of("/\\", start), path.size());
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != "." && part != "..") {
      if (!read.empty()) read += '/';
      read += part;
    }
    start = end + 1;
  }
  return read;
}

}  // namespace

const HostTool kUnzipTool{"unzip", "",      nullptr,          nullptr, UnzipExtractArguments,
                          nullptr, nullptr, UnzipMachineError};
const HostTool kArjTool{"arj",   kArjLink, ArjListArguments, ReadArjListing, ArjExtractArguments,
                        nullptr, nullptr,  nullptr};
const HostTool kLhasaTool{"lhasa",
                          "",
                          LhasaListArguments,
                          ReadLhasaListing,
                          LhasaExtractArguments,
                          LzhStoredPaths,
                          AsLhasaReads,
                          nullptr};

}  // namespace descpull
