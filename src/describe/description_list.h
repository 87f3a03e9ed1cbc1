// The description list "AddDesc.Txt" and its import into the host's file database.
#pragma once

#include <cstdint>
#include <string_view>

namespace descpull {

struct RunContext;
struct Description;

// The entries that follow belong to the area. A list that a stopped run left for another area
// is imported with that area first, so that it never joins this area's import. A list left
// behind loses a partial last entry first, and one reached through a link is deleted unread.
void BeginAreaList(RunContext& run, int16_t area);

// Adds one entry (13-column name field, 60-column description lines) to the list. A new list
// is noted beside it ("AddDesc.Are") as the list of the area that BeginAreaList named.
void AppendListEntry(RunContext& run, std::string_view fileName, const Description& description);

// How an import went: whether the utility could be started, and its status when it was.
struct ImportOutcome {
  bool started = true;
  int exitStatus = 0;
};

// Runs the host's import utility on the list for the area, then deletes the list and its note.
ImportOutcome RunImport(RunContext& run, int16_t area);

}  // namespace descpull
