#include "run/usage.h"

namespace descpull {
namespace {

constexpr std::string_view kUsage = R"(Usage: descpull ARCHIVE[/T][/N]
       descpull AREA[/T][/N]
       descpull ALL[/T][/N]

Describes a bulletin-board host's uploaded ZIP, ARJ and LZH archives: pulls Desc.Sdi and
File_ID.Diz out of each, lists the descriptions in AddDesc.Txt and imports the list into the
archive's file area with rarize. Run it in the host's home directory, beside FileArea.Dat.

Jobs:
  ARCHIVE  one archive by its DOS path (C:\FILES\NEW\GAME.ZIP), filed into the area whose
           directory holds it
  AREA     every archive of the file area with that number (the first record is 1)
  ALL      every archive of every file area

Flags, after a slash: T and N are passed on to rarize as /T and /N.

Environment:
  ZTNODEID         the node number; the work directory is ZTWORK\NODEn below the home directory
  COMSPEC          the command interpreter for the extractors and rarize (unset: built in)
  DESCPULL_DRIVES  the drive map, as C=/srv/bbs/c;D=/srv/bbs/d (unset: C=/)
  DESCPULL_LOG     a host file that each run appends its events to (unset: no log)

  descpull --help | -h | /?   this text
  descpull --version          the version
)";

}  // namespace

std::optional<std::string> UsageOrVersion(std::string_view commandTail) {
  if (commandTail == "--help" || commandTail == "-h" || commandTail == "/?")
    return std::string(kUsage);
  if (commandTail == "--version") return "descpull " DESCPULL_VERSION "\n";
  return std::nullopt;
}

}  // namespace descpull
