// The description list "AddDesc.Txt" and its import into the host's file database.
#pragma once

#include <cstdint>
#include <string_view>

namespace descpull {

struct RunContext;
struct Description;

// Adds one entry (13-column name field, 60-column description lines) to the list.
void AppendListEntry(RunContext& run, std::string_view fileName, const Description& description);

// Runs the host's import utility on the list for the area, then deletes the list.
void RunImport(RunContext& run, int16_t area);

}  // namespace descpull
