// DESCPULL_TEXT: how the text of uploaders' description files is taken.
#pragma once

#include <string>

namespace descpull {

struct RunContext;

// Sets run.utf8Descriptions from DESCPULL_TEXT: UTF8, any case, converts UTF-8 description files
// to code page 437; unset or empty, their bytes go to the list as they are. The problem when it
// holds anything else, else empty.
std::string ReadTextSetting(RunContext& run);

}  // namespace descpull
