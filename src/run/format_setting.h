// DESCPULL_FORMATS: the upload formats a run reads.
#pragma once

#include <string>
#include <string_view>

namespace descpull {

struct RunContext;

// Sets run.formats from DESCPULL_FORMATS: format names separated by spaces or commas, any case;
// unset or naming none, the formats of the host's own tools. The rows keep the table's order. The
// problem when it names a format the table lacks, else empty.
std::string ReadFormatSetting(RunContext& run);

// Whether the name's last three characters (the whole name when shorter) are those of an enabled
// format: 'NEWZIP' is a ZIP archive as well.
bool IsArchiveName(const RunContext& run, std::string_view name);

// "ZIP, ARJ or LZH": the enabled formats, as a log line names them.
std::string EnabledFormatsInWords(const RunContext& run);

}  // namespace descpull
