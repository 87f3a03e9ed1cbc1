// Standard error, also where a systemd service's journal reads it.
#pragma once

#include <string_view>

#include "base/log_level.h"

namespace descpull {

// Writes one line and its line feed in one write where the system takes it whole, so that the
// lines of several writers do not mix. Where standard error is a journal stream (JOURNAL_STREAM
// names its device and inode, as systemd sets it, sd-daemon(3)), the line starts with its syslog
// priority ("<3>" an error, "<4>" a warning, "<6>" info), which the journal keeps as the line's
// priority. A reader that went away costs no SIGPIPE.
void WriteStandardErrorLine(LogLevel level, std::string_view line);

}  // namespace descpull
