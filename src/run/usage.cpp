/*
 * Builds the texts that answer a command tail without starting a run. UsageOrVersion matches the
 * whole tail and has UsageText or VersionText put the answer together; UnknownOptionMessage asks
 * it first, so that a tail with an answer draws no complaint. The paragraphs naming formats are
 * made from ArchiveFormats() and wrapped here, between raw strings that are already broken into
 * lines. No state is kept: each call builds its text anew.
 */
#include "run/usage.h"

#include <archive.h>

#include <algorithm>
#include <vector>

#include "archive/archive_formats.h"

namespace descpull {
namespace {

// The usage around the paragraphs that name the formats, which are built from the table.
constexpr std::string_view kSynopsis = R"(Usage: descpull ARCHIVE[/T][/N]
       descpull AREA[/T][/N]
       descpull ALL[/T][/N]
       descpull --requests FILE

)";

// The line break right after the opening parenthesis is the blank line below the summary. The text
// stops inside the Environment list, whose next entry FormatParagraphs adds.
constexpr std::string_view kJobsToEnvironment = R"(
Jobs:
  ARCHIVE  one archive by its DOS path (C:\FILES\NEW\GAME.ZIP), filed into the
           area whose directory holds it
  AREA     every archive of the file area with that number (the first is 1)
  ALL      every archive of every file area

Flags, after a slash: T and N are passed on to rarize as /T and /N.

Requests: --requests FILE runs the jobs of a requests file (a DOS path, such as
ZTWORK\NODE1\DESCPULL.RUN), one command tail a line, as one run: each area is
imported once for the requests of one set of flags, its entries in the order
requested, each as its own run would give it. A line that is longer than 127
bytes, holds a control byte or starts with '-' is refused and logged; empty
lines are skipped. The file is opened without following a link or waiting on a
FIFO, and must be a plain file. ZTWORK\NODEn\DESCPULL.DON records each import
before it starts and when it ended, so that a rerun of the same file imports
nothing twice; an import whose end an earlier run did not record is not
repeated. The file and its record are deleted once every import ran; when an
import could not start, both stay for a rerun. The requests of an import that
failed are appended to ZTWORK\NODEn\DESCPULL.FAI. A stop signal during an
import waits for it. Exit status as a run's: 2 also when a line was refused or
named what is not there, 3 when an import failed or could not start.

Environment:
  ZTNODEID         the node number; the work directory is ZTWORK\NODEn below
                   the home directory
  COMSPEC          the command interpreter for the extractors and rarize
                   (unset: built in)
  DESCPULL_DRIVES  the drive map, as C=/srv/bbs/c;D=/srv/bbs/d (unset: C=/)
  DESCPULL_LOG     a host file that each run appends its events to; "-" for
                   standard error (unset: no log)
)";

// Continues the Environment list, so it starts without a line break: the wrapped entry before it
// has already ended its line.
constexpr std::string_view kAfterFormats =
    R"(  DESCPULL_TEXT    UTF8: a description file that is wholly UTF-8 of characters
                   code page 437 has goes to the list in code page 437, its
                   byte order mark dropped (unset: every file's bytes as they
                   are)

  descpull --help | -h | /?   this text
  descpull --version          the version, licence and libraries
)";

// 19 characters wide, the column where the other Environment entries start their text;
// FormatParagraphs indents the continuation lines by this size.
constexpr std::string_view kFormatSetting = "  DESCPULL_FORMATS ";

constexpr size_t kColumns = 80;
constexpr std::string_view kIndent = "  ";

// The words of text on lines of at most kColumns, the first after firstLead, the others after
// lead.
std::string WrappedLines(std::string_view text, std::string_view firstLead, std::string_view lead) {
  // Fills lines greedily. A word too long for a line is not cut but stands alone and runs over,
  // and an empty text still gives one line, holding firstLead.
  std::string lines;
  std::string line(firstLead);
  bool lineHasWord = false;
  for (size_t start = 0; start < text.size();) {
    // After the last word find gives npos; the clamp to size() makes start size() + 1, which ends
    // the loop.
    size_t end = std::min(text.find(' ', start), text.size());
    std::string_view word = text.substr(start, end - start);
    start = end + 1;
    if (word.empty()) continue;
    // The 1 is the joining space, and the line feed is not counted: a line of 74 takes a word of 5
    // (80 in all), while a word of 6 moves to the next line.
    if (lineHasWord && line.size() + 1 + word.size() > kColumns) {
      lines += line + "\n";
      line = lead;
      lineHasWord = false;
    }
    if (lineHasWord) line += ' ';
    line += word;
    lineHasWord = true;
  }
  return lines + line + "\n";
}

std::string IndentedLines(std::string_view text) { return WrappedLines(text, kIndent, kIndent); }

// Names as a sentence lists them: "ZIP, ARJ and LZH".
std::string InWords(const std::vector<std::string>& names) {
  // The separator goes before each name but the first, so one name stands bare, two are joined by
  // "and" alone, and an empty list gives an empty text.
  std::string words;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) words += i + 1 == names.size() ? " and " : ", ";
    words += names[i];
  }
  return words;
}

// The paragraphs that name the formats, in the table's order: the ones enabled when the setting
// is unset, then the others.
std::string FormatParagraphs() {
  // The spaces at both ends let the first and last names match like the middle ones, and keep a
  // name from matching inside a longer one. This relies on kDefaultFormats being separated by
  // spaces.
  const std::string defaults = " " + std::string(kDefaultFormats) + " ";
  std::vector<std::string> byDefault, others;
  for (const ArchiveFormat& format : ArchiveFormats()) {
    std::string name(format.name);
    if (defaults.find(" " + name + " ") != std::string::npos)
      byDefault.push_back(name);
    else
      others.push_back(name == kProgramFormat ? "self-extracting " + name : name);
  }
  // The sentence needs a name in both lists to read properly.
  std::string summary =
      "Describes a bulletin-board host's uploaded " + InWords(byDefault) + " archives (and " +
      InWords(others) +
      " when DESCPULL_FORMATS names them): pulls Desc.Sdi and File_ID.Diz out of each, lists the "
      "descriptions in AddDesc.Txt and imports the list into the archive's file area with "
      "rarize. Run it in the host's home directory, beside FileArea.Dat.";
  std::string setting =
      "the upload formats read, any of " + FormatNames() +
      ", by spaces or commas (unset: " + std::string(kDefaultFormats) +
      "); the others are read in process, also with COMSPEC set; an upload is read as the format "
      "its first bytes show, when that one is enabled; " +
      std::string(kProgramFormat) +
      ": a self-extracting program, read from the archive of an enabled format behind its stub";
  // The setting's first lead already ends in a space, and WrappedLines adds none before the first
  // word of a line, so the text starts in the same column on every line.
  return WrappedLines(summary, "", "") + std::string(kJobsToEnvironment) +
         WrappedLines(setting, kFormatSetting, std::string(kFormatSetting.size(), ' '));
}

// The order matters: the second part ends within the Environment list that the third part goes on
// with.
std::string UsageText() {
  return std::string(kSynopsis) + FormatParagraphs() + std::string(kAfterFormats);
}

// libarchive's own version and those of the compression libraries it was built with. Asked one
// by one, since archive_version_details() leaks what it builds.
std::string LibraryVersions() {
  struct Library {
    const char* name;
    const char* (*version)();
  };
  // Kept as functions rather than texts because each may answer null, when libarchive was built
  // without that library.
  constexpr Library kCompressionLibraries[] = {
      {"zlib", archive_zlib_version},       {"liblzma", archive_liblzma_version},
      {"bz2lib", archive_bzlib_version},    {"liblz4", archive_liblz4_version},
      {"libzstd", archive_libzstd_version},
  };
  std::string versions = archive_version_string();
  for (const Library& library : kCompressionLibraries)
    if (const char* version = library.version()) {
      std::string_view number(version);  // bzip2 adds ", its date"
      versions += std::string(" ") + library.name + "/";
      // Without a comma find gives npos and the whole version is kept. Name and number are joined
      // by a slash, not a space, so that wrapping cannot part them.
      versions += number.substr(0, number.find(','));
    }
  return versions;
}

// Both DESCPULL_ version macros of the libraries and the program's own must be string literals,
// since they are joined to their neighbours at compile time.
std::string VersionText() {
  return "descpull " DESCPULL_VERSION
         "\n"
         "Licence: MIT\n"
         "Libraries:\n" +
         IndentedLines(LibraryVersions()) +
         // liblhasa and libunarr tell no version of their own: these are the ones built against.
         IndentedLines("liblhasa " DESCPULL_LIBLHASA_VERSION
                       " libunarr " DESCPULL_LIBUNARR_VERSION);
}

// Plain ranges keep this independent of the locale and defined for negative char values, which
// std::isalpha is not.
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

// Compared exactly, with case and spaces counting: "--help " with a trailing space gets no answer
// here and is an unknown option below.
std::optional<std::string> UsageOrVersion(std::string_view commandTail) {
  if (commandTail == "--help" || commandTail == "-h" || commandTail == "/?") return UsageText();
  if (commandTail == "--version") return VersionText();
  return std::nullopt;
}

// A tail starting with "--requests" gets the complaint too, so a caller that accepts that option
// has to look for it before asking here.
std::optional<std::string> UnknownOptionMessage(std::string_view commandTail) {
  // The size check comes before the second character is read; a lone "-" is therefore no option,
  // and neither is "-1", as a digit is no letter.
  bool optionLike = commandTail.starts_with("--") ||
                    (commandTail.size() >= 2 && commandTail[0] == '-' && IsLetter(commandTail[1]));
  if (!optionLike || UsageOrVersion(commandTail)) return std::nullopt;
  std::string message = "descpull: unknown option '";
  // The complaint stays one line, whatever bytes the tail holds.
  for (char c : commandTail) {
    // Where char is signed, a byte such as 0x82 would be negative, hence below 32, and turn into
    // '?'; as unsigned it is 130 and stays as it was.
    unsigned char byte = static_cast<unsigned char>(c);
    message += byte < 32 || byte == 127 ? '?' : c;
  }
  return message + "'; see 'descpull --help'";
}

}  // namespace descpull
